// The RX-level legend's colour table, the colour of a level text and the stored thresholds.
#include "RegistryFixture.h"

#include "RxLevelLegend.h"

#include <gtest/gtest.h>

namespace {

std::uint32_t rgb(int r, int g, int b) { return RxLevelLegend::Rgb(r, g, b); }

TEST(RxLevelLegendTable, InterpolatesTheDefaultsWithTiesToEven)
{
    // A new legend holds the default thresholds and a ready table, with no Load needed. Level -45
    // lies midway between -40 and -50, so its green is 60, midway between 0 and 120.
    const RxLevelLegend legend;
    const struct {
        int level;
        std::uint32_t colour;
    } cases[] = {
        {-40, rgb(255, 0, 0)},   {-45, rgb(255, 60, 0)},  {-50, rgb(255, 120, 0)}, {-51, rgb(255, 125, 0)},
        {-55, rgb(255, 144, 0)}, {-75, rgb(218, 255, 0)}, {-85, rgb(90, 255, 0)},  {-90, rgb(0, 255, 0)},
        {-105, rgb(0, 138, 0)},  {-110, rgb(0, 100, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(legend.ColorOfLevel(c.level), c.colour) << c.level;
}

TEST(RxLevelLegendTable, GivesTheColourOfALevelText)
{
    const RxLevelLegend legend;
    const std::uint32_t white = RxLevelLegend::kWhite;
    // RxColor takes the text by reference and may rewrite it. Levels from -20 down to -40 count as
    // -40, and the text changes to match; levels outside -20 to -110 and texts that are no number
    // give white and stay as they are.
    const struct {
        const char* text;
        std::uint32_t colour;
        const char* textAfter;
    } cases[] = {
        {"-110", legend.ColorOfLevel(-110), "-110"}, {"-111", white, "-111"},
        {"-20", legend.ColorOfLevel(-40), "-40"},    {"-19", white, "-19"},
        {"-35", legend.ColorOfLevel(-40), "-40"},    {"***", white, "***"},
        {"-68", legend.ColorOfLevel(-68), "-68"},    {"", white, ""},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the call may change it.
        QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(legend.RxColor(text), c.colour) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.textAfter)) << c.text;
    }
}

TEST(RxLevelLegendTable, AColourOfOneThresholdChangesOnlyItsTwoSegments)
{
    RxLevelLegend legend;
    // An untouched default legend, kept as the reference for every level.
    const RxLevelLegend before;
    legend.setThresholdColor(3, 0x00FF0000);   // &H00BBGGRR: pure blue
    EXPECT_EQ(legend.threshold(3), (ClsColorSeuil{0, 0, 255, -70}));
    for (int level = -40; level >= -110; --level) {
        // The neighbouring thresholds at -60 and -80 keep their colours, so only the levels
        // strictly between them may differ.
        const bool inside = level < -60 && level > -80;
        if (level == -70)
            EXPECT_EQ(legend.ColorOfLevel(level), rgb(0, 0, 255));
        else if (!inside)
            EXPECT_EQ(legend.ColorOfLevel(level), before.ColorOfLevel(level)) << level;
        else
            EXPECT_NE(legend.ColorOfLevel(level), before.ColorOfLevel(level)) << level;
    }
}

class RxLevelLegendStore : public RegistryFixture {};

TEST_F(RxLevelLegendStore, KeepsTheThresholdsThroughARestart)
{
    RxLevelLegend legend;
    // Nothing stored yet: the defaults.
    EXPECT_TRUE(legend.Load());
    EXPECT_EQ(legend.thresholdList(), RxLevelLegend::DefaultThresholds());
    // Moves the level of threshold 2 from -60 to -63, which still lies between its neighbours, so
    // the set remains one that Load accepts.
    legend.setThreshold(2, {10, 20, 30, -63});
    legend.SaveLegend();
    Restart();
    RxLevelLegend again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.thresholdList(), legend.thresholdList());
    // Shows that Load rebuilds the colour table as well as the thresholds.
    EXPECT_EQ(again.ColorOfLevel(-63), rgb(10, 20, 30));
    // The level is a DWORD holding the two's complement of the negative number.
    EXPECT_EQ(MdlRegistry::RegReadNumber(MdlRegistry::HKEY_LOCAL_MACHINE, RxLevelLegend::ThresholdKey(2),
                                         QStringLiteral("RXlev"), 0),
              -63);
}

TEST_F(RxLevelLegendStore, FallsBackToTheDefaultsForAStoredSetThatGivesNoTable)
{
    const struct {
        int threshold;
        const char* value;
        int number;
    } cases[] = {
        {3, "RXlev", -60},   // on the level of threshold 2: no slope
        {7, "RXlev", -100},  // the table would run past the last threshold
        {4, "RXlev", -30},   // not falling
        {1, "Green", 300},   // not a component
    };
    for (const auto& c : cases) {
        // Stores the full default set first, so that the value written next is the only bad one.
        // Otherwise the -60 of the first case would still be there in the second.
        RxLevelLegend().SaveLegend();
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, RxLevelLegend::ThresholdKey(c.threshold),
                                   QString::fromLatin1(c.value), c.number, MdlRegistry::KindNumber);
        RxLevelLegend legend;
        EXPECT_FALSE(legend.Load()) << c.threshold << c.value;
        // One bad value discards the whole stored set; the good thresholds are not mixed with
        // defaults.
        EXPECT_EQ(legend.thresholdList(), RxLevelLegend::DefaultThresholds()) << c.threshold << c.value;
    }
}

} // namespace
