// The descriptor walk: class-specific descriptors of the current interface, never past the
// configuration's total length.
#include "usblib/Descriptors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Configuration: interface 0 with three CS_INTERFACE descriptors (subtypes 0, 1, 6), a two-byte
// descriptor and an endpoint, then interface 1 with a CS_INTERFACE of subtype 2.
std::vector<UCHAR> configuration()
{
    std::vector<UCHAR> bytes = {
        9, 2, 0, 0, 2, 1, 0, 0x80, 50,      // configuration (total length patched below)
        9, 4, 0, 0, 1, 2, 2, 1, 0,          // interface 0      offset 9
        5, 0x24, 0, 0x10, 0x01,             // header            18
        5, 0x24, 1, 0, 1,                   // call management   23
        2, 0x30,                            // two bytes         28
        5, 0x24, 6, 0, 1,                   // union             30
        7, 5, 0x81, 3, 16, 0, 10,           // endpoint          35
        9, 4, 1, 0, 2, 10, 0, 0, 0,         // interface 1       42
        5, 0x24, 2, 0, 0,                   // after interface 1 51
    };
    bytes[2] = UCHAR(bytes.size());
    return bytes;
}

long offsetOf(const std::vector<UCHAR>& bytes, PUSB_COMMON_DESCRIPTOR found)
{
    return found ? long(reinterpret_cast<const UCHAR*>(found) - bytes.data()) : -1;
}

TEST(UsbFindDescriptor, FindsByTypeAndSubtypeUntilTheNextInterface)
{
    std::vector<UCHAR> bytes = configuration();
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    struct Case {
        long start;
        LONG type, subtype;
        long found;
    };
    const Case cases[] = {
        {9, 0x24, -1, 18}, {9, 0x24, 1, 23}, {9, 0x24, 6, 30}, {9, -1, -1, 18},
        {9, 5, -1, 35},    {9, 0x30, -1, 28}, {9, 0x30, 0x30, -1}, // two bytes have no subtype
        {18, 0x24, -1, 23}, {30, 0x24, -1, -1}, // stops at interface 1
        {9, 0x24, 2, -1},  {42, 0x24, 2, 51}, {51, -1, -1, -1}, {0, 4, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetOf(bytes, VexaUSB_FindDescriptor(config, bytes.data() + c.start, c.type, c.subtype)),
                  c.found)
            << "start " << c.start << " type " << c.type << " subtype " << c.subtype;
}

TEST(UsbFindDescriptor, NeverReadsPastTheTotalLength)
{
    struct Case {
        long patchOffset;
        UCHAR patchValue;
        long totalLength;
        long found; // searching from interface 0 for the union (subtype 6)
    };
    const Case cases[] = {
        {30, 40, -1, -1},  // the union's bLength runs past the end
        {23, 0, -1, -1},   // a zero bLength stops the walk
        {23, 1, -1, -1},   // so does a length of 1
        {-1, 0, 32, -1},   // the union lies beyond a shorter total length
        {-1, 0, 35, 30},   // and ends exactly at it
        {9, 60, -1, -1},   // the start descriptor itself runs past the end
    };
    for (const Case& c : cases) {
        std::vector<UCHAR> bytes = configuration();
        if (c.patchOffset >= 0)
            bytes[c.patchOffset] = c.patchValue;
        if (c.totalLength >= 0)
            bytes[2] = UCHAR(c.totalLength);
        // Only the configuration's own total length is readable.
        std::vector<UCHAR> exact(bytes.begin(), bytes.begin() + bytes[2]);
        auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(exact.data());
        EXPECT_EQ(offsetOf(exact, VexaUSB_FindDescriptor(config, exact.data() + 9, 0x24, 6)), c.found)
            << "patch " << c.patchOffset << " total " << c.totalLength;
    }
    std::vector<UCHAR> bytes = configuration();
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    EXPECT_EQ(VexaUSB_FindDescriptor(config, nullptr, -1, -1), nullptr);
    EXPECT_EQ(VexaUSB_FindDescriptor(nullptr, bytes.data(), -1, -1), nullptr);
}

} // namespace
