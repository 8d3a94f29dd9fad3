// Random, mutated and truncated frames for the RR and MAC reports: a decode either succeeds
// with a row of the expected shape or raises an AppError and leaves the report as created.
#include "Cls2G5MAC.h"
#include "Cls2G5RR.h"
#include "RrMacTestFrames.h"

#include <gtest/gtest.h>

#include <random>

namespace rrMacFuzzTest {

using namespace rrmac_test;

namespace {

// Valid contents of every shape the decoders know, as seeds for mutation.
const std::vector<Bytes> kRrSeeds = {
    {0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0},
    {0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04},
    {0x82},
    {0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0xC5, 0xE1, 0x03, 0x10, 0x01, 0x00, 0x05, 0x00, 0x09},
};
// The seeds are 96 and 24 bytes long, within the 120 that random MAC contents may reach. The
// single 6 and 11 equal the size of the group right after them, so keep them in step when changing
// a group.
const std::vector<Bytes> kMacSeeds = {
    Concat({{0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78}, {6}, {0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C},
            {1}, {0x00, 0x40, 0x01, 0x00}, Bytes(8, 0x11), {0xFF}, Bytes(64, 0x22)}),
    Concat({{0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78}, {11},
            {0x0D, 0x3F, 0x95, 0xA7, 0x05, 0x21, 0x02, 0x03, 0x20, 0x00, 0x7C}, {0}}),
};

// Every truncation of each seed, random contents up to `maxLength` bytes, and seeds with a
// few bytes replaced.
std::vector<Bytes> Contents(const std::vector<Bytes>& seeds, std::size_t maxLength, unsigned seed)
{
    // The fixed seed repeats the same draws on each run with a given standard library, so a
    // failing content can be reproduced.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> octet(0, 255);
    std::vector<Bytes> contents;
    // n runs from 0 to the full size, so the empty content and the intact seed are both included:
    // a 9-byte seed yields 10 contents.
    for (const Bytes& s : seeds)
        for (std::size_t n = 0; n <= s.size(); ++n)
            contents.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    for (int round = 0; round < 3000; ++round) {
        // One octet picks the length, so a maxLength above 255 would not be reached. With 40, 255
        // % 41 is 9, which makes lengths 0 to 9 slightly more frequent than the rest.
        Bytes content(static_cast<std::size_t>(octet(random)) % (maxLength + 1));
        for (auto& b : content)
            b = static_cast<std::uint8_t>(octet(random));
        contents.push_back(std::move(content));
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes content = seeds[static_cast<std::size_t>(round) % seeds.size()];
        // Positions may repeat and a new value may equal the old one, so anything from zero to
        // three bytes really changes. The modulo needs non-empty seeds.
        for (int k = 0; k < 3; ++k)
            content[static_cast<std::size_t>(octet(random)) % content.size()] = static_cast<std::uint8_t>(octet(random));
        contents.push_back(std::move(content));
    }
    return contents;
}

} // namespace

TEST(RrMacFuzz, RrReportIsWholeOrUntouched)
{
    const QString freshRow = Cls2G5RR().FormatToExport();
    int decoded = 0, failed = 0;
    for (const Bytes& content : Contents(kRrSeeds, 40, 23u)) {
        // A new report for each content, so that a refused frame is compared with the state as
        // created and not with leftovers of an earlier decode.
        Cls2G5RR report;
        try {
            report.Decode(LayerStateFrame(3, content));
        } catch (const AppError&) {
            ++failed;
            EXPECT_EQ(report.TraceContent(), nullptr);
            EXPECT_EQ(report.FormatToExport(), freshRow);
            continue;
        }
        ++decoded;
        ASSERT_NE(report.TraceContent(), nullptr);
        const int columns = static_cast<int>(report.FormatToExport().split(';').size());
        // Row width indexed by Mode(): three columns plus those of the mode, so mode 2 gives 5.
        // The two ASSERTs below keep the index inside the array.
        const int expected[] = {3 + 15, 3 + 22, 3 + 2, 3 + 22};
        ASSERT_GE(report.Mode(), 0);
        ASSERT_LE(report.Mode(), 3);
        EXPECT_EQ(columns, expected[report.Mode()]);
    }
    // The seeds give 37 truncations, 6037 contents in all. The two floors stop the test from
    // passing when nearly everything is refused or nearly everything is accepted.
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(failed, 1000);
}

TEST(RrMacFuzz, MacReportIsWholeOrUntouched)
{
    const Cls2G5MAC fresh;
    const int headerColumns = static_cast<int>(fresh.TraceColumnHeader().split(';').size());
    int decoded = 0, failed = 0;
    for (const Bytes& content : Contents(kMacSeeds, 120, 21u)) {
        Cls2G5MAC report;
        try {
            report.Decode(LayerStateFrame(1, content));
        } catch (const AppError&) {
            ++failed;
            EXPECT_EQ(report.FormatToExport(), fresh.FormatToExport());
            // The getters are checked beside the row, so a value stored before the error was
            // raised shows up here too.
            EXPECT_EQ(report.priorityAccessThreshold(), "***");
            for (int ts = 0; ts < 8; ++ts)
                EXPECT_EQ(report.I_LEVEL(ts), 0);
            continue;
        }
        ++decoded;
        EXPECT_EQ(report.FormatToExport().split(';').size(), headerColumns);
    }
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(failed, 1000);
}

} // namespace rrMacFuzzTest
