/*
 * Checks how a protocol frame is built, decoded, printed and saved, mostly by comparing hex text.
 * Frames come from two sides: Create assembles one from its fields, while Received loads raw bytes
 * as they stand, including truncated ones. The getters then read fields at offsets that depend on
 * the category in the low half of byte 4. Reads that the array cannot satisfy must end in an
 * AppError, which the last test tries with random frames of many sizes.
 */
#include "AppError.h"
#include "ClsFrame.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <random>

namespace {

// Takes the bytes unchecked, so a test can hand over empty, short or contradictory frames.
ClsFrame Received(std::vector<std::uint8_t> bytes)
{
    ClsFrame f;
    f.setDataArray(bytes);
    return f;
}

// Borrows the frame's own formatter for plain byte lists, so expected contents can be written as
// hex text.
QString Hex(const std::vector<std::uint8_t>& bytes)
{
    return Received(bytes).formatToString();
}

} // namespace

TEST(ClsFrame, CreateBuildsTheWireLayout)
{
    ClsFrame request;
    request.Create(2, 4, 0, 1);
    // Start byte 02, application 02, length 00 02, then 0x41 (type 4 in the high half, category 1
    // in the low half), subtype 00, checksum 00 and end byte 03. The length counts the content
    // alone, here the two bytes 41 00.
    EXPECT_EQ(request.formatToString(), "02 02 00 02 41 00 00 03");
    EXPECT_EQ(request.Length(), 2);
    EXPECT_EQ(request.Category(), 1);
    EXPECT_EQ(request.lType(), 4);
    EXPECT_EQ(request.SubType(), 0);
    EXPECT_EQ(request.CheckSum(), 0);
    EXPECT_EQ(request.TimeStamp(), "0");
    EXPECT_EQ(Hex(request.Content()), "41 00");

    ClsFrame config;
    // Each element becomes one byte, most significant first. The four bytes raise the length from
    // 2 to 6 and read back as 0x0000000F = 15.
    const std::int32_t bitmap[] = {0x00, 0x00, 0x00, 0x0F};
    config.Create(2, 7, 31, 0, bitmap);
    EXPECT_EQ(config.formatToString(), "02 02 00 06 70 1F 00 00 00 0F 00 03");
    EXPECT_EQ(config.BitmapConfig(), 15);
    EXPECT_EQ(Hex(config.Content()), "70 1F 00 00 00 0F");
    config.setCheckSum(0xA5);
    EXPECT_EQ(config.CheckSum(), 0xA5);
}

// The type has only half a byte, so 16 is already too large for it, while the application and the
// bitmap elements may go up to 255. In the third case a valid element precedes the bad one, and
// the frame must still stay empty: nothing half-built is left after an overflow.
TEST(ClsFrame, CreateRefusesValuesThatDoNotFitAByte)
{
    const std::int32_t tooBig[] = {1, 256};
    for (auto build : std::vector<std::function<void(ClsFrame&)>>{
             [](ClsFrame& f) { f.Create(256, 0, 0, 0); },
             [](ClsFrame& f) { f.Create(2, 16, 0, 0); },
             [&](ClsFrame& f) { f.Create(2, 1, 0, 0, tooBig); }}) {
        ClsFrame f;
        try {
            build(f);
            ADD_FAILURE() << "no overflow";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::Overflow);
        }
        EXPECT_TRUE(f.bytes().empty());
    }
}

// b10, b11 and b12 are named after their offsets in the frame. In categories 2, 5 and 6 the code
// is b10 * 256, plus b12 when b11 is 1: 2, 1, 5 gives 512 + 5 = 517, and 2, 0, 5 gives 512. A zero
// b10 means no error whatever follows, and categories 3 and 4 give 0.
TEST(ClsFrame, ErrorCodeByCategory)
{
    struct Case { std::uint8_t typeByte, b10, b11, b12; std::int32_t code; };
    for (const Case& c : {Case{0x42, 2, 0, 5, 512}, {0x42, 2, 1, 5, 517}, {0x42, 0, 1, 5, 0},
                          {0x45, 3, 1, 0x10, 0x310}, {0x46, 1, 0, 0, 256}, {0x43, 2, 1, 5, 0},
                          {0x44, 2, 1, 5, 0}}) {
        ClsFrame f = Received({0x02, 0x02, 0x00, 0x09, c.typeByte, 0x00, 0, 0, 0, 1, c.b10, c.b11, c.b12, 0, 0x03});
        EXPECT_EQ(f.ErrorCode(), c.code) << int(c.typeByte);
    }
}

TEST(ClsFrame, ItemBaseAndBoundByCategory)
{
    // 16 bytes: offsets 0-15, content items end at offset 13 (N - 3).
    std::vector<std::uint8_t> bytes(16);
    // Each byte holds its own offset, so the value Item returns tells which offset it read.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    struct Case { std::uint8_t category; int base; };
    for (const Case& c : {Case{0, 6}, {1, 6}, {2, 11}, {3, 10}, {4, 11}, {5, 11}, {6, 10}, {7, 10}}) {
        bytes[4] = 0x20 | c.category;
        ClsFrame f = Received(bytes);
        EXPECT_EQ(f.Item(0), c.base) << int(c.category);
        // For category 2 the items run from offset 11 to 13, which is 14 - 11 = 3 items.
        EXPECT_EQ(f.ItemCount(), 14 - c.base);
        EXPECT_EQ(f.Item(13 - c.base), 13);
        try {
            f.Item(14 - c.base);  // the checksum is never content
            ADD_FAILURE() << int(c.category);
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), -1000);
            EXPECT_EQ(e.source(), "ClsFrame");
            EXPECT_EQ(e.description(), "Index out of bound");
        }
        EXPECT_THROW(f.Item(-1), AppError);
    }
}

TEST(ClsFrame, ThirtyTwoBitFieldsWithTheTopBitSet)
{
    // The time stamp at offsets 6-9 is read as unsigned, the bitmap at offsets 12-15 as signed.
    // 0xFFFFFFFE therefore prints as 4294967294, while 0x80000001 comes out negative.
    ClsFrame reply = Received({0x02, 0x02, 0x00, 0x0E, 0x72, 0x1F, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0,
                               0x80, 0x00, 0x00, 0x01, 0x00, 0x03});
    EXPECT_EQ(reply.TimeStamp(), "4294967294");
    EXPECT_EQ(reply.BitmapConfig(), static_cast<std::int32_t>(0x80000001u));

    ClsFrame command;
    const std::int32_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // In a command the bitmap directly follows the subtype, at offsets 6-9.
    command.Create(2, 2, 31, 0, all);
    EXPECT_EQ(command.BitmapConfig(), -1);

    // Subtype 31 of a trace frame, and subtype 30 of a reply, carry no bitmap.
    EXPECT_EQ(Received({0x02, 0x02, 0x00, 0x0E, 0x73, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0x00, 0x03})
                  .BitmapConfig(), 0);
    EXPECT_EQ(Received({0x02, 0x02, 0x00, 0x0E, 0x72, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0x00, 0x03})
                  .BitmapConfig(), 0);
    // A reply cut short inside its bitmap: the checksum and the end byte are not read as bitmap bytes.
    EXPECT_THROW(Received({0x02, 0x02, 0x00, 0x0D, 0x72, 0x1F, 0, 0, 0, 1, 0, 0, 0, 0, 9, 0x00, 0x03}).BitmapConfig(),
                 AppError);
}

TEST(ClsFrame, TextForms)
{
    ClsFrame trace = Received({0x02, 0x02, 0x00, 0x07, 0x73, 0x00, 0x00, 0x01, 0xE2, 0x40, 0xAB, 0x5C, 0x03});
    // 3723045 ms = 3600000 + 2 * 60000 + 3 * 1000 + 45, hence 01:02:03'045 below. Argument 1 of
    // FormatedTS selects this elapsed time, 0 the frame's own time stamp, 0x0001E240 = 123456.
    trace.setElapsedTime(3723045);
    EXPECT_EQ(trace.TimeStamp(), "123456");
    EXPECT_EQ(trace.FormatedTS(0), "123456");
    EXPECT_EQ(trace.FormatedTS(1), "01:02:03'045");
    EXPECT_EQ(trace.FormatToExport(),
              "123456;longitude;latitude;0x07 - Radio link;0x00 - Layer 1 report;0x03 - Trace;"
              "02 02 00 07 73 00 00 01 E2 40 AB 5C 03");
    EXPECT_EQ(trace.TraceColumnHeader(), "Timestamp;longitude;latitude;Type;Subtype;Category;Frame");

    ClsFrame request;
    // A request has no time stamp, so its first export column is empty although TimeStamp()
    // answers "0". Type 12 and subtype 20 have no name and fall back to the unknown text.
    request.Create(3, 12, 20, 1);
    EXPECT_EQ(request.FormatToExport(),
              ";longitude;latitude;0x0C - Unknown type;0x14 - Unknown type;0x01 - Request;02 03 00 02 C1 14 00 03");
    EXPECT_EQ(Received({}).formatToString(), "");
}

// Saving twice appends the same eight bytes twice, with no header or separator between frames.
TEST(ClsFrame, SaveWritesTheBytesOnly)
{
    ClsFrame f;
    f.Create(2, 4, 0, 1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    f.Save(buffer);
    f.Save(buffer);
    EXPECT_EQ(buffer.data().toHex(' ').toUpper(), "02 02 00 02 41 00 00 03 02 02 00 02 41 00 00 03");
}

// Random and truncated frames through every getter: each either answers or raises an
// AppError; the sanitizer build catches any read outside the array.
TEST(ClsFrame, RandomAndTruncatedFramesNeverReadOutside)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        // The first 900 rounds stay at 0 to 8 bytes, where even the fixed fields may be cut off;
        // the later ones go up to 39.
        const std::size_t size = round < 900 ? static_cast<std::size_t>(round % 9) : static_cast<std::size_t>(round % 40);
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(rng));
        ClsFrame f = Received(bytes);
        // Swallows AppError alone; another exception type would escape and fail the test.
        auto guard = [](auto&& read) {
            try {
                read();
            } catch (const AppError&) {
            }
        };
        guard([&] { f.Content(); });
        guard([&] { f.ErrorCode(); });
        guard([&] { f.TimeStamp(); });
        guard([&] { f.BitmapConfig(); });
        guard([&] { f.Length(); });
        guard([&] { f.AID(); });
        guard([&] { f.Category(); });
        guard([&] { f.lType(); });
        guard([&] { f.SubType(); });
        guard([&] { f.CheckSum(); });
        guard([&] { f.FormatToExport(); });
        guard([&] { f.FormatedTS(0); });
        // Runs from below the first item to beyond the end of the longest frame.
        for (int i = -1; i < 45; ++i)
            guard([&] { f.Item(i); });
        // Two digits per byte and a space between bytes: 8 bytes give 8 * 3 - 1 = 23 characters.
        // Size 0 is handled apart because the unsigned 0 * 3 - 1 would wrap around.
        EXPECT_EQ(f.formatToString().size(), size ? static_cast<qsizetype>(size * 3 - 1) : 0);
    }
}
