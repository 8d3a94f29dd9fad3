// The bus driver over the configuration bytes a composite phone returns (the whole input): the
// bus FDO is added and started above a phone with those bytes and its children enumerated, as
// the bus driver's tests run it. Whatever the bytes, the start either fails leaving nothing
// behind or builds a tree whose every child sees a configuration of whole descriptors from its
// header to exactly its total length, counting its function's interfaces and holding no
// association descriptor; and removing the device frees everything the start allocated.
#include "BusFixture.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

class Rig : public bustest::BusTest {
public:
    void TestBody() override {}
    void begin() { SetUp(); }
    void run(const std::uint8_t* data, std::size_t size)
    {
        const std::size_t before = poolInUse();
        PDEVICE_OBJECT pdo = plug({bustest::Bytes(data, data + size)});
        if (NT_SUCCESS(start(pdo)) && pdo->AttachedDevice && bus(pdo))
            for (FunctionNode* n : functions(pdo))
                check(n);
        if (pdo->AttachedDevice)
            pnp_->removeDevice(pdo);
        std::erase(started_, pdo);
        hub_->unplug(pdo);
        hub_->deletePdo(pdo);
        phones_.pop_back();
        if (poolInUse() != before)
            fail("removing the bus device did not free what its start allocated");
    }

private:
    static std::size_t poolInUse()
    {
        return hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN);
    }
    static std::size_t nodes(const FunctionNode* n)
    {
        std::size_t count = 1;
        const FunctionNode* head = n->Children;
        for (const FunctionNode* k = head; k; k = k->SiblingNext == head ? nullptr : k->SiblingNext)
            count += nodes(k);
        return count;
    }
    static void check(const FunctionNode* n)
    {
        if (n->NoChild)
            return;
        const bustest::Bytes c = childConfiguration(n);
        if (c.empty())
            return; // refused (nothing to copy)
        if (c.size() < 9 || c[0] != 9 || c[1] != 2 || std::size_t(c[2] | c[3] << 8) != c.size())
            fail("a child's configuration header is not its own");
        std::size_t at = 0;
        while (at < c.size()) {
            if (at + 2 > c.size() || c[at] < 2 || at + c[at] > c.size())
                fail("a child's configuration is not a chain of whole descriptors");
            if (c[at + 1] == 0x0B)
                fail("a child's configuration holds an association descriptor");
            at += c[at];
        }
        if (c[4] != std::uint8_t(nodes(n)))
            fail("bNumInterfaces is not the function's node count");
    }
};

Rig& rig()
{
    static Rig* const r = [] {
        auto* made = new Rig;
        made->begin();
        return made;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9 || size > 4096)
        return 0;
    rig().run(data, size);
    return 0;
}
