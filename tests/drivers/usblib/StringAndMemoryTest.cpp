// Pool allocation, counted strings and bounded copying.
#include "KernelTest.h"
#include "usblib/CountedString.h"
#include "usblib/Memory.h"

#include "hkernel/Pool.h"

#include <string>
#include <vector>

namespace {

using namespace hkernel;

class UsbStringAndMemoryTest : public hkernel::testing::KernelTest {};

TEST_F(UsbStringAndMemoryTest, AllocationReportsThroughItsStatus)
{
    // Starts at a value that neither outcome uses, so the checks prove that the allocator wrote
    // it.
    NTSTATUS status = STATUS_PENDING;
    EXPECT_EQ(VexaUSB_AllocateZeroedPool(&status, 0, VEXA_USB_TAG_ZEROED), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);

    auto* zeroed = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, 24, VEXA_USB_TAG_ZEROED));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(std::vector<UCHAR>(zeroed, zeroed + 24), std::vector<UCHAR>(24, 0));
    // The status pointer is optional.
    PVOID plain = VexaUSB_AllocatePool(nullptr, 8);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(poolBlocks(VEXA_USB_TAG_ZEROED), 1u);
    EXPECT_EQ(poolBlocks(VEXA_USB_TAG_PLAIN), 1u);
    ExFreePool(zeroed);
    ExFreePool(plain);

    // From here allocations with the plain tag fail, which tells lack of memory apart from the
    // zero-size refusal above.
    failTag(VEXA_USB_TAG_PLAIN);
    EXPECT_EQ(VexaUSB_AllocatePool(&status, 8), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(UsbStringAndMemoryTest, CopyCountedStringKeepsRoomForTheTerminator)
{
    struct Case {
        std::u16string source;
        // Passes a null source in place of the string.
        bool none;
        NTSTATUS status;
        USHORT length;
    };
    // Lengths are in bytes: the 13 characters of \Device\Modem make 26. The limit comes from the
    // 16-bit MaximumLength, which includes the terminator: 0x7FFE characters need 0xFFFC + 2 =
    // 0xFFFE bytes and fit, while 0x7FFF need 0x10000 and are refused.
    const Case cases[] = {
        {u"\\Device\\Modem", false, STATUS_SUCCESS, 26},
        {u"", true, STATUS_SUCCESS, 0},
        {u"", false, STATUS_SUCCESS, 0},
        {std::u16string(0x7FFE, u'x'), false, STATUS_SUCCESS, 0xFFFC},
        {std::u16string(0x7FFF, u'x'), false, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        UNICODE_STRING s{};
        EXPECT_EQ(VexaUSB_CopyCountedString(&s, c.none ? nullptr : c.source.c_str()), c.status);
        EXPECT_EQ(s.Length, c.length);
        if (NT_SUCCESS(c.status)) {
            EXPECT_EQ(s.MaximumLength, c.length + 2);
            EXPECT_EQ(std::u16string(s.Buffer, s.Length / 2), c.none ? u"" : c.source);
            EXPECT_EQ(s.Buffer[s.Length / 2], 0);
            // Even a null or empty source gets a block of its own, holding just the terminator. A
            // count of one in every round also shows that the previous round's string was freed.
            EXPECT_EQ(poolBlocks(VEXA_USB_TAG_PLAIN), 1u);
        } else {
            EXPECT_EQ(s.Buffer, nullptr);
            EXPECT_EQ(s.MaximumLength, 0);
        }
        // Freeing also runs after a refused copy: an empty counted string is accepted, and the
        // fields end up zero either way.
        EXPECT_EQ(VexaUSB_FreeCountedString(&s), STATUS_SUCCESS);
        EXPECT_EQ(s.Buffer, nullptr);
        EXPECT_EQ(s.Length | s.MaximumLength, 0);
    }

    UNICODE_STRING s{};
    failTag(VEXA_USB_TAG_PLAIN);
    EXPECT_EQ(VexaUSB_CopyCountedString(&s, u"abc"), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(s.Buffer, nullptr);
    EXPECT_EQ(s.Length, 0);
}

TEST_F(UsbStringAndMemoryTest, ConcatenateStringsNeedsAllThreeAndFitsACountedString)
{
    UNICODE_STRING s{};
    // The parts have 12, 5 and 2 characters, so Length is 38 and MaximumLength 40. Unlike the
    // plain copy, the block carries the zeroed tag.
    ASSERT_EQ(VexaUSB_ConcatenateStrings(&s, u"\\DosDevices\\", u"Modem", u"##"), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(s.Buffer, s.Length / 2), u"\\DosDevices\\Modem##");
    EXPECT_EQ(s.MaximumLength, s.Length + 2);
    EXPECT_EQ(s.Buffer[s.Length / 2], 0);
    EXPECT_EQ(poolBlocks(VEXA_USB_TAG_ZEROED), 1u);
    VexaUSB_FreeCountedString(&s);

    // Two of these make 0x8000 characters, or 0x10000 bytes, which already overflows a 16-bit
    // length before the third part is added.
    const std::u16string big(0x4000, u'y');
    const PCWSTR none = nullptr;
    const PCWSTR refused[][3] = {
        {none, u"b", u"c"}, {u"a", none, u"c"}, {u"a", u"b", none},
        {big.c_str(), big.c_str(), u"z"}, // more than a counted string holds
    };
    // The free above emptied the string, so these checks show that a refusal leaves nothing behind
    // in it.
    for (const auto& parts : refused) {
        EXPECT_EQ(VexaUSB_ConcatenateStrings(&s, parts[0], parts[1], parts[2]), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(s.Buffer, nullptr);
        EXPECT_EQ(s.Length, 0);
    }
}

// Works on plain memory, so it needs no kernel fixture.
TEST(UsbCopyToBuffer, CopiesWhatFitsOrOnlyCounts)
{
    struct Case {
        ULONG size, offset, count;
        bool destination, source;
        ULONG result;
        std::vector<UCHAR> after;
    };
    // The result is the smaller of the count and the room after the offset: size 8, offset 6 and
    // count 4 give 2. An offset at or past the end gives 0. A null source writes zeros instead of
    // data, and a null destination writes nothing but still returns the count, here min(10, 8 - 2)
    // = 6.
    const Case cases[] = {
        {8, 8, 4, true, true, 0, {9, 9, 9, 9, 9, 9, 9, 9}},
        {8, 9, 4, true, true, 0, {9, 9, 9, 9, 9, 9, 9, 9}},
        {8, 2, 4, true, true, 4, {9, 9, 1, 2, 3, 4, 9, 9}},
        {8, 6, 4, true, true, 2, {9, 9, 9, 9, 9, 9, 1, 2}},
        {8, 5, 2, true, false, 2, {9, 9, 9, 9, 9, 0, 0, 9}},
        {8, 2, 10, false, true, 6, {9, 9, 9, 9, 9, 9, 9, 9}},
    };
    const UCHAR source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const Case& c : cases) {
        // Filled with 9 so that a byte written outside the expected range shows up.
        std::vector<UCHAR> buffer(8, 9);
        EXPECT_EQ(VexaUSB_CopyToBuffer(c.destination ? buffer.data() : nullptr, c.size, c.offset,
                                       c.source ? source : nullptr, c.count),
                  c.result);
        EXPECT_EQ(buffer, c.after) << "offset " << c.offset;
    }
}

} // namespace
