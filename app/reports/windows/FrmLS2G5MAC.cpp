/*
 * Shows a MAC report as grouped text boxes, a channel list and a table of BEP values by timeslot.
 * Two static tables describe the boxes: the constructor walks them to create and place the edits,
 * and the report handler walks the resulting lists to refill them through the accessor stored with
 * each entry. The channel list and the BEP table vary in length, so the handler empties and
 * rebuilds their rows on each report.
 */
#include "FrmLS2G5MAC.h"

#include "Cls2G5MAC.h"
#include "ReportFields.h"
#include "ReportGrid.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace ReportFields;

namespace {

// The boxes in the order a report fills them (general, allocation, radio, PDTCH), with the
// group each stands in (none: beside the PDTCH frame) and the member each shows.
using MacText = QString (*)(const Cls2G5MAC&);
// The accessor is a plain function pointer, so the lambdas in the tables must not capture. The
// label is decoded as UTF-8, the group and box names as Latin-1.
struct MacBox {
    const char* group;
    const char* label;
    const char* box;
    MacText text;
};

// Order within a group sets the row, so an entry put in the middle moves the later ones of its
// group down. The four PDTCH entries fill rows 0 to 3 and the channel list is fixed at row 4, so a
// fifth would land on it.
const MacBox kFields[] = {
    {"General", "NCO . . . . . . . . .", "TxtNCO", [](const Cls2G5MAC& r) { return r.NCO(); }},
    {"General", "PC Meas Chan . . . . .", "TxtPCMeasChan", [](const Cls2G5MAC& r) { return r.PCMeasChannel(); }},
    {"General", "Split PG Cycle . .", "TxtSplitPGCycle",
     [](const Cls2G5MAC& r) { return QString::number(r.SPLIT_PG_CYCLE()); }},
    {"General", "Access Burst Type", "TxtAccessBurstType", [](const Cls2G5MAC& r) { return r.AccessBurstType(); }},
    {"General", "Ctrl ACK Type", "TxtCtrlAckType", [](const Cls2G5MAC& r) { return r.CtrlAckType(); }},
    {"General", "Priority Access THR", "TxtPriorityAccessTHR",
     [](const Cls2G5MAC& r) { return r.priorityAccessThreshold(); }},
    {nullptr, "Allocation type . . . . . .", "TxtAllocationType", [](const Cls2G5MAC& r) { return r.AllocationType(); }},
    {"Radio", "C Value (dBm)", "TxtC_VALUE", [](const Cls2G5MAC& r) { return r.C_VALUE(); }},
    {"Radio", "RX QUAL  . . . . . . . .", "TxtRXQual", [](const Cls2G5MAC& r) { return r.RxQUAL(); }},
    {"Radio", "Output pwr (dBm)", "TxtMSoutputPower", [](const Cls2G5MAC& r) { return r.OutputPower(); }},
    {"Radio", "Sign VAR(dB\u00B2)", "TxtSignVAR", [](const Cls2G5MAC& r) { return r.SIGN_VAR(); }},
    {"Radio", "Timing advance . . . .", "TxtTimingAdvance", [](const Cls2G5MAC& r) { return r.PDTCH().TA(); }},
    {"PDTCH Frequencies", "Hopping . . . . . . .", "TxtPdtchHopping",
     [](const Cls2G5MAC& r) { return r.PDTCH().HoppingType().toString(); }},
    {"PDTCH Frequencies", "Hsn . .", "TxtPdtchHsn", [](const Cls2G5MAC& r) { return r.PDTCH().HSN(); }},
    {"PDTCH Frequencies", "Maio . ", "TxtPdtchMaio", [](const Cls2G5MAC& r) { return r.PDTCH().MAIO(); }},
    {"PDTCH Frequencies", "Tsc . .", "TxtPdtchTsc", [](const Cls2G5MAC& r) { return r.PDTCH().TSC(); }},
};

// Six entries, two to a row, fill rows 0 to 2 of the EDGE grid; the BEP table is fixed at row 3,
// so a seventh would collide with it.
const MacBox kEdge[] = {
    {"EDGE features", "Window size DL", "TxtWinSizeDl",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().DownlinkWindowSize(); }},
    {"EDGE features", "Window size UL", "TxtWinSizeUL",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().UplinkWindowSize(); }},
    {"EDGE features", "CV BEP 8PSK", "TxtCvBep8PSK",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().GlobalBEP().CV_BEP_8PSK(); }},
    {"EDGE features", "CV BEP GMSK", "TxtCvBepGMSK",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().GlobalBEP().CV_BEP_GMSK(); }},
    {"EDGE features", "MEAN BEP 8PSK", "TxtMeanBEP8PSK",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().GlobalBEP().MEAN_BEP_8PSK(); }},
    {"EDGE features", "MEAN BEP GSMSK", "TxtMeanBepGMSK",
     [](const Cls2G5MAC& r) { return r.EDGEFeature().GlobalBEP().MEAN_BEP_GMSK(); }},
};

// Ties an edit to its table entry. The entry is held by pointer, which stays valid because the
// tables have static storage.
struct Placed {
    const MacBox* box;
    QLineEdit* edit;
};

} // namespace

FrmLS2G5MAC::FrmLS2G5MAC(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLS2G5MAC", "LS - MAC", 2, 1, CloseRule::AnyButProgram}, parent)
{
    auto* top = new QGridLayout(this);
    std::map<QString, QGridLayout*> groups;
    // Registers the grid under its caption, which must match the group text in the tables exactly:
    // looking up an unknown name in the map would insert and return a null grid.
    const auto groupGrid = [&](const char* caption, int row, int column, int rowSpan = 1, int columnSpan = 1) {
        QGroupBox* g = Group(this, QString::fromLatin1(caption));
        auto* grid = new QGridLayout(g);
        top->addWidget(g, row, column, rowSpan, columnSpan);
        groups[QString::fromLatin1(caption)] = grid;
        return grid;
    };
    groupGrid("General", 0, 0);
    groupGrid("Radio", 0, 1);
    QGridLayout* pdtch = groupGrid("PDTCH Frequencies", 1, 0, 2);
    auto* allocation = new QGridLayout;
    top->addLayout(allocation, 1, 1);
    QGridLayout* edge = groupGrid("EDGE features", 3, 0, 1, 2);
    // Entries without a group are looked up under a null QString, which leads them to this bare
    // layout beside the PDTCH frame.
    groups[QString()] = allocation;

    // Shared ownership keeps the lists alive for the report handler after the constructor has
    // returned.
    auto boxes = std::make_shared<std::vector<Placed>>();
    auto edgeBoxes = std::make_shared<std::vector<Placed>>();
    const auto place = [&](const MacBox& b, std::vector<Placed>& into) {
        QGridLayout* grid = groups[b.group ? QString::fromLatin1(b.group) : QString()];
        // The number of boxes of this group already in the list is the next free slot. Only the
        // list being filled is counted, so a group must not be split between the two tables.
        const int count = static_cast<int>(std::count_if(into.begin(), into.end(), [&](const Placed& p) {
            return (p.box->group ? QString::fromLatin1(p.box->group) : QString()) ==
                   (b.group ? QString::fromLatin1(b.group) : QString());
        }));
        // The EDGE grid holds two label and box pairs per row, hence the column step of 2. The
        // fourth EDGE box has count 3 and goes to row 1, column 2; elsewhere the count is the row.
        const bool twoColumns = grid == edge;
        const int row = twoColumns ? count / 2 : count;
        const int column = twoColumns ? (count % 2) * 2 : 0;
        into.push_back({&b, AddRow(grid, row, QString::fromUtf8(b.label), QString::fromLatin1(b.box), Qt::AlignHCenter,
                                   false, column)});
    };
    for (const MacBox& b : kFields)
        place(b, *boxes);
    for (const Placed& p : *boxes)
        Widen(p.edit, QStringLiteral("PDTCH"));
    for (const MacBox& b : kEdge)
        place(b, *edgeBoxes);

    pdtch->addWidget(Label(this, QStringLiteral("Channel")), 4, 0);
    channels_ = ReportGrid::Make(this, QStringLiteral("GRdChannel"), 1, {500});
    pdtch->addWidget(channels_, 4, 1);

    bep_ = ReportGrid::Make(this, QStringLiteral("GrdBEP"), 5);
    // These two caption rows are ordinary table rows, and the handler relies on there being
    // exactly two. Their column order must match the values it adds for a timeslot.
    ReportGrid::AddRow(bep_, {QStringLiteral("TS "), QStringLiteral(" CV BEP "), QStringLiteral(" CV BEP"),
                              QStringLiteral("MEAN BEP"), QStringLiteral("MEAN BEP")}, 0, true);
    ReportGrid::AddRow(bep_, {QStringLiteral("TS"), QStringLiteral("GMSK"), QStringLiteral("8PSK"), QStringLiteral("GMSK"),
                              QStringLiteral("8PSK")}, 0, true);
    ReportGrid::MergeEqual(bep_, 0, 0, 2);
    bep_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Room for the two caption rows and three timeslots, taking the first row's height for all of
    // them.
    bep_->setMinimumHeight(bep_->rowHeight(0) * 5);
    edge->addWidget(bep_, 3, 0, 1, 4);

    UsableSize::ScrollWhenSmaller(this);

    follow<Cls2G5MAC>(&c2G5TRC::LS2G5MACChange, [this, boxes, edgeBoxes](const Cls2G5MAC& r) {
        for (const Placed& p : *boxes)
            p.edit->setText(p.box->text(r));
        // Updates are held back while the list is rebuilt, so that the half-filled state is not
        // painted.
        channels_->setUpdatesEnabled(false);
        ReportGrid::Truncate(channels_, 0);
        for (const std::int32_t arfcn : r.PDTCH().ARFCN())
            ReportGrid::AddRow(channels_, {QString::number(arfcn)}, 200);
        channels_->setUpdatesEnabled(true);
        for (const Placed& p : *edgeBoxes)
            p.edit->setText(p.box->text(r));
        bep_->setUpdatesEnabled(false);
        // Keeps the two caption rows and drops the timeslots of the previous report.
        ReportGrid::Truncate(bep_, 2);
        // Covers the eight timeslots of a TDMA frame and skips blocks that are not valid, so a
        // table row does not give the timeslot number. With only 2 and 5 valid, they stand in rows
        // 2 and 3, and the first column tells them apart.
        for (int ts = 0; ts < 8; ++ts) {
            const ClsLS2G5MACBepBlock& block = r.EDGEFeature().BEP(ts);
            if (block.Valid())
                ReportGrid::AddRow(bep_, {QString::number(ts), block.CV_BEP_GMSK(), block.CV_BEP_8PSK(),
                                          block.MEAN_BEP_GMSK(), block.MEAN_BEP_8PSK()});
        }
        bep_->setUpdatesEnabled(true);
    });
}
