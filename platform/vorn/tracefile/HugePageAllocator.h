#pragma once
// An allocator for the large columns of a trace-file index. Indexing a file touches every
// byte of a freshly allocated index, and with 4 KiB pages the first touch of each page is a
// page fault that can cost more than reading the file itself. Blocks of 1 MiB and more are
// therefore mapped on 2 MiB boundaries and offered to the kernel as transparent huge pages;
// smaller blocks, and systems without such mappings, use the ordinary allocator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorn {

template <typename T> class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
#if defined(__linux__)
        const std::size_t bytes = n * sizeof(T);
        if (n <= max() && bytes >= kLarge) {
            const std::size_t size = rounded(bytes);
            void* map = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED)
                throw std::bad_alloc();
            // Keep the 2 MiB-aligned part and give back the rest.
            auto* const raw = static_cast<char*>(map);
            const std::size_t lead = (kHuge - reinterpret_cast<std::uintptr_t>(raw) % kHuge) % kHuge;
            if (lead != 0)
                munmap(raw, lead);
            if (kHuge - lead != 0)
                munmap(raw + lead + size, kHuge - lead);
            madvise(raw + lead, size, MADV_HUGEPAGE);
            return reinterpret_cast<T*>(raw + lead);
        }
#endif
        return std::allocator<T>{}.allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
#if defined(__linux__)
        if (n <= max() && n * sizeof(T) >= kLarge) {
            munmap(p, rounded(n * sizeof(T)));
            return;
        }
#endif
        std::allocator<T>{}.deallocate(p, n);
    }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }

private:
    static constexpr std::size_t kLarge = std::size_t{1} << 20;
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    static constexpr std::size_t max() { return static_cast<std::size_t>(-1) / sizeof(T) / 2; }
    static std::size_t rounded(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }
};

template <typename T> using IndexColumn = std::vector<T, HugePageAllocator<T>>;

} // namespace vorn
