// The formatter: conversions, flags, width and precision through the engine, and the
// counted-string target with its growth, cut and result rules.
#include "KernelTest.h"
#include "usblib/CountedString.h"
#include "usblib/Format.h"
#include "usblib/Memory.h"

#include "hkernel/Pool.h"

#include <climits>
#include <string>

namespace {

using namespace hkernel;

// Output routine for the engine: the context is the target string, and returning the full count
// tells the engine that the whole piece was taken.
ULONG collect(PVOID context, PCWCH characters, ULONG count)
{
    static_cast<std::u16string*>(context)->append(characters, count);
    return count;
}

// Stores at most 4 characters in all, like a full target.
ULONG collectFour(PVOID context, PCWCH characters, ULONG count)
{
    auto& text = *static_cast<std::u16string*>(context);
    // The text never grows past 4, so the subtraction cannot wrap. A piece of 6 characters offered
    // to an empty text stores 4 and returns 4, and that short count is how the engine learns the
    // output is full.
    const ULONG room = ULONG(4 - text.size());
    const ULONG stored = count < room ? count : room;
    text.append(characters, stored);
    return stored;
}

struct Formatted {
    LONG count;
    std::u16string text;
};

// Turns a variable argument list into the va_list the engine takes, and returns the engine's count
// together with the text collected, so a failure (-1) can be checked beside the partial output.
Formatted formatWith(PVEXA_FORMAT_OUTPUT output, const char16_t* format, ...)
{
    Formatted result{0, {}};
    va_list args;
    va_start(args, format);
    result.count = VexaUSB_FormatEngine(output, &result.text, format, args);
    va_end(args);
    return result;
}

#define FORMATTED(...) formatWith(&collect, __VA_ARGS__)

// "%:" takes a nested format and a pointer to its argument list.
Formatted nested(const char16_t* format, ...)
{
    va_list inner;
    va_start(inner, format);
    // The engine reads its arguments through the pointer to inner, so va_end must wait until
    // formatWith has returned.
    Formatted result = formatWith(&collect, u"<%:>", format, &inner);
    va_end(inner);
    return result;
}

TEST(UsbFormatter, ConversionsFlagsWidthAndPrecision)
{
    struct Case {
        Formatted got;
        std::u16string expected;
    };
    // The conversions run while this array is built; the loop only compares. Some rows differ from
    // standard printf: a star width of -4 prints a plain "7" without padding, "%06.3d" still pads
    // with zeros to "000007", and "%p" prints only the low 32 bits, so 0x123456789 gives
    // "23456789". "%c" keeps the low byte, so 0x141 becomes "A". "%b" and "%B" take a pointer and
    // a character count, which a smaller precision cuts further.
    const Case cases[] = {
        {FORMATTED(u"%5d", -42), u"  -42"},
        {FORMATTED(u"%-5d|", -42), u"-42  |"},
        {FORMATTED(u"%05d", -42), u"-0042"},
        {FORMATTED(u"%#x", 255), u"0xff"},
        {FORMATTED(u"[%.0d]", 0), u"[]"},
        {FORMATTED(u"%s", (const char*)nullptr), u"{NULL}"},
        {FORMATTED(u"%f"), u"no floats yet"},
        {FORMATTED(u"%q"), u"%q"},
        {FORMATTED(u"%+d % d %d", 5, 5, 5), u"+5  5 5"},
        {FORMATTED(u"%d", INT_MIN), u"-2147483648"},
        {FORMATTED(u"%u", 0xFFFFFFFFu), u"4294967295"},
        {FORMATTED(u"%X %#X", 0xAB, 0xAB), u"AB 0XAB"},
        {FORMATTED(u"%o %#o", 8, 8), u"10 010"},
        {FORMATTED(u"%.3d|%-6.3d|%06.3d", 7, 7, 7), u"007|007   |000007"},
        {FORMATTED(u"%*d|%*d|%.*d", 4, 7, -4, 7, 3, 7), u"   7|7|007"},
        {FORMATTED(u"%p %#p", (void*)0x123456789ULL, (void*)0xABCULL), u"23456789 0Xabc"},
        {FORMATTED(u"%c%C%C", 0x141, u'q', u'7'), u"AQ7"},
        {FORMATTED(u"%s|%ls|%S", "narrow", u"wide", u"Wide"), u"narrow|wide|Wide"},
        {FORMATTED(u"%s", "\xE9t\xE9"), u"\u00E9t\u00E9"},
        {FORMATTED(u"%.2s|%.9s|%-4.1S|", "abc", "abc", u"xyz"), u"ab|abc|x   |"},
        {FORMATTED(u"%b|%lb|%B|%.2B", "abcdef", 3, u"uvwxyz", 2, u"UVW", 3, u"UVW", 3),
         u"abc|uv|UVW|UV"},
        {FORMATTED(u"%S|%B", (const char16_t*)nullptr, (const char16_t*)nullptr, 4), u"{NULL}|{NULL}"},
        {FORMATTED(u"100%%"), u"100%"},
        {FORMATTED(u"[%20s]", "pad"), u"[                 pad]"},
        {FORMATTED(u"[%-18d]", 1), u"[1                 ]"},
        {nested(u"%d-%s", 12, "ab"), u"<12-ab>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.text, c.expected);
        // The count is the number of characters produced, without a terminator.
        EXPECT_EQ(c.got.count, LONG(c.expected.size())) << std::string(c.expected.begin(), c.expected.end());
    }
}

TEST(UsbFormatter, EngineFailsOnAnUnfinishedConversionOrAFullOutput)
{
    // The format ends right after the percent sign, after a flag and width, and after the
    // precision point; each is a failure, not literal text.
    EXPECT_EQ(FORMATTED(u"abc%").count, -1);
    EXPECT_EQ(FORMATTED(u"abc%-5").count, -1);
    EXPECT_EQ(FORMATTED(u"abc%.").count, -1);
    const Formatted full = formatWith(&collectFour, u"abcdef");
    EXPECT_EQ(full.count, -1);
    // What was stored before the failure stays in the target; the engine does not take it back.
    EXPECT_EQ(full.text, u"abcd");
}

class UsbFormatStringTest : public hkernel::testing::KernelTest {
protected:
    static std::u16string text(const UNICODE_STRING& s)
    {
        // Length counts bytes and leaves out the terminator, so it is divided by the character
        // size.
        return std::u16string(reinterpret_cast<const char16_t*>(s.Buffer), s.Length / sizeof(WCHAR));
    }
};

TEST_F(UsbFormatStringTest, GrowsAnEmptyStringAndTerminatesIt)
{
    UNICODE_STRING s{};
    const std::u16string long100(100, u'a');
    // The first piece of 100 characters makes the buffer 100 + 256 = 356 characters, or 712 bytes.
    // The remaining "-5" fits in it, so one allocation serves the whole call and one pool block is
    // found below.
    ASSERT_EQ(VexaUSB_FormatString(&s, TRUE, u"%S-%d", long100.c_str(), 5), STATUS_SUCCESS);
    EXPECT_EQ(text(s), std::u16string(100, u'a') + u"-5");
    EXPECT_EQ(s.MaximumLength, (100 + 256) * sizeof(WCHAR)) << "the first piece (the wide string) + 256";
    EXPECT_EQ(s.Buffer[s.Length / sizeof(WCHAR)], 0);
    EXPECT_EQ(poolBlocks(VEXA_USB_TAG_ZEROED), 1u);
    VexaUSB_FreeCountedString(&s);
}

TEST_F(UsbFormatStringTest, AFixedBufferIsCutKeepingRoomForTheTerminator)
{
    // Eight characters hold seven of the ten letters plus the terminator. The cut text stays
    // usable even though the call reports STATUS_BUFFER_TOO_SMALL.
    WCHAR buffer[8];
    UNICODE_STRING s{0, sizeof buffer, buffer};
    EXPECT_EQ(VexaUSB_FormatString(&s, FALSE, u"%s", "abcdefghij"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(text(s), u"abcdefg");
    EXPECT_EQ(buffer[7], 0);

    UNICODE_STRING none{};
    // With no buffer and growth not allowed, one character is already too many, while an empty
    // format has nothing to store and succeeds.
    EXPECT_EQ(VexaUSB_FormatString(&none, FALSE, u"x"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(VexaUSB_FormatString(&none, FALSE, u""), STATUS_SUCCESS);
    EXPECT_EQ(VexaUSB_FormatString(nullptr, TRUE, u"x"), STATUS_INVALID_PARAMETER);
}

TEST_F(UsbFormatStringTest, GrowthStopsAt32766Characters)
{
    UNICODE_STRING s{};
    // Two halves need 40000 characters. The buffer stops at 32766, which is 65532 bytes and still
    // fits the 16-bit length fields; one character goes to the terminator, leaving 32765 of text.
    const std::string half(20000, 'b');
    EXPECT_EQ(VexaUSB_FormatString(&s, TRUE, u"%s%s", half.c_str(), half.c_str()), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(s.MaximumLength, 32766 * sizeof(WCHAR));
    EXPECT_EQ(s.Length, 32765 * sizeof(WCHAR));
    EXPECT_EQ(s.Buffer[32765], 0);
    VexaUSB_FreeCountedString(&s);
    EXPECT_EQ(poolBlocks(), 0u) << "the outgrown buffer was freed";
}

TEST_F(UsbFormatStringTest, AStringNotEmptyBeforeIsAppendedToButReportedUnsuccessful)
{
    UNICODE_STRING s{};
    ASSERT_EQ(VexaUSB_FormatString(&s, TRUE, u"ab"), STATUS_SUCCESS);
    // The characters are added, but the status is a success only for a string that was empty at
    // the start. A caller that appends cannot tell from STATUS_UNSUCCESSFUL whether formatting
    // failed, as the next call shows.
    EXPECT_EQ(VexaUSB_FormatString(&s, TRUE, u"%d", 12), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(text(s), u"ab12");
    EXPECT_EQ(VexaUSB_FormatString(&s, TRUE, u"%"), STATUS_UNSUCCESSFUL) << "engine failure";
    VexaUSB_FreeCountedString(&s);
}

TEST_F(UsbFormatStringTest, AFailedGrowthReportsItsStatus)
{
    UNICODE_STRING s{};
    failTag(VEXA_USB_TAG_ZEROED);
    // The allocation's own status comes back instead of STATUS_BUFFER_TOO_SMALL, and the string
    // stays empty, so there is nothing to free.
    EXPECT_EQ(VexaUSB_FormatString(&s, TRUE, u"abc"), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(s.Buffer, nullptr);
    EXPECT_EQ(s.Length, 0);
}

} // namespace
