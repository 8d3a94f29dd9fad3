// The driver library's descriptor walk over a configuration descriptor as a device returns it:
// each input is the configuration's bytes, held in a buffer of exactly the bytes received. Its
// total length is what the device says, cut to what was received (as a driver reads it: the
// transfer's length bounds the buffer). Every interface's class-specific descriptors are
// walked by type and subtype; whatever a walk returns lies whole inside the total length.
#include "usblib/Descriptors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return 0;
    // A buffer of its own, so that a read past the received bytes is caught.
    std::vector<UCHAR> bytes(data, data + size);
    auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    const std::size_t total = std::min<std::size_t>(configuration->wTotalLength, size);
    configuration->wTotalLength = static_cast<USHORT>(total);

    // The asked types and subtypes come from the last two bytes, the rest is walked as is.
    const LONG type = size > 2 ? LONG(data[size - 2] % 4 == 0 ? -1 : data[size - 2]) : -1;
    const LONG subtype = size > 1 ? LONG(data[size - 1] % 4 == 0 ? -1 : data[size - 1]) : -1;
    const UCHAR* const base = bytes.data();
    const auto inside = [&](PUSB_COMMON_DESCRIPTOR found) {
        if (!found)
            return true;
        const std::size_t at = std::size_t(reinterpret_cast<const UCHAR*>(found) - base);
        return at + 2 <= total && found->bLength >= 2 && at + found->bLength <= total;
    };

    // From every offset (a start inside a descriptor included), then along each chain found.
    for (std::size_t start = 0; start < size; ++start) {
        PVOID at = bytes.data() + start;
        for (int steps = 0; steps < 256 && at; ++steps) {
            PUSB_COMMON_DESCRIPTOR found = VexaUSB_FindDescriptor(configuration, at, type, subtype);
            check(inside(found), "a found descriptor does not lie inside the total length");
            check(!found || found > at, "a walk did not move forward");
            at = found;
        }
        check(inside(VexaUSB_FindDescriptor(configuration, bytes.data() + start, -1, -1)),
              "a found descriptor does not lie inside the total length");
    }
    check(!VexaUSB_FindDescriptor(configuration, bytes.data() + size, -1, -1), "a walk began past the end");
    check(!VexaUSB_FindDescriptor(nullptr, bytes.data(), -1, -1), "a walk without configuration found something");
    return 0;
}
