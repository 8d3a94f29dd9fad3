// The AMR window against the simulated phone: each frame descriptor advances both charts by
// one step, joined to the previous one until "Clear", over the thresholds and the active
// codec set of the newest configuration. Checked on the charts' drawing surfaces.
#include "ReportWindowFixture.h"

#include "MDI.h"
#include "UctlGraph.h"

#include <QAction>

using namespace reportwindowtest;

namespace {

struct Descriptor {
    double ci;   // dB, a multiple of 0.5
    std::uint8_t dl, ul;
};

// An AMR report: the descriptor count (bit 7: a configuration follows), the descriptor size,
// the descriptors, then the configuration (ACS, thresholds and hystereses in dB).
Bytes Amr(std::initializer_list<Descriptor> descriptors, std::optional<std::uint8_t> acs = std::nullopt,
          std::initializer_list<std::pair<double, double>> thresholds = {})
{
    Bytes c = {static_cast<std::uint8_t>(descriptors.size() | (acs ? 0x80 : 0)), 2};
    for (const Descriptor& d : descriptors)
        c.insert(c.end(), {static_cast<std::uint8_t>(d.ci * 2), static_cast<std::uint8_t>(d.dl << 4 | d.ul)});
    if (acs) {
        c.insert(c.end(), {static_cast<std::uint8_t>(3 + 2 * thresholds.size()), 0x00, *acs,
                           static_cast<std::uint8_t>(thresholds.size())});
        for (const auto& [t, h] : thresholds)
            c.insert(c.end(), {static_cast<std::uint8_t>(t * 2), static_cast<std::uint8_t>(h * 2)});
    }
    return c;
}

const QRgb kPurple = qRgb(128, 0, 128);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kTeal = qRgb(0, 192, 192);
const QRgb kCyan = qRgb(233, 255, 255);
const QRgb kGrey = qRgb(224, 224, 224);

class AmrWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmAMR", 1, 3), nullptr);
    }
    UctlGraph* chart(const char* name) { return form("FrmAMR")->findChild<UctlGraph*>(QString::fromLatin1(name)); }
    QRgb ci(int x, double v) { return chart("uCtlGraphSNR")->surface().pixel(x, chart("uCtlGraphSNR")->ValueToPixelLeft(v)); }
    QRgb codec(int x, double v)
    {
        return chart("UctlGraphCodec")->surface().pixel(x, chart("UctlGraphCodec")->ValueToPixelLeft(v));
    }
};

TEST_F(AmrWindow, DescriptorsDrawJoinedStepsAtTheRightEdge)
{
    report(1, 3, Amr({{20, 7, 7}, {12.5, 7, 7}}));
    EXPECT_EQ(ci(995, 20), kPurple);     // the first step, scrolled by 3
    EXPECT_EQ(ci(998, 12.5), kPurple);   // the second at the right edge
    EXPECT_EQ(ci(997, 16), kPurple);     // joined at x = 997
    EXPECT_EQ(codec(998, 7.1), kBlue);
    EXPECT_EQ(codec(998, 6.9), kRed);
    EXPECT_NE(ci(994, 16), kPurple);     // the first step of all has no join

    const QImage before = chart("uCtlGraphSNR")->surface();
    report(1, 3, Amr({}));
    EXPECT_EQ(chart("uCtlGraphSNR")->surface(), before);   // no descriptor, no scroll
}

TEST_F(AmrWindow, TheNewestConfigurationDrawsBandsAndActiveCodecMarksOnEveryStep)
{
    report(1, 3, Amr({{25, 2, 2}}, 0x95, {{10, 2}, {20, 1}}));
    report(1, 3, Amr({{25, 2, 2}}));   // no configuration: the last one still counts
    for (const double v : {10.0, 12.0, 20.0, 21.0})
        EXPECT_EQ(ci(998, v), kTeal) << v;
    EXPECT_EQ(ci(998, 11), kCyan);
    for (const double mode : {0.0, 4.0, 7.0})
        EXPECT_EQ(codec(998, mode), kGrey) << mode;
    for (const double mode : {1.0, 3.0, 5.0, 6.0})
        EXPECT_NE(codec(998, mode), kGrey) << mode;
}

TEST_F(AmrWindow, ClearForgetsThePreviousValuesAndFrozenViewsDrawNothing)
{
    report(1, 3, Amr({{20, 1, 1}}));
    form("FrmAMR")->findChild<QAction*>(QStringLiteral("Clear"))->trigger();
    report(1, 3, Amr({{12.5, 5, 5}}));
    EXPECT_EQ(ci(998, 12.5), kPurple);
    EXPECT_NE(ci(997, 16), kPurple);
    EXPECT_NE(ci(995, 20), kPurple);

    window->Freeze();
    const QImage before = chart("uCtlGraphSNR")->surface();
    report(1, 3, Amr({{30, 1, 1}}));
    EXPECT_EQ(chart("uCtlGraphSNR")->surface(), before);
    window->Unfreeze();
    report(1, 3, Amr({{30, 1, 1}}));
    EXPECT_EQ(ci(995, 12.5), kPurple);
    EXPECT_EQ(ci(997, 20), kPurple);   // joined to the last drawn step
}

} // namespace
