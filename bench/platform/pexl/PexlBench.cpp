// Decoding speed of libpexl.so on the simulated phone's mix of layer messages (radio-resource,
// NAS, RLC/MAC control blocks, and the LAPDm-subtype frames as emitted along the drive, each
// handed to the dissector that reads what its bytes are, LayerMessageRoute.h: common-channel
// blocks as their radio-resource messages, LAPDm frames from their address octet; fill frames
// carry no message and are left out), 100,000 messages a run after the one-time start of the
// dissector library, whose cost is reported on its own.
// Counters: messages per second, instructions per message (when the kernel lets us count them),
// the start-up in milliseconds and the process's peak resident size.
#include "LayerMessageRoute.h"
#include "PexlLoaded.h"

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kMessages = 100'000;

// Instructions retired in user space by this thread; unavailable (-1) when counting is not allowed.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool available() const { return fd_ >= 0; }
    void start()
    {
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    long long stop()
    {
        long long count = -1;
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
            if (read(fd_, &count, sizeof count) != sizeof count)
                count = -1;
        }
        return count;
    }

private:
    int fd_ = -1;
};

void DecodePhoneMix(benchmark::State& state)
{
    const std::vector<pexltest::RoutedMessage> mix = pexltest::phoneMix();
    const pexltest::Loaded& library = pexltest::library();
    std::vector<std::uint8_t> out(1 << 20);
    const auto decode = [&](std::size_t i) {
        const pexltest::RoutedMessage& m = mix[i % mix.size()];
        std::int32_t count = static_cast<std::int32_t>(out.size());
        return library.decode()(m.bytes.data(), static_cast<std::int32_t>(m.bytes.size()), m.category, -1, m.direction,
                                0, out.data(), &count);
    };
    const auto started = std::chrono::steady_clock::now();
    decode(0);   // starts the dissector library
    const double startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    InstructionCounter counter;
    long long instructions = 0;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        counter.start();
        for (int i = 0; i < kMessages; ++i)
            benchmark::DoNotOptimize(decode(static_cast<std::size_t>(i)));
        instructions += counter.stop();
        decoded += kMessages;
    }
    state.SetItemsProcessed(decoded);
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
    state.counters["instructions_per_message"] = counter.available() ? static_cast<double>(instructions) / static_cast<double>(decoded) : -1;
    state.counters["start_ms"] = startMs;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_resident_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["mix_size"] = static_cast<double>(mix.size());
}
BENCHMARK(DecodePhoneMix)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
