// The rows of the frame log: icon, names, outcome, time and bytes of each kind of frame.
#include "FrameLogRow.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using linktest::frame;
using vorn::Bytes;

// Builds frames byte by byte, wraps each in a ClsFrame through Received and checks the FrameLogRow
// that FromFrame makes from it: an icon name and the texts of columns 0 to 7. Result supplies the
// body of an answer, which frame() puts behind application, type, subtype and category, in that
// order. Column 0 stays empty beside the icon and column 7 holds the bytes in hex. The tests go
// from well-formed frames to foreign, cut and random ones, and share no state.
ClsFrame Received(const Bytes& bytes, std::int32_t elapsedMs = 0)
{
    ClsFrame f;
    f.setDataArray(bytes);
    f.setElapsedTime(elapsedMs);
    return f;
}

// A time stamp of 1000 (0x3E8), then the result family, detail flag and detail.
Bytes Result(std::uint8_t family, std::uint8_t flag, std::uint8_t detail)
{
    return {0x00, 0x00, 0x03, 0xE8, family, flag, detail};
}

// The name serves only to tell the cases apart in a failure message.
struct RowCase {
    const char* name;
    Bytes bytes;
    const char* icon;
    // An empty list leaves these texts unchecked; the icon, the empty column 0 and the bytes are
    // still compared.
    std::vector<const char*> columns;   // columns 1 to 6
};

TEST(FrameLogRow, EachKindOfFrameShowsItsIconNamesOutcomeAndTime)
{
    // The category alone does not settle the icon: category 6 gives Ack with family 0 but Nack
    // with family 3, and category 2 gives Reply or Nack in the same way. Category 5 stays Error
    // even with code 0.
    const RowCase cases[] = {
        {"ack success", frame(2, 0, 31, 6, Result(0, 0, 0)), "Ack",
         {"2G5", "0x06 - Ack/Nack", "0x00 - Layer message", "0x1F - Generic", "success", "1000"}},
        {"ack record in progress", frame(2, 0, 31, 6, Result(3, 1, 0x0A)), "Nack",
         {"2G5", "0x06 - Ack/Nack", "0x00 - Layer message", "0x1F - Generic",
          "Command rejected : record in progress", "1000"}},
        {"reply undefined subtypes", frame(2, 0, 31, 2, Result(2, 1, 1)), "Nack",
         {"2G5", "0x02 - Reply", "0x00 - Layer message", "0x1F - Generic",
          "Parameter error : undefined subtypes in bitmap", "1000"}},
        {"reply success", frame(2, 4, 1, 2, Result(0, 0, 0)), "Reply", {}},
        {"error with code 0", frame(2, 0, 0, 5, Result(0, 0, 0)), "Error", {}},
        {"request", frame(2, 4, 1, 1, {}), "Request", {}},
        {"command", frame(2, 0, 31, 0, {0, 0, 0, 1}), "Command", {}},
        {"information", frame(2, 4, 0, 4, Result(0, 0, 0)), "Info", {}},
        {"trace", frame(2, 1, 0, 3, {0x00, 0x00, 0x00, 0x2A, 0x11}), "Empty", {}},
        {"stored trace", frame(2, 1, 0, 7, {0x00, 0x00, 0x00, 0x2A}), "Empty", {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClsFrame f = Received(c.bytes);
        const FrameLogRow row = FrameLogRow::FromFrame(f, false);
        EXPECT_EQ(row.icon.toStdString(), c.icon);
        // Stops the test here on a wrong size, since the lines below index the columns directly.
        ASSERT_EQ(row.columns.size(), FrameLogRow::ColumnCount);
        EXPECT_TRUE(row.columns[0].isEmpty());
        // The expected texts start at column 1, so entry 5, "1000", is compared with column 6.
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(row.columns[static_cast<int>(i) + 1].toStdString(), c.columns[i]) << "column " << i + 1;
        EXPECT_EQ(row.columns[7].toStdString(), linktest::hex(c.bytes));
    }
}

TEST(FrameLogRow, OutcomeAndTimeFollowTheCategory)
{
    // Each frame gets an elapsed time although the option is off, so a time taken from the wrong
    // source would show up in column 6.
    const auto row = [](const Bytes& bytes) { return FrameLogRow::FromFrame(Received(bytes, 3723004), false); };
    // The same code 0 reads in capitals for an error frame and in small letters for a reply.
    EXPECT_EQ(row(frame(2, 0, 0, 5, Result(0, 0, 0))).columns[5], QStringLiteral("SUCCESS"));
    EXPECT_EQ(row(frame(2, 4, 1, 2, Result(0, 0, 0))).columns[5], QStringLiteral("success"));
    // The program's own frames carry no time and no outcome.
    for (const Bytes& own : {frame(2, 4, 1, 1, {}), frame(2, 0, 31, 0, {0, 0, 0, 1})}) {
        EXPECT_TRUE(row(own).columns[5].isEmpty());
        EXPECT_TRUE(row(own).columns[6].isEmpty());
    }
    // The first four content bytes are the time stamp, 0x2A = 42; the 0x11 after them is not part
    // of it.
    const FrameLogRow trace = row(frame(2, 1, 0, 3, {0x00, 0x00, 0x00, 0x2A, 0x11}));
    EXPECT_TRUE(trace.columns[5].isEmpty());
    EXPECT_EQ(trace.columns[6], QStringLiteral("42"));
    // With the time-stamp option on, the elapsed time.
    EXPECT_EQ(FrameLogRow::FromFrame(Received(frame(2, 1, 0, 3, {0, 0, 0, 0x2A}), 3723004), true).columns[6],
              QStringLiteral("01:02:03'004"));
}

TEST(FrameLogRow, DvbhFramesTakeTheDvbhNames)
{
    // Names depend on the application as well as the number: application 3 has its own texts for
    // type 7 and subtype 0, while the result text is the one application 2 uses.
    const FrameLogRow row = FrameLogRow::FromFrame(Received(frame(3, 7, 0, 6, Result(0, 0, 0))), false);
    EXPECT_EQ(row.columns[1], QStringLiteral("DVB-H"));
    EXPECT_EQ(row.columns[3], QStringLiteral("0x07 - Radio link"));
    EXPECT_EQ(row.columns[4], QStringLiteral("0x00 - Radio/modulation"));
    EXPECT_EQ(row.columns[5], QStringLiteral("success"));
}

TEST(FrameLogRow, OtherApplicationsAndCutFramesShowOnlyTheirBytes)
{
    // The first two bodies would give a Nack text under application 2, so an empty column 5 shows
    // that they are not interpreted. The last case has only three bytes and is "other" although
    // its second byte is 2.
    struct {
        Bytes bytes;
        const char* application;
    } cases[] = {
        {frame(5, 0, 0, 6, Result(3, 1, 0x0A)), "tramell"},
        {frame(4, 0, 0, 2, Result(2, 1, 1)), "other"},
        {{0x02, 0x02, 0x00}, "other"},
    };
    for (const auto& c : cases) {
        const FrameLogRow row = FrameLogRow::FromFrame(Received(c.bytes), false);
        EXPECT_EQ(row.columns[1].toStdString(), c.application);
        for (int i = 2; i <= 6; ++i)
            EXPECT_TRUE(row.columns[i].isEmpty()) << c.application << " column " << i;
        EXPECT_EQ(row.columns[7].toStdString(), linktest::hex(c.bytes));
    }
    // A reply or acknowledgement cut before its result code reads as a success, not a crash.
    const FrameLogRow cut = FrameLogRow::FromFrame(Received({0x02, 0x02, 0x00, 0x02, 0x06, 0x1F, 0x00, 0x03}), false);
    // A missing result counts as family 0, so the icon is Ack and not Nack, while the time column
    // stays empty instead of showing a partial number.
    EXPECT_EQ(cut.icon, QStringLiteral("Ack"));
    EXPECT_TRUE(cut.columns[6].isEmpty());
}

// Whatever a phone or a trace file delivers gets a row: random and cut frames, with and
// without a valid header, never raise and always show their bytes.
TEST(FrameLogRow, AnyBytesMakeARowWithoutRaising)
{
    // The fixed seed gives the same frames on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(20261215);
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 0 to 24, which includes the empty frame.
        Bytes bytes(std::uniform_int_distribution<std::size_t>(0, 24)(rng));
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        // About half of the frames get application 2 or 3, to reach the code that looks up names;
        // the size check keeps the index in range.
        if (bytes.size() > 1 && rng() % 2)
            bytes[1] = static_cast<std::uint8_t>(2 + rng() % 2);   // often an application the log names
        ClsFrame f;
        f.setDataArray(bytes);
        FrameLogRow row;
        // The row is declared outside the macro because the checks below still need it; the
        // time-stamp option is drawn at random too.
        ASSERT_NO_THROW(row = FrameLogRow::FromFrame(f, rng() % 2 == 0)) << linktest::hex(bytes);
        ASSERT_EQ(row.columns.size(), FrameLogRow::ColumnCount);
        EXPECT_EQ(row.columns[7].toStdString(), linktest::hex(bytes));
        EXPECT_FALSE(row.icon.isEmpty());
    }
}

} // namespace
