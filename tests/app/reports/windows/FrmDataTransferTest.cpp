// The data transfer window against the simulated phone: the columns follow the QoS bitmap,
// the RLC and LLC reports fill their cells with the maximum rule, every RLC report is kept and
// hands its counters on, frozen or not, and the display settings come from the registry.
#include "ReportWindowFixture.h"

#include "Cls2G5QOSRLC.h"
#include "FrmDataTransfer.h"
#include "LocaleGuard.h"
#include "MDI.h"
#include "Twips.h"
#include "UctlCheckBox.h"
#include "UctlGraph.h"
#include "UctlSplitter.h"

#include <QTabBar>
#include <QToolButton>
#include <QTableWidget>

using namespace reportwindowtest;

namespace {

void U32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Link {
    std::uint8_t validity;   // 1 rate, 2 throughput, 4 transmitted, 8 retransmitted, 16 total, 32 error
    std::uint32_t bytesPerSecond;
    std::uint32_t transmitted, retransmitted, total, error;
};

constexpr std::uint8_t kAll = 0x3F;

// An RLC report: the uplink block (18 bytes), the downlink block (22 bytes), the BLER byte.
Bytes Rlc(const Link& up, const Link& down)
{
    Bytes c = {18};
    for (const Link* l : {&up, &down}) {
        if (l == &down)
            c.push_back(22);
        c.push_back(l->validity);
        c.push_back(7);
        U32(c, l->bytesPerSecond);
        U32(c, l->transmitted);
        U32(c, l->retransmitted);
        U32(c, l->total);
        if (l == &down)
            U32(c, l->error);
    }
    c.push_back(0x80);
    return c;
}

// An LLC report: uplink and downlink records of 10 bytes, each after its length.
Bytes Llc(std::uint8_t validity, std::uint32_t upRate, std::uint32_t downRate)
{
    Bytes c;
    for (const std::uint32_t rate : {upRate, downRate}) {
        c.push_back(10);
        c.push_back(validity);
        c.push_back(4);
        U32(c, rate);
        U32(c, 1000);
    }
    return c;
}

class DataTransferWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmDataTransfer", 1, 0), nullptr);
    }
    FrmDataTransfer& dt() { return *static_cast<FrmDataTransfer*>(form("FrmDataTransfer")); }
    QTableWidget* grid(const char* name) { return dt().findChild<QTableWidget*>(QString::fromLatin1(name)); }
    std::vector<std::string> data() { return rows("FrmDataTransfer", "GrdData"); }
    std::vector<int> dataWidths()
    {
        std::vector<int> out;
        for (int c = 0; c < 4; ++c)
            out.push_back(grid("GrdData")->columnWidth(c) > 0 ? 1 : 0);
        return out;
    }
    void config(std::int32_t type, std::int32_t bitmap)
    {
        emit trace().ConfigChange(type, bitmap);
        settle();
    }
};

TEST_F(DataTransferWindow, TheDataColumnsFollowTheQoSBitmap)
{
    EXPECT_EQ(dataWidths(), (std::vector<int>{1, 1, 0, 0}));   // the bitmap in force at load
    const struct {
        std::int32_t type, bitmap;
        std::vector<int> shown;
    } cases[] = {
        {1, 2, {0, 0, 1, 1}}, {1, 3, {1, 1, 1, 1}}, {7, 0, {1, 1, 1, 1}}, {1, 1, {1, 1, 0, 0}},
    };
    // (Bitmap 0 unloads the window: the main window sees the same announcement.)
    for (const auto& c : cases) {
        config(c.type, c.bitmap);
        EXPECT_EQ(dataWidths(), c.shown) << c.type << "/" << c.bitmap;
    }
    EXPECT_GT(grid("GrdColHeader")->columnWidth(0), 0);   // the labels stay
}

TEST_F(DataTransferWindow, RlcAndLlcReportsFillTheirCellsWithTheMaximumRule)
{
    const Link up = {kAll, 1280, 100, 10, 400, 0};
    const Link down = {kAll, 2560, 200, 20, 800, 40};
    report(1, 0, Rlc(up, down));
    // The first report's rates run against counters of 0.
    EXPECT_EQ(data()[0].substr(0, 10), "10.0|20.0|");
    EXPECT_EQ(data()[1].substr(0, 10), "10.0|20.0|");
    EXPECT_EQ(data()[2].substr(0, 6), "10|10|");
    EXPECT_EQ(data()[3].substr(0, 8), "100|200|");
    EXPECT_EQ(data()[4], "|5||");

    // Throughput not reported, and downlink blocks not reported: the maxima and the uplink
    // total keep their texts, the downlink total shows "***".
    report(1, 0, Rlc({kAll & ~2 & ~4, 0, 0, 0, 0, 0}, {kAll & ~4, 1280, 0, 30, 900, 50}));
    EXPECT_EQ(data()[0].substr(0, 9), "***|10.0|");
    EXPECT_EQ(data()[1].substr(0, 10), "10.0|20.0|");
    EXPECT_EQ(data()[3].substr(0, 8), "100|***|");
    EXPECT_EQ(data()[4], "|10||");   // 10 errors in 100 blocks since the last report

    report(1, 1, Llc(0x07, 640, 1280));
    EXPECT_EQ(data()[0], "***|10.0|5.0|10.0");
    EXPECT_EQ(data()[1], "10.0|20.0|5.0|10.0");
    report(1, 1, Llc(0x07, 320, 2560));
    EXPECT_EQ(data()[1], "10.0|20.0|5.0|20.0");
}

// What a user in a locale that groups digits reads for throughputs of 2049 kbit/s and more:
// the current and the maximum throughput of both reports with the locale's decimal mark and
// no grouping mark.
TEST_F(DataTransferWindow, ThroughputsShowWithoutDigitGrouping)
{
    config(1, 3);
    std::uint32_t kbits = 2049;
    for (const auto& [locale, mark] : testsupport::groupingLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const testsupport::LocaleGuard guard(locale);
        const std::uint32_t bytesPerSecond = kbits * 128;
        report(1, 0, Rlc({2, bytesPerSecond, 0, 0, 0, 0}, {2, bytesPerSecond, 0, 0, 0, 0}));
        report(1, 1, Llc(0x02, bytesPerSecond, bytesPerSecond));
        const std::string text = std::to_string(kbits) + mark + "0";
        const std::string row = text + "|" + text + "|" + text + "|" + text;
        EXPECT_EQ(data()[0], row);
        EXPECT_EQ(data()[1], row);   // each throughput is higher than the one before
        ++kbits;
    }
}

TEST_F(DataTransferWindow, RlcReportsAreKeptAndCountedWhileFrozenLlcReportsAreDropped)
{
    window->Freeze();
    report(1, 0, Rlc({kAll, 1280, 100, 10, 400, 0}, {kAll, 2560, 200, 20, 800, 40}));
    report(1, 1, Llc(0x07, 640, 1280));
    EXPECT_EQ(dt().History().size(), 1u);
    EXPECT_EQ(data()[0], "|||");
    window->Unfreeze();
    report(1, 0, Rlc({kAll, 1280, 150, 20, 500, 0}, {kAll, 2560, 300, 40, 1000, 60}));
    // The frozen report's counters were handed on: 20 more retransmitted in 100 more blocks.
    EXPECT_EQ(data()[2].substr(0, 6), "20|20|");
    EXPECT_EQ(data()[4], "|10||");
    ASSERT_EQ(dt().History().size(), 2u);
}

TEST_F(DataTransferWindow, TheHistoryKeepsTheNewest500Reports)
{
    for (std::size_t i = 0; i <= FrmDataTransfer::MaxHistory; ++i)
        report(1, 0, Rlc({kAll, static_cast<std::uint32_t>(i * 128), 0, 0, 0, 0}, {kAll, 0, 0, 0, 0, 0}));
    ASSERT_EQ(dt().History().size(), FrmDataTransfer::MaxHistory);
    // Report i carries i kb/s: the first one left, the second is now the oldest.
    EXPECT_EQ(dt().History().front()->UpLink().DataThroughput(), "1.0");
    EXPECT_EQ(dt().History().back()->UpLink().DataThroughput(), "500.0");
}

TEST_F(DataTransferWindow, AUserCloseSwitchesBothSubtypesOffInOneCommandAndSavesTheSettings)
{
    trace().Activate(1, 0x0B);
    runFor(100);
    ASSERT_EQ(trace().Config(1), 0x0B);
    dt().findChild<QTabBar*>(QStringLiteral("Tbs"))->setCurrentIndex(1);
    frameOf("FrmDataTransfer")->close();
    runFor(100);
    EXPECT_EQ(phone->engine().traceConfiguration(2, 1), 0x08u);
    EXPECT_EQ(stored(QStringLiteral("DisplayMode"), QStringLiteral("FrmDataTransfer")), "Graph");
    EXPECT_EQ(stored(QStringLiteral("propDL"), QStringLiteral("FrmDataTransfer")), "50");
}

TEST_F(DataTransferWindow, TheSplitterDividesTheChartPageAndAZeroHeightPageKeepsTheDivision)
{
    dt().findChild<QTabBar*>(QStringLiteral("Tbs"))->setCurrentIndex(1);
    settle();
    auto* page = dt().findChild<QWidget*>(QStringLiteral("PicGraph"));
    auto* splitter = dt().findChild<UctlSplitter*>(QStringLiteral("UctlSplitterVertical"));
    auto* dl = dt().findChild<UctlGraph*>(QStringLiteral("UctlGraphDL"));
    auto* ul = dt().findChild<UctlGraph*>(QStringLiteral("UctlGraphUL"));
    ASSERT_GT(page->height(), splitter->height());
    const int usable = Twips::toTwipsY(page->height() - splitter->height());
    emit splitter->NewTop(usable * 30 / 100 + 1);
    EXPECT_EQ(dt().PropDL(), 30);
    EXPECT_EQ(dl->height(), (page->height() - splitter->height()) * 30 / 100);
    EXPECT_EQ(ul->y(), splitter->y() + splitter->height());
    emit splitter->DblClick();
    EXPECT_EQ(dt().PropDL(), 50);

    page->resize(page->width(), splitter->height());
    emit splitter->NewTop(100);
    EXPECT_EQ(dt().PropDL(), 50);
}

TEST_F(DataTransferWindow, UntickingDownlinkGivesTheUplinkChartTheWholePage)
{
    for (int i = 0; i < 3; ++i)
        report(1, 0, Rlc({kAll, 1280, 100, 10, 400, 0}, {kAll, 2560, 200, 20, 800, 40}));
    dt().findChild<QTabBar*>(QStringLiteral("Tbs"))->setCurrentIndex(1);
    settle();
    auto* page = dt().findChild<QWidget*>(QStringLiteral("PicGraph"));
    auto* dl = dt().findChild<UctlGraph*>(QStringLiteral("UctlGraphDL"));
    auto* ul = dt().findChild<UctlGraph*>(QStringLiteral("UctlGraphUL"));
    auto* chkDL = dt().findChild<UctlCheckBox*>(QStringLiteral("uChkDL"));
    chkDL->setChecked(false);
    emit chkDL->Click();
    EXPECT_FALSE(dl->isVisibleTo(page));
    EXPECT_FALSE(dt().findChild<UctlSplitter*>(QStringLiteral("UctlSplitterVertical"))->isVisibleTo(page));
    EXPECT_EQ(ul->y(), dl->y());
    EXPECT_EQ(ul->height(), page->height());

    // Closing the legend raises its button and widens the charts to 15 twips from the edge.
    const int narrow = ul->width();
    dt().findChild<QToolButton*>(QStringLiteral("SNBCloseToolbox"))->click();
    EXPECT_FALSE(dt().findChild<QAction*>(QStringLiteral("Legend"))->isChecked());
    EXPECT_GT(ul->width(), narrow);
    EXPECT_EQ(ul->x() + ul->width(), page->width() - Twips::toPixelsX(15));
}

TEST_F(DataTransferWindow, EachRlcReportDrawsOneStepAtTheRightEdgeAndAnUnreportedValueLeavesAGap)
{
    report(1, 0, Rlc({kAll, 1280, 100, 10, 400, 0}, {kAll, 2560, 200, 20, 800, 40}));
    auto* dl = dt().findChild<UctlGraph*>(QStringLiteral("UctlGraphDL"));
    const int row = dl->ValueToPixelLeft(20.0);
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(dl->surface().pixel(998, row), blue);
    report(1, 0, Rlc({kAll, 1280, 100, 10, 400, 0}, {kAll & ~2, 0, 200, 20, 800, 40}));
    const QImage after = dl->surface();
    EXPECT_EQ(after.pixel(995, row), blue);   // the first step, scrolled by 3
    EXPECT_NE(after.pixel(998, row), blue);   // the gap
    EXPECT_NE(after.pixel(997, dl->ValueToPixelLeft(10.0)), blue);   // no join to it
}

class DataTransferSettings : public ReportWindowFixture {};

TEST_F(DataTransferSettings, StoredSettingsOutsideTheirRangeReadAsTheDefaults)
{
    const struct {
        const char* mode;
        std::int32_t prop;
        bool graph;
        int propDL;
    } cases[] = {{"Graph", 150, true, 50}, {"Chart", -1, false, 50}, {"Data", 30, false, 30}};
    for (const auto& c : cases) {
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(QStringLiteral("FrmDataTransfer")),
                                   QStringLiteral("DisplayMode"), QString::fromLatin1(c.mode), 1);
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(QStringLiteral("FrmDataTransfer")),
                                   QStringLiteral("propDL"), c.prop, 4);
        auto* w = static_cast<FrmDataTransfer*>(open("FrmDataTransfer", 1, 0));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("PicGraph"))->isVisibleTo(w), c.graph) << c.mode;
        EXPECT_EQ(w->PropDL(), c.propDL) << c.prop;
        trace().ChangeConfig(1, 0, false);
        runFor(100);
        phone->engine().setTraceConfiguration(2, 1, 0);
        emit trace().ConfigChange(1, 0);
        settle();
        ASSERT_EQ(form("FrmDataTransfer"), nullptr);
    }
}

} // namespace
