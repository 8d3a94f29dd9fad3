// The byte routines of the decoder window: hex text to bytes and the decoder's output items.
#include "MdlLayerMessageSvc.h"

#include <gtest/gtest.h>

using namespace MdlLayerMessageSvc;

namespace {

// Lays out one item in the decoder's output form: 0x02, the caption, 0xA4 in front of each of the
// four fields, and 0x03 at the end. The numbers are passed as text so that a test can give an
// empty or malformed one. item("A", "1", "0", "0", "0") has 11 bytes: two markers, one caption
// byte and four pairs of separator and digit.
DecoderBytes item(const std::string& caption, const std::string& id, const std::string& parent, const std::string& offset,
                  const std::string& length)
{
    DecoderBytes b = {0x02};
    b.insert(b.end(), caption.begin(), caption.end());
    for (const std::string* f : {&id, &parent, &offset, &length}) {
        b.push_back(0xA4);
        b.insert(b.end(), f->begin(), f->end());
    }
    b.push_back(0x03);
    return b;
}

} // namespace

TEST(DecoderItems, HexTextToBytesReadsDigitPairs)
{
    struct Case {
        const char* text;
        DecoderBytes bytes;
    };
    const Case cases[] = {
        {"0A FF 12", {0x0A, 0xFF, 0x12}},
        {"0AFF12", {0x0A, 0xFF, 0x12}},
        {"  0a ff  ", {0x0A, 0xFF}},
        {"0A FF 1", {0x0A, 0xFF}},   // the lone digit is ignored
        {"", {}},
        {"7", {}},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves the count unset fails even for the empty text.
        std::int32_t count = -1;
        EXPECT_EQ(HexTextToBytes(QString::fromLatin1(c.text), count), c.bytes) << c.text;
        EXPECT_EQ(count, static_cast<std::int32_t>(c.bytes.size())) << c.text;
    }
}

TEST(DecoderItems, NextDecoderItemCutsWholeItemsAndKeepsAnIncompleteRest)
{
    DecoderBytes buffer = {0x41, 0x42};   // bytes before the first item are skipped
    const DecoderBytes first = item("A", "1", "0", "0", "0");
    const DecoderBytes second = item("B", "2", "1", "0", "4");
    buffer.insert(buffer.end(), first.begin(), first.end());
    buffer.insert(buffer.end(), second.begin(), second.end());
    buffer.insert(buffer.end(), {0x02, 'C', 0xA4});   // no end marker
    // Passed by reference and kept in step with the buffer: 2 + 11 + 11 + 3 = 27 bytes at the
    // start, 3 once both whole items are cut.
    auto count = static_cast<std::int32_t>(buffer.size());
    std::int32_t itemCount = 0;

    DecoderBytes cut = NextDecoderItem(buffer, count, itemCount);
    // The cut item comes without its 0x02 and 0x03, 9 bytes out of 11, which is the form
    // SplitDecoderItem takes.
    EXPECT_EQ(itemCount, static_cast<std::int32_t>(first.size()) - 2);
    DecoderItem a = SplitDecoderItem(cut, itemCount);
    EXPECT_EQ(a.Text, QStringLiteral("A"));
    EXPECT_EQ(a.Id, 1);

    cut = NextDecoderItem(buffer, count, itemCount);
    const DecoderItem b = SplitDecoderItem(cut, itemCount);
    EXPECT_EQ(b.Text, QStringLiteral("B"));
    EXPECT_EQ(b.Id, 2);
    EXPECT_EQ(b.ParentId, 1);
    EXPECT_EQ(b.Offset, 0);
    EXPECT_EQ(b.Length, 4);
    EXPECT_EQ(count, 3);

    // With no 0x03 in the rest, the result is empty and the three bytes stay, so the item can
    // still be completed by later bytes.
    cut = NextDecoderItem(buffer, count, itemCount);
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(itemCount, 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buffer.size(), 3u);
}

TEST(DecoderItems, SplitDecoderItemReadsMissingOrBadNumbersAsZero)
{
    const DecoderBytes full = item("Caption \xE9", "12", "x3", "", "7z");
    // Both markers are stripped by hand here, as NextDecoderItem would do. A number is read up to
    // its first non-digit: "7z" gives 7, while "x3" and the empty field give 0.
    DecoderItem d = SplitDecoderItem(DecoderBytes(full.begin() + 1, full.end() - 1), static_cast<std::int32_t>(full.size()) - 2);
    EXPECT_EQ(d.Text, QString::fromUtf8("Caption \xC3\xA9"));   // Windows-1252
    EXPECT_EQ(d.Id, 12);
    EXPECT_EQ(d.ParentId, 0);
    EXPECT_EQ(d.Offset, 0);
    EXPECT_EQ(d.Length, 7);

    const DecoderBytes captionOnly = {'O', 'n', 'l', 'y'};
    // Without any 0xA4 the whole item is caption.
    d = SplitDecoderItem(captionOnly, 4);
    EXPECT_EQ(d.Text, QStringLiteral("Only"));
    EXPECT_EQ(d.Id, 0);
    EXPECT_EQ(d.Length, 0);
}

// A count below 0 reads nothing (it once indexed before the item), one past the item reads
// the item only.
TEST(DecoderItems, SplitDecoderItemCutsItsCountToTheItem)
{
    const DecoderBytes full = item("Caption", "12", "3", "4", "5");
    const DecoderBytes inner(full.begin() + 1, full.end() - 1);
    const DecoderItem none = SplitDecoderItem(inner, -1);
    EXPECT_EQ(none.Text, QString());
    EXPECT_EQ(none.Id, 0);
    EXPECT_EQ(none.Length, 0);
    const DecoderItem whole = SplitDecoderItem(inner, static_cast<std::int32_t>(inner.size()) + 7);
    EXPECT_EQ(whole.Text, QStringLiteral("Caption"));
    EXPECT_EQ(whole.Id, 12);
    EXPECT_EQ(whole.Length, 5);
}

TEST(DecoderItems, CopyAndFindStayInsideTheBuffer)
{
    const DecoderBytes buffer = {1, 2, 3, 4};
    std::int32_t count = 10;
    // The arguments after the buffer are its total, the start index and the wanted count, which is
    // cut to what was copied: 10 wanted from index 2 of 4 leaves 2.
    EXPECT_EQ(CopyDecoderBytes(buffer, 4, 2, count), (DecoderBytes{3, 4}));
    EXPECT_EQ(count, 2);
    count = 2;
    EXPECT_TRUE(CopyDecoderBytes(buffer, 4, 5, count).empty());
    EXPECT_EQ(count, 0);
    count = 3;
    EXPECT_EQ(CopyDecoderBytes(buffer, 99, 2, count), (DecoderBytes{3, 4}));   // a total past the buffer
    // The search runs from the first argument up to the total and returns an index, or -1: the
    // value 3 sits at index 2, so a start at 3 misses it.
    EXPECT_EQ(FindDecoderByte(0, buffer, 4, 3), 2);
    EXPECT_EQ(FindDecoderByte(3, buffer, 4, 3), -1);
    EXPECT_EQ(FindDecoderByte(0, buffer, 99, 9), -1);
    EXPECT_EQ(DecoderBytesToText({'a', 'b', 'c'}, 2), QStringLiteral("ab"));
}
