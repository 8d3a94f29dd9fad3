// The layer-1 window draws what arrives at the next pass of the event loop: every report is
// in the history at once, the graph changes only at the pass, a burst of the drive's reports
// and markers drawn in one pass gives the picture they give one pass each (in every graph
// mode), and a redraw before the pass draws each of them once.
#include "ReportWindowFixture.h"

#include "Cls2G5L1.h"
#include "ClsMArker.h"
#include "ClsMobile.h"
#include "FrmRL2G5Layer1Report.h"
#include "UctlGraph.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"

#include <QComboBox>
#include <QTabBar>

#include <set>
#include <variant>
#include <vector>

namespace layer1_graph_pass_test {

using Entry = FrmRL2G5Layer1Report::Entry;

class Layer1GraphPass : public reportwindowtest::ReportWindowFixture {
protected:
    void ConfigurePhone(vorn::PhoneConfig& config) override { config.driveMarkerPeriodMs = 4000; }

    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmRL2G5Layer1Report", 7, 0), nullptr);
        l1 = qobject_cast<FrmRL2G5Layer1Report*>(form("FrmRL2G5Layer1Report"));
        l1->findChild<QTabBar*>(QStringLiteral("TbsL1"))->setCurrentIndex(1);
        settle();
        graph = l1->findChild<UctlGraph*>(QStringLiteral("uGrphL1"));
        storage = connector->ConnectedZelo()->AId2G5()->Storage();
    }

    void showMode(int mode)
    {
        l1->findChild<QComboBox*>(QStringLiteral("CboAffGraphMode"))->setCurrentIndex(mode - 1);
        settle();
    }

    // The reports and markers of `ms` of the phone's drive, in the order they came.
    std::vector<Entry> drive(std::int64_t ms)
    {
        std::vector<Entry> entries;
        QObject context;
        QObject::connect(&trace(), &c2G5TRC::RL2G5Layer1ReportChange, &context,
                         [&](const std::shared_ptr<Cls2G5L1>& r) { entries.emplace_back(r); });
        QObject::connect(storage, &c2G5Storage::MarkerReached, &context,
                         [&](const std::shared_ptr<ClsMArker>& m) { entries.emplace_back(m); });
        phone->engine().setTraceConfiguration(2, 7, 1);
        runFor(ms);
        phone->engine().setTraceConfiguration(2, 7, 0);
        settle();
        return entries;
    }

    // `entries` announced as the trace and storage services announce them, with no pass of
    // the event loop in between.
    void announce(const std::vector<Entry>& entries)
    {
        for (const Entry& e : entries) {
            if (const auto* r = std::get_if<std::shared_ptr<Cls2G5L1>>(&e))
                emit trace().RL2G5Layer1ReportChange(*r);
            else
                emit storage->MarkerReached(std::get<std::shared_ptr<ClsMArker>>(e));
        }
    }

    QImage oneByOne(const std::vector<Entry>& entries)
    {
        l1->CLear();
        for (const Entry& e : entries) {
            announce({e});
            settle();
        }
        return graph->surface();
    }

    FrmRL2G5Layer1Report* l1 = nullptr;
    UctlGraph* graph = nullptr;
    c2G5Storage* storage = nullptr;
};

TEST_F(Layer1GraphPass, ABurstDrawsAtThePassWhatItsEntriesDrawOnePassEach)
{
    // A minute and a half: idle, a call and the packet phase, with the phone's markers.
    const std::vector<Entry> entries = drive(90000);
    std::set<std::int32_t> formats;
    int markers = 0;
    for (const Entry& e : entries) {
        if (const auto* r = std::get_if<std::shared_ptr<Cls2G5L1>>(&e))
            formats.insert((*r)->ReportFormat());
        else
            ++markers;
    }
    ASSERT_EQ(formats, (std::set<std::int32_t>{0, 1, 2}));
    ASSERT_GT(markers, 5);

    for (const int mode : {1, 2, 3}) {
        showMode(mode);
        const QImage expected = oneByOne(entries);
        l1->CLear();
        const QImage empty = graph->surface();
        announce(entries);
        EXPECT_EQ(l1->ReportHistory().size(), entries.size()) << mode;
        EXPECT_EQ(graph->surface(), empty) << mode;   // nothing drawn before the pass
        settle();
        EXPECT_EQ(graph->surface(), expected) << mode;
        EXPECT_NE(expected, empty) << mode;
    }
}

TEST_F(Layer1GraphPass, ARedrawBeforeThePassDrawsEachEntryOnce)
{
    const std::vector<Entry> entries = drive(20000);
    ASSERT_FALSE(entries.empty());
    showMode(1);
    l1->CLear();
    announce(entries);
    l1->RedrawGraph(false);   // draws the history whole, the entries waiting for the pass with it
    settle();
    const QImage afterPass = graph->surface();
    l1->RedrawGraph(false);
    EXPECT_EQ(graph->surface(), afterPass);
}

} // namespace layer1_graph_pass_test
