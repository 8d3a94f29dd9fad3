// The writing of output items: Windows-1252 captions without the item markers, whole items only.
#include "PexlOutput.h"

#include <gtest/gtest.h>

#include <vector>

using pexl::toWindows1252;

TEST(PexlOutput, CaptionsBecomeWindows1252)
{
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    const Case cases[] = {
        {"plain ASCII = 5", "plain ASCII = 5"},
        {"\xC3\xA9t\xC3\xA9 \xC2\xB0", "\xE9t\xE9 \xB0"},              // Latin-1 letters
        {"\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\xA6", "\x80 \x96 \x85"},   // euro, en dash, ellipsis
        {"\xE2\x89\xA4 \xF0\x9F\x98\x80", "? ?"},                       // no Windows-1252 form
        {"a\x02" "b\x03" "c\xC2\xA4", "a?b?c?"},                        // the item and field markers
        {"cut \xE2\x82", "cut ??"},                                     // a broken sequence at the end
        {"\xFF\xC3", "??"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toWindows1252(c.utf8), std::string(c.ansi)) << c.utf8;
}

TEST(PexlOutput, WriterStopsBeforeTheItemThatDoesNotFit)
{
    std::vector<std::uint8_t> out(20, 0xEE);
    pexl::ItemWriter writer(std::span<std::uint8_t>(out.data(), 16));
    EXPECT_TRUE(writer.field({"Ab", 1, 0, 0, 2}));   // 02 'A' 'b' A4 '1' A4 '0' A4 '0' A4 '2' 03: 12 bytes
    EXPECT_FALSE(writer.field({"Cd", 2, 1, 0, 0}));
    EXPECT_EQ(writer.written(), 12u);
    const std::vector<std::uint8_t> first = {0x02, 'A', 'b', 0xA4, '1', 0xA4, '0', 0xA4, '0', 0xA4, '2', 0x03};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 12, out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}
