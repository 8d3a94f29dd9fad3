/*
 * Fills a sheet of text and check boxes from the newest idle layer-1 report for one chosen cell.
 * The chosen cell and the report sit in one static store: a new choice or an arriving report is
 * written there first, and ShowKept then copies the store to the boxes. A burst of idle reports
 * costs one fill through the event loop, while a report of another format closes the window at
 * once. The flag closing_ keeps later reports and queued fills away from a window on its way out.
 */
#include "FrmRL2G5L1Cell.h"

#include "Cls2G5L1.h"
#include "FormRegistry.h"
#include "FrmRL2G5Layer1Report.h"
#include "L1Values.h"
#include "ReportFields.h"
#include "UctlLine.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace {

// RefreshCell looks this name up in the form registry to learn whether the registered window is
// this one.
constexpr const char* kForm = "FrmRL2G5L1Cell";

// The chosen cell and the last idle report, kept across closes.
struct Kept {
    // Holding the shared pointer keeps the report alive for the raw pointers ShowKept takes from
    // it.
    std::shared_ptr<Cls2G5L1> report;
    std::int32_t cell = 0;
};
Kept& kept()
{
    static Kept k;
    return k;
}

using C = Cls2G5L1IdleCell;
// The fields both kinds of cell fill, in the order they are filled.
const struct {
    // ShowKept finds the box by this object name, so each name here must also stand in
    // kFrmRL2G5L1CellRows; otherwise the lookup gives null.
    const char* box;
    QString (C::*member)() const;
} kCommonFields[] = {
    {"TxtBCCH", &C::BCCH},           {"TxtBSIC", &C::BSIC},
    {"TxtRxLev", &C::Rxlevel},       {"TxtCellID", &C::CellID},
    {"TxtLAC", &C::LAC},             {"TxtPlmn", &C::PLMN},
    {"TxtC1", &C::C1},               {"TxtC2", &C::C2},
    {"TxtC31", &C::C31},             {"TxtC32", &C::C32},
    {"TxtRM", &C::RM},               {"TxtTX", &C::Tx},
    {"TxtReselHyst", &C::CellReselHyst}, {"TxtReselOffset", &C::CellReselOffset},
    {"TxtPenaltyTime", &C::PenaltyTime}, {"TxtTmpOffset", &C::TempOffset},
    {"TxtRAColor", &C::RAColor},     {"TxtGPRS", &C::GprsIndicator},
};

// The form's rows: left label and box, right label and box (empty when none).
const struct {
    const char* leftLabel;
    const char* leftBox;
    const char* rightLabel;
    const char* rightBox;
} kFrmRL2G5L1CellRows[] = {
    {"BCCH . . .", "TxtBCCH", "BSIC . . . . .", "TxtBSIC"},
    {"Rx Lev . . .", "TxtRxLev", "Cell barred", "TxtCellBarred"},
    {"Cell ID . . .", "TxtCellID", "LAC . . . . .", "TxtLAC"},
    {"PLMN . . . . .", "TxtPlmn", nullptr, nullptr},
    {"C1 . . . . . .", "TxtC1", "C31 . . . . .", "TxtC31"},
    {"C2 . . . . . .", "TxtC2", "C32 . . . . .", "TxtC32"},
    {"RM . . . . .", "TxtRM", "TX . . . . . .", "TxtTX"},
    {"Resel hyst", "TxtReselHyst", "Resel Off.", "TxtReselOffset"},
    {"Pnlty Time", "TxtPenaltyTime", "Tmp offset", "TxtTmpOffset"},
    {"FN . . . . . .", "TxtFN", "QBO . . . . .", "TxtQBO"},
    {"GPRS . . .", "TxtGPRS", "RA color . .", "TxtRAColor"},
    {"NCO . . . .", "TxtNCO", nullptr, nullptr},
    {"MSC . . . .", "TxtMSCRelease", "SGSN . . . .", "TxtSGSNRelease"},
};
// Etched lines go after these rows (0-based).
constexpr int kLinesAfter[] = {3, 8, 9, 12};

// The check boxes, in the order the report handler sets them.
const struct {
    // The constructor fills checks_ in this order and ShowKept walks both side by side, so table
    // and array need the same four entries in the same order.
    const char* name;
    const char* caption;
    QString (Cls2G5L1IdleServing::*member)() const;
    int row, column;
} kChecks[] = {
    {"ChkDTM", "DTM . . . . . . . . . . .", &Cls2G5L1IdleServing::DTM, 1, 0},
    {"ChkPckPSI", "Pck PSI status . . .", &Cls2G5L1IdleServing::PacketPSIStatus, 0, 1},
    {"ChkPSI", "PSI status . . . . . . .", &Cls2G5L1IdleServing::PSIStatus, 0, 0},
    {"ChkPFC", "PFC . . . . . . . . . . .", &Cls2G5L1IdleServing::PFC, 1, 1},
};

} // namespace

FrmRL2G5L1Cell::FrmRL2G5L1Cell(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {kForm, "RL - Cell information", 7, 0, CloseRule::None, FrozenTest::None}, parent)
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Grid rows run ahead of table rows by one for each line already placed. Table row 3 sits on
    // grid row 3, its line takes grid row 4, and table row 4 lands on grid row 5; after four lines
    // the flags come to grid row 17.
    for (std::size_t r = 0; r < std::size(kFrmRL2G5L1CellRows); ++r) {
        ReportFields::AddRow(grid, row, QString::fromLatin1(kFrmRL2G5L1CellRows[r].leftLabel), QString::fromLatin1(kFrmRL2G5L1CellRows[r].leftBox));
        if (kFrmRL2G5L1CellRows[r].rightBox)
            ReportFields::AddRow(grid, row, QString::fromLatin1(kFrmRL2G5L1CellRows[r].rightLabel), QString::fromLatin1(kFrmRL2G5L1CellRows[r].rightBox),
                                 Qt::AlignLeft, false, 2);
        ++row;
        if (std::find(std::begin(kLinesAfter), std::end(kLinesAfter), static_cast<int>(r)) != std::end(kLinesAfter))
            grid->addWidget(ReportFields::Line(this, QStringLiteral("Line%1").arg(r)), row++, 0, 1, 4);
    }
    // The boxes show the flags; the user cannot change them.
    auto* flags = new QWidget(this);
    flags->setObjectName(QStringLiteral("PicFlags"));
    auto* flagGrid = new QGridLayout(flags);
    flagGrid->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < checks_.size(); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kChecks[i].caption), flags);
        box->setObjectName(QString::fromLatin1(kChecks[i].name));
        // Blocking the mouse and the focus, instead of disabling the box, leaves the enabled state
        // free for ShowKept, which greys the flags for a neighbour.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        flagGrid->addWidget(box, kChecks[i].row, kChecks[i].column);
        checks_[i] = box;
    }
    grid->addWidget(flags, row, 0, 1, 4);

    cboCell_ = new QComboBox(this);
    cboCell_->setObjectName(QStringLiteral("CboCell"));
    // The position in the list is the cell number: "Serving" is 0 and "Neighbor #3" is 3. The list
    // is filled before the connect, so the automatic selection of the first item does not run
    // CboCell_Click.
    cboCell_->addItem(QStringLiteral("Serving"));
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n)
        cboCell_->addItem(QStringLiteral("Neighbor #%1").arg(n));
    cboCell_->hide();
    connect(cboCell_, &QComboBox::currentIndexChanged, this, [this] { CboCell_Click(); });

    if (c2G5TRC* trace = oTrace2G5())
        connect(trace, &c2G5TRC::RL2G5Layer1ReportChange, this, &FrmRL2G5L1Cell::OnReport);
    // A combo box signals only a change of index. The fresh list stands at 0, so a kept cell 2
    // reaches CboCell_Click through the signal, while a kept cell 0 needs the direct call.
    if (cboCell_->currentIndex() != kept().cell)
        cboCell_->setCurrentIndex(kept().cell);
    else
        CboCell_Click();
}

void FrmRL2G5L1Cell::ForgetKept()
{
    kept() = Kept{};
}

std::int32_t FrmRL2G5L1Cell::SelectedCell() const
{
    return kept().cell;
}

void FrmRL2G5L1Cell::setSelectedCell(std::int32_t cell)
{
    // A number outside the list is ignored and the former choice stays.
    if (cell < 0 || cell > Cls2G5L1::kNeighbourCount)
        return;
    kept().cell = cell;
    if (cboCell_->currentIndex() != cell)
        cboCell_->setCurrentIndex(cell);
    else
        CboCell_Click();
}

void FrmRL2G5L1Cell::CLear()
{
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setText(L1Values::Stars());
}

void FrmRL2G5L1Cell::CboCell_Click()
{
    kept().cell = cboCell_->currentIndex();
    // The two kinds of cell fill different boxes: TxtQBO, TxtFN and TxtCellBarred come from a
    // neighbour, TxtNCO and the two release boxes from the serving cell. Without this reset,
    // values of the former kind would stay beside the new ones.
    CLear();
    setWindowTitle(kept().cell == 0 ? QStringLiteral(" Cell information : Serving")
                                    : QStringLiteral(" Cell information : N #%1").arg(kept().cell));
    ShowKept();
}

void FrmRL2G5L1Cell::RefreshCell(const std::shared_ptr<Cls2G5L1>& report)
{
    if (!report || closing_)
        return;
    if (report->ReportFormat() != 0) {
        // The phone left idle mode: the window closes and forgets the report.
        kept().report.reset();
        // Set before the unload, so that a report or queued fill arriving during the close returns
        // early.
        closing_ = true;
        FormRegistry& forms = FormRegistry::global();
        // The registered instance goes through the registry, which would otherwise still list it;
        // an instance not registered under this name closes itself.
        if (forms.find(QString::fromLatin1(kForm)) == this)
            forms.unload(QString::fromLatin1(kForm));
        else
            close();
        return;
    }
    kept().report = report;
    ShowKept();
}

void FrmRL2G5L1Cell::OnReport(const std::shared_ptr<Cls2G5L1>& report)
{
    if (!report || closing_)
        return;
    // A change of format is acted on now, not queued behind a fill.
    if (report->ReportFormat() != 0) {
        RefreshCell(report);
        return;
    }
    // A burst of idle reports shows the newest once.
    kept().report = report;
    if (fillScheduled_)
        return;
    fillScheduled_ = true;
    // The lambda reads the store when it runs, not the report of this call: five idle reports
    // before the event loop turns give one fill, showing the fifth. With this window as context
    // object, Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        fillScheduled_ = false;
        if (!closing_)
            ShowKept();
    }, Qt::QueuedConnection);
}

void FrmRL2G5L1Cell::ShowKept()
{
    const Cls2G5L1* report = kept().report.get();
    if (!report)
        return;
    const std::int32_t selected = kept().cell;
    const auto box = [this](const char* name) { return findChild<QLineEdit*>(QString::fromLatin1(name)); };
    const Cls2G5L1IdleCell* cell = nullptr;
    if (selected >= 1) {
        const auto* neighbour = report->NeighbourAs<Cls2G5L1IdleNeighbour>(selected);
        if (neighbour) {
            box("TxtQBO")->setText(neighbour->QBO());
            box("TxtFN")->setText(neighbour->FN());
        }
        // The flags are read from the serving cell alone, so for a neighbour they are unticked and
        // greyed, even when the report lacks that neighbour.
        for (QCheckBox* check : checks_) {
            check->setChecked(false);
            check->setEnabled(false);
        }
        if (neighbour)
            box("TxtCellBarred")->setText(neighbour->CellBarredState());
        cell = neighbour;
    } else {
        const auto* serving = report->ServingAs<Cls2G5L1IdleServing>();
        if (serving) {
            box("TxtNCO")->setText(serving->NCO());
            box("TxtSGSNRelease")->setText(serving->SGSNRelease());
            box("TxtMSCRelease")->setText(serving->MSCRelease());
            std::size_t i = 0;
            for (const auto& flag : kChecks) {
                QCheckBox* check = checks_[i++];
                check->setEnabled(true);
                // Only the exact text "Yes" ticks the box; other text unticks it.
                check->setChecked((serving->*flag.member)() == QLatin1String("Yes"));
            }
        }
        cell = serving;
    }
    if (!cell)
        return;
    // The getters belong to the base class, so one loop serves both kinds of cell.
    for (const auto& field : kCommonFields)
        box(field.box)->setText((cell->*field.member)());
}

void FrmRL2G5L1Cell::closeEvent(QCloseEvent* event)
{
    closing_ = true;
    ReportWindow::closeEvent(event);
    // The cast gives null when the layer-1 window is not loaded. Otherwise its highlight over the
    // chosen cell's button must go together with this window.
    if (auto* layer1 = qobject_cast<FrmRL2G5Layer1Report*>(
            FormRegistry::global().find(QStringLiteral("FrmRL2G5Layer1Report"))))
        layer1->HideSelection();
}
