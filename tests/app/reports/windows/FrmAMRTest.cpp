// The AMR window against the simulated phone and a replayed trace: each frame descriptor
// advances both charts by one step, joined to the previous one until "Clear", over the
// thresholds and the active codec set of the newest configuration, whether reports come one
// by one or many at once. Checked on the charts' drawing surfaces.
#include "ReportWindowFixture.h"

#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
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

TEST_F(AmrWindow, ReportsArrivingTogetherEachDrawTheirStepJoinedToTheOneBefore)
{
    burst(1, 3, {{0x01, 0x02, 0x28, 0x77}, {0x01, 0x02, 0x19, 0x32}});   // 20 dB, 7/7; 12.5 dB, 3/2
    EXPECT_EQ(ci(995, 20), kPurple);
    EXPECT_EQ(ci(998, 12.5), kPurple);
    EXPECT_EQ(ci(997, 16), kPurple);
    EXPECT_EQ(codec(995, 7.1), kBlue);
    EXPECT_EQ(codec(998, 3.1), kBlue);
    EXPECT_EQ(codec(997, 2.5), kRed);   // the uplink join
    EXPECT_EQ(codec(998, 1.9), kRed);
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

// A recorded trace of AMR reports replayed at "Max" with the window open.
class AmrReplay : public mainwindowtest::MainWindowFixture {
protected:
    static constexpr int kReports = 60;
    static constexpr int kPerReport = 2;
    // The C/I of descriptor k of the file: neighbours always differ.
    static double CoverI(int k) { return 2 + (k % 20) * 1.5; }
};

TEST_F(AmrReplay, DrawsOneStepPerDescriptorOfTheFile)
{
    std::vector<linktest::TimedFrame> frames;
    for (int r = 0; r < kReports; ++r) {
        Bytes content = {0, 0, 0, 0};
        const Bytes amr = Amr({{CoverI(kPerReport * r), 1, 1}, {CoverI(kPerReport * r + 1), 2, 2}});
        content.insert(content.end(), amr.begin(), amr.end());
        frames.push_back({r * 5, linktest::frame(2, 1, 3, 3, content)});
    }
    RegisterReportWindows(windows);
    MDI& mdi = start();
    dialogs.answerFileDialog(writeTrace(QStringLiteral("amr.zf2"), frames));
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    mdi.ShowTraceWindows(1, 0x08);
    auto* chart = FormRegistry::global().find(QStringLiteral("FrmAMR"))->findChild<UctlGraph*>(QStringLiteral("uCtlGraphSNR"));
    ASSERT_NE(chart, nullptr);

    bool ended = false;
    QObject::connect(&connector->Replay(), &ClsReplay::ReplayStop, &context, [&] { ended = true; });
    connector->Replay().setSpeed(vorn::ReplayControl::MaxSpeed);
    connector->Replay().Play();
    for (int ms = 0; !ended && ms < 10000; ++ms)
        runFor(1);
    ASSERT_TRUE(ended);
    const int steps = kReports * kPerReport;
    for (int k = 0; k < steps; ++k) {
        const int x = 998 - 3 * (steps - 1 - k);
        EXPECT_EQ(chart->surface().pixel(x, chart->ValueToPixelLeft(CoverI(k))), kPurple) << "descriptor " << k;
    }
    EXPECT_NE(chart->surface().pixel(998 - 3 * steps, chart->ValueToPixelLeft(CoverI(0))), kPurple) << "no step before";
}

} // namespace
