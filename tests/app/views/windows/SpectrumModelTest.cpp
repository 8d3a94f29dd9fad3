// The spectrum bars without a window: where the scanned channels of real result frames land in
// the five band panes, the BCCH colours and sweep mark, max hold, clearing, the fade-out, the
// band rows, and the zoom view's set, bar width, label step and placement of results.
#include "Cls2G5SCNRFResult.h"
#include "ClsChannelSet.h"
#include "ClsChannelSets.h"
#include "ClsFrame.h"
#include "LinkTestSupport.h"
#include "SpectrumBands.h"
#include "SpectrumZoom.h"
#include "cFreqSets.h"

#include <gtest/gtest.h>

using namespace Spectrum;

namespace {

// An RF result frame of one channel record (PCS flag, ARFCN, level byte), decoded.
Cls2G5SCNRFScannedARFCN scanned(int arfcn, bool pcs, int levelByte = 50)
{
    linktest::Bytes items = vorn::phonevalue::u32(1000);
    // The channel number has ten bits: the top two share a byte with the PCS flag 0x04, the low
    // eight follow. PCS channel 810 is 3 x 256 + 42, so it gives 0x07 and 0x2A.
    items.insert(items.end(), {3, 0, 1, static_cast<std::uint8_t>((pcs ? 0x04 : 0) | (arfcn >> 8 & 3)),
                               static_cast<std::uint8_t>(arfcn & 0xFF), static_cast<std::uint8_t>(levelByte)});
    ClsFrame frame;
    frame.setDataArray(linktest::frame(2, 5, 1, vorn::zelo::Trace, items));
    Cls2G5SCNRFResult result;
    result.Decode(frame);
    EXPECT_EQ(result.count(), 1);
    // Items count from 1, so this is the frame's single record.
    return result.Item(1);
}

TEST(SpectrumBands, ScannedChannelsLandOnTheBarOfTheirPane)
{
    // Pane 1 does not run in channel order: 975 to 1023 take bars 0 to 48, then 0 to 124 take bars
    // 49 to 173. A channel of no band, such as 300, gives pane -1 and bar -1.
    const struct {
        int arfcn;
        bool pcs;
        int pane;
        int bar;   // -1: not drawn
    } cases[] = {
        {128, false, 0, 0},   {251, false, 0, 123}, {975, false, 1, 0},   {1023, false, 1, 48}, {0, false, 1, 49},
        {124, false, 1, 173}, {512, false, 2, 0},   {885, false, 2, 373}, {512, true, 3, 0},    {810, true, 3, 298},
        {955, false, 4, 0},   {974, false, 4, 19},  {300, false, -1, -1},
        // A PCS flag on a channel outside 512..810 names the PCS pane but no bar of it.
        {511, true, 3, -1},   {811, true, 3, -1},   {20, true, 3, -1},
    };
    for (const auto& c : cases) {
        const Cls2G5SCNRFScannedARFCN channel = scanned(c.arfcn, c.pcs);
        EXPECT_EQ(channel.Band(), c.pane) << c.arfcn;
        EXPECT_EQ(BarOfChannel(channel.Band(), channel.ARFCN()), c.bar) << c.arfcn << (c.pcs ? " PCS" : "");
    }
    const int bars[BandCount] = {124, 174, 374, 299, 20};
    for (int b = 0; b < BandCount; ++b) {
        EXPECT_EQ(Band(b).bars, bars[b]);
        EXPECT_EQ(PaneWidth(b), 30 * bars[b] + 45);
        // The round trip over every bar proves that the two mappings are each other's inverse,
        // including across the jump from 1023 to 0 in pane 1.
        for (int i = 0; i < bars[b]; ++i)
            ASSERT_EQ(BarOfChannel(b, ChannelOfBar(b, i)), i) << "pane " << b << " bar " << i;
    }
    // 0xC4 read as signed is -60, and 110 less is -170. Read as unsigned it would be 196 and give
    // 86.
    EXPECT_EQ(scanned(600, false, 0xC4).RxLev(), -170);   // a signed level byte
}

TEST(SpectrumBands, IndexOfXStaysInsideThePane)
{
    // A bar is 30 twips wide, so 1815 / 30 = 60.5 falls in bar 60. Positions outside the pane are
    // held at bar 0 or at the last bar, 173 in pane 1 and 19 in pane 4.
    EXPECT_EQ(IndexOfX(1, -200), 0);
    EXPECT_EQ(IndexOfX(1, 29), 0);
    EXPECT_EQ(IndexOfX(1, 30), 1);
    EXPECT_EQ(IndexOfX(1, 1815), 60);
    EXPECT_EQ(IndexOfX(1, 100000), 173);
    EXPECT_EQ(IndexOfX(4, 5000), 19);
}

TEST(SpectrumBands, BcchResultsColourByTheirBsicAndMarkTheNextChannel)
{
    const QColor lightBlue(128, 128, 255), lightRed(255, 128, 128), red(255, 0, 0), grey(192, 192, 192);
    const struct {
        const char* shown;   // nullptr: the bar never had a BCCH result
        bool isBcch;
        const char* bsic;
        QColor fill, border;
        const char* text;
    } cases[] = {
        {nullptr, true, "2.1", lightBlue, Colours::Blue, "2.1"},
        {"2.1", true, "2.1", lightBlue, Colours::Blue, "2.1"},
        {"2.1", true, "2.3", lightRed, red, "2.3"},
        {"***", true, "2.3", lightBlue, Colours::Blue, "2.3"},
        {"2.1", false, "***", grey, QColor(176, 176, 176), "***"},
    };
    for (const auto& c : cases) {
        BandPane pane(2);
        // Gives the bar its earlier BSIC. Red means that a known BSIC was replaced by another; the
        // same one again, or the first after none or after a clear, stays blue.
        if (c.shown)
            pane.ApplyBCCH(5, true, QString::fromLatin1(c.shown), -80, false);
        if (c.shown && QLatin1String(c.shown) == QLatin1String("***"))
            pane.Clear();
        pane.ApplyBCCH(5, c.isBcch, QString::fromLatin1(c.bsic), -71, false);
        EXPECT_EQ(pane.bar(5).fill, c.fill) << c.bsic;
        EXPECT_EQ(pane.bar(5).border, c.border) << c.bsic;
        EXPECT_EQ(pane.BsicText(5), QString::fromLatin1(c.text));
        EXPECT_EQ(pane.LevelText(5), QStringLiteral("-71"));
    }

    BandPane gsm(1);
    gsm.ApplyBCCH(10, true, QStringLiteral("1.1"), -60, false);
    gsm.MarkSweep(10);
    EXPECT_EQ(gsm.bar(11).level, SweepLevel);
    const int before = gsm.bar(49).level;
    gsm.MarkSweep(48);   // after E-GSM 1023 the bar of channel 0 is left alone
    // Bar 48 is channel 1023 and bar 49 channel 0, neighbours on screen but not in the sweep, so
    // no mark is passed on between them.
    EXPECT_EQ(gsm.bar(49).level, before);
    gsm.MarkSweep(173);   // the last bar has no next one
    EXPECT_EQ(gsm.count(), 174);
    // An index outside the pane, past the end or negative, reads as a bar without a result.
    EXPECT_EQ(gsm.LevelText(174), QStringLiteral("***"));
    EXPECT_EQ(gsm.BsicText(-1), QStringLiteral("***"));
}

TEST(SpectrumBands, MaxHoldKeepsTheHighestLevelWhileOn)
{
    BandPane pane(0);
    pane.ApplyRF(3, -70, true);
    pane.ApplyRF(3, -90, true);
    EXPECT_EQ(pane.bar(3).level, -90);
    EXPECT_EQ(pane.bar(3).hold, -70);
    EXPECT_EQ(pane.bar(3).border, Colours::Blue);
    EXPECT_EQ(pane.bar(3).fill, Colours::IdleFill) << "an RF result keeps the fill";
    pane.ApplyRF(3, -50, false);   // off: the hold bar stays where it is
    EXPECT_EQ(pane.bar(3).hold, -70);
    // Hold is on again and -40 beats the held -70. The -50 that came while it was off left no
    // trace in the hold bar.
    pane.ApplyBCCH(3, true, QStringLiteral("4.4"), -40, true);
    EXPECT_EQ(pane.bar(3).hold, -40);

    pane.Clear();
    EXPECT_EQ(pane.bar(3).level, EmptyLevel);
    EXPECT_EQ(pane.bar(3).hold, EmptyLevel);
    EXPECT_EQ(pane.BsicText(3), QStringLiteral("***"));
    // Cleared bars are no longer reset by a rebuild; bars with only RF results are.
    pane.ApplyRF(3, -60, false);
    pane.ResetUnreported();
    EXPECT_EQ(pane.bar(3).level, -60);
    // A fresh pane is needed, because the bars of the first have had a BCCH result and a clear and
    // so no longer fall under the reset.
    BandPane rfOnly(0);
    rfOnly.ApplyRF(3, -60, true);
    rfOnly.ResetUnreported();
    EXPECT_EQ(rfOnly.bar(3).level, EmptyLevel);
    EXPECT_EQ(rfOnly.bar(3).hold, EmptyLevel);
}

TEST(SpectrumBands, FadeLowersBarsUntilNothingIsLeftToLower)
{
    BandPane pane(4);
    pane.Clear();   // every bar at -115
    pane.ApplyRF(0, -60, false);
    EXPECT_TRUE(pane.Fade());
    EXPECT_EQ(pane.bar(0).level, -70);
    EXPECT_EQ(pane.bar(1).level, -125) << "a bar at -115 goes below the edge at the first tick";
    // Each tick takes 10 off a bar that is at -115 or above. The bar at -110 is still lowered, to
    // -120, and that tick returns true; the next finds nothing to lower and returns false.
    for (const int expected : {-80, -90, -100, -110, -120}) {
        EXPECT_TRUE(pane.Fade());
        EXPECT_EQ(pane.bar(0).level, expected);
    }
    EXPECT_FALSE(pane.Fade());
    EXPECT_EQ(pane.bar(0).level, -120);
    EXPECT_EQ(pane.bar(0).hold, -115) << "hold bars do not fade";
}

TEST(SpectrumBands, RowsFollowTheScanParameters)
{
    cFreqSets set;
    set.FreqSet(1).Add(ClsChannelSet(10, 20));
    set.FreqSet(3).Add(ClsChannelSet(600, 610));
    set.FreqSet(4).Add(ClsChannelSet(960, 961));
    // Builds the filter that refuses one band; -1 refuses none, as no band has that number.
    const auto allBut = [](int missing) { return [missing](int b) { return b != missing; }; };
    const struct {
        ScanParameters p;
        std::int32_t shown;
        int rows;
    } cases[] = {
        {{1, false, 0x06, nullptr, {}}, 0x06, 2},
        {{1, false, 0x07, nullptr, {}}, 0x07, 2},
        {{1, false, 0x10, nullptr, {}}, 0x10, 1},
        {{1, true, 0x02, nullptr, {}}, 0x1F, 3},
        {{2, false, 0x1F, &set, allBut(3)}, 0x12, 1},
        {{2, false, 0, &set, allBut(-1)}, 0x1A, 2},
        {{2, false, 0, nullptr, allBut(-1)}, 0, 0},
    };
    // With a first field of 2 the bands come from the set, not the mask: it fills 1, 3 and 4, so
    // 0x1A, or 0x12 when the filter refuses 3, and 0 without a set. The true flag shows all five
    // whatever the mask. Bands 1 and 4 share a row, so 0x12 needs one.
    for (const auto& c : cases) {
        EXPECT_EQ(ShownBands(c.p), c.shown);
        EXPECT_EQ(RowCount(c.shown), c.rows);
    }
    EXPECT_EQ(RowHeight(10000, 300, 2), 4738);   // (10000 - 300 - 225) / 2 = 4737.5, to even
    EXPECT_EQ(RowHeight(10000, 300, 0), 0);
    EXPECT_LT(RowHeight(300, 300, 1), 1);
    EXPECT_EQ(AxisTickY(0, 2000), 15);
    EXPECT_EQ(AxisTickY(8, 2000), 15 + 1854);   // 80 x 1970 / 85 = 1854.1
}

TEST(SpectrumZoom, AGsm900SelectionAcrossChannelZeroTakesTwoRanges)
{
    Zoom zoom;
    // A start above the end means the selection runs over 1023 to 0: 1000 to 1023 gives 24 bars
    // and 0 to 20 another 21, together 45.
    zoom.Start(1, 1000, 20);
    ASSERT_EQ(zoom.set().FreqSet(1).count(), 2);
    EXPECT_EQ(zoom.set().FreqSet(1).ToAscii(), QStringLiteral("1000-1023;0-20"));
    EXPECT_EQ(zoom.count(), 45);
    EXPECT_EQ(zoom.first(), 1000);
    const std::pair<int, int> channels[] = {{0, 1000}, {23, 1023}, {24, 0}, {44, 20}};
    for (const auto& [bar, channel] : channels)
        EXPECT_EQ(zoom.ChannelOfBar(bar), channel);
    zoom.Build(20000);
    int bar = -1;
    EXPECT_TRUE(zoom.ApplyRF(5, -66, false, &bar));
    // RF results are placed by channel: channel 5 comes after the 24 bars of the first range, so
    // 24 + 5 = 29. Channels 21 and 999 lie just outside the two ends.
    EXPECT_EQ(bar, 29);
    EXPECT_EQ(zoom.bar(29).level, -66);
    EXPECT_EQ(zoom.bar(29).bsic, QStringLiteral("***"));
    EXPECT_EQ(zoom.bar(29).fill, ZoomColours::RfFill);
    EXPECT_FALSE(zoom.ApplyRF(21, -50, false)) << "outside the set";
    EXPECT_FALSE(zoom.ApplyRF(999, -50, false));
}

TEST(SpectrumZoom, BarWidthAndLabelStepNeverDivideByZero)
{
    // The width is 15 times the whole part of (pane - 165) / (15 x channels), held between 15 and
    // 300. The label step is 270 / width rounded, raised where labels would meet. At 300 that is
    // 0.9, so 1; at 15 it is 18.
    const struct {
        int from, to;
        int paneWidth;
        int width, step;
    } cases[] = {
        {600, 609, 5000, 300, 1},     // 15 x ((5000 - 165) / 150) = 480, at most 300
        {600, 609, 2000, 180, 2},     // 15 x 12; 270 / 180 = 1.5, to even
        {600, 609, 1000, 75, 4},      // (1000 - 165) / 150 = 5 -> 75; 270 / 75 = 3.6
        {600, 609, 2300, 210, 2},     // 270 / 210 = 1.3, but labels 225 apart would meet
        {512, 885, 3000, 15, 18},     // too narrow for 374 channels: the narrowest bar, clipped
        {512, 885, 0, 15, 18},
        {700, 700, 0, 15, 18},        // one channel in no room
        {700, 700, 5000, 300, 1},
    };
    for (const auto& c : cases) {
        Zoom zoom;
        zoom.Start(2, c.from, c.to);
        zoom.Build(c.paneWidth);
        EXPECT_EQ(zoom.barWidth(), c.width) << c.from << ".." << c.to << " in " << c.paneWidth;
        EXPECT_EQ(zoom.labelStep(), c.step);
        // Left of the first bar is held at 0, but right of the last gives -1, unlike the band
        // panes, which hold both ends.
        EXPECT_EQ(zoom.IndexOfX(-40), 0);
        EXPECT_EQ(zoom.IndexOfX(zoom.BarLeft(zoom.count() - 1)), zoom.count() - 1);
        EXPECT_EQ(zoom.IndexOfX(zoom.BarLeft(zoom.count())), -1) << "right of the last bar";
    }
}

TEST(SpectrumZoom, BcchResultsFillThePositionsInArrivalOrder)
{
    Zoom zoom;
    zoom.Start(2, 600, 602);
    zoom.Build(5000);
    int bar = -1;
    EXPECT_TRUE(zoom.ApplyBCCH(602, true, QStringLiteral("1.2"), -70, true, &bar));
    EXPECT_EQ(bar, 0) << "the first result fills bar 0 whatever its channel";
    EXPECT_EQ(zoom.bar(1).level, SweepLevel);
    EXPECT_EQ(zoom.bar(1).hold, SweepLevel);
    EXPECT_FALSE(zoom.ApplyBCCH(650, true, QStringLiteral("1.2"), -70, true)) << "outside the set";
    // The refused channel 650 did not use up a position: the next result still goes to bar 1.
    EXPECT_EQ(zoom.bcchPosition(), 1);
    // A result that is no BCCH takes its position as well, so 601 lands on bar 2 and the sweep
    // wraps to 0.
    zoom.ApplyBCCH(600, false, QStringLiteral("***"), -90, true, &bar);
    zoom.ApplyBCCH(601, true, QStringLiteral("3.3"), -80, true, &bar);
    EXPECT_EQ(bar, 2);
    EXPECT_EQ(zoom.bar(0).level, SweepLevel) << "after the last bar the sweep starts again at 0";
    zoom.ApplyBCCH(602, true, QStringLiteral("1.5"), -65, true, &bar);
    EXPECT_EQ(bar, 0);
    // The sweep mark lowers the bar but keeps its text: a new BSIC there reads as changed.
    EXPECT_EQ(zoom.bar(0).border, QColor(255, 0, 0));
    EXPECT_EQ(zoom.bar(0).bsic, QStringLiteral("1.5"));
}

} // namespace
