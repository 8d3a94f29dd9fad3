/*
 * Turns the block header reports of the connected phone's trace into coloured table rows. The
 * constructor builds the toolbar and the grid, takes the trace from the connector and subscribes
 * to its reports; without a connected phone the window stays empty. Each report goes through
 * oTrace2G5_RLCBlockHeaderChange, which inserts its headers at the top and selects the newest. A
 * double click carries the row's time over to the layer-message grid, which is looked up by name.
 * Showing and closing restore and save the layout, and closing may also change the trace
 * configuration.
 */
#include "FrmLM2G5RLCBlockHeaders.h"

#include "ClsLM2G5RLCBlockHeaders.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStdGrid.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "FrameLogPictures.h"
#include "LayerMessageWindowParts.h"
#include "NewestOnTop.h"
#include "OleColor.h"
#include "Twips.h"
#include "WindowFactories.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cOptionsMAnager.h"

#include <QAction>
#include <QCloseEvent>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>

namespace {
constexpr std::int32_t kFrmLM2G5RLCBlockHeadersLayerMessageType = 0;
// Serves both as a bit position in the trace configuration mask and as the subtype number given to
// ChangeConfig.
constexpr std::int32_t kBlockHeaderSubtype = 4;
const QString kEightBlanks = QStringLiteral("        ");
} // namespace

FrmLM2G5RLCBlockHeaders::FrmLM2G5RLCBlockHeaders(WindowHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName(QStringLiteral("FrmLM2G5RLCBlockHeaders"));
    setWindowTitle(QStringLiteral("RLC block headers"));
    LayerMessageWindowParts::SetFont(*this);
    // Qt holds back the resize event of a hidden widget until it is shown, so resizeEvent does not
    // run before the band and the grid exist.
    resize(Twips::toPixelsX(7185), Twips::toPixelsY(6540));

    // The band has to be made first: reBar_ gets its value here and is dereferenced below and on
    // every resize.
    tbr_ = LayerMessageWindowParts::AddToolbarBand(*this, reBar_);
    FrameLogPictures::AddToolbarPictures(Iml_);
    QAction* clear = tbr_->addAction(Iml_.Picture(QStringLiteral("Clear")), QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, &FrmLM2G5RLCBlockHeaders::CLear);
    LayerMessageWindowParts::AddDirectionPictures(ImlDirection_);

    grid_ = new QTableWidget(0, ColumnCount, this);
    LayerMessageWindowParts::SetGridLook(*grid_);
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Timestamp "), QStringLiteral("Header Type "), kEightBlanks, QStringLiteral("Content")});
    grid_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    LayerMessageWindowParts::SetMinimumSize(*this, *reBar_, *grid_, Twips::toPixelsY(390));

    ClsQuelmZeloConnector& connector = host_.Connector();
    options_ = connector.AppOptions();
    // Each column as wide as its longest text: the header type after its eight blanks and its
    // direction picture, the field text with its longest numbers (a 5-bit TFI, 11-bit BSNs).
    const QString samples[ColumnCount] = {
        options_ && options_->TSinMS() ? QStringLiteral("00:00:00'000 ") : QStringLiteral("TimeStamp "),
        kEightBlanks + QStringLiteral("UL MCS1, MCS2, MCS3, MCS4  "),
        QStringLiteral("TFI:99, BSN:2047, BSN2: 2047 "),
        QStringLiteral("WW WW WW WW WW WW WW"),
    };
    // Column 1 alone is flagged, because it is the one that holds the direction picture besides
    // its text.
    for (int c = 0; c < ColumnCount; ++c)
        grid_->setColumnWidth(c, LayerMessageWindowParts::CellWidth(*grid_, samples[c], c == 1));

    // The trace is looked up only here. The QPointer turns null when the trace object is
    // destroyed, so later uses test it again.
    if (ClsMobile* phone = connector.ConnectedZelo(); phone && phone->AId2G5())
        trace_ = phone->AId2G5()->Trace();
    if (trace_)
        connect(trace_, &c2G5TRC::RLCBlockHeaderChange, this,
                [this](const std::shared_ptr<ClsLM2G5RLCBlockHeaders>& report) {
                    if (report)
                        oTrace2G5_RLCBlockHeaderChange(*report);
                });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { GrdMess_DblClick(); });
}

// Every header is inserted at row 0, so the last one of a report ends on top: headers A, B, C give
// rows C, B, A.
void FrmLM2G5RLCBlockHeaders::oTrace2G5_RLCBlockHeaderChange(const ClsLM2G5RLCBlockHeaders& report)
{
    // A report that comes while the host is frozen is dropped, not kept for later.
    if (host_.Frozen())
        return;
    // Painting is held until the whole report is in; each way out below this line has to switch it
    // on again.
    grid_->setUpdatesEnabled(false);
    for (const RlcMacBlockHeader& header : report) {
        // The lambda is compiled once per header type, which lets FieldText pick at compile time
        // the fields that type has.
        std::visit(
            [this](const auto& h) {
                const QString cells[ColumnCount] = {h.TimeStamp(), kEightBlanks + h.BlocType(), FieldText(h), h.Content()};
                grid_->insertRow(0);
                const QColor colour = OleColor::toQColor(h.Color());
                for (int c = 0; c < ColumnCount; ++c) {
                    auto* item = new QTableWidgetItem(cells[c]);
                    item->setForeground(colour);
                    // The table takes ownership of the item, so nothing here deletes it.
                    grid_->setItem(0, c, item);
                }
                const QPixmap picture = ImlDirection_.Picture(h.Direction() + QStringLiteral("link"));
                if (!picture.isNull())
                    grid_->item(0, 1)->setIcon(QIcon(picture));
            },
            header);
    }
    // The newest header becomes the current row, selected whole; the view stays where it is.
    if (report.count() > 0) {
        // The count test above matters: with an empty report the grid may have no row 0, and the
        // user's current row should stay.
        const QModelIndex first = grid_->model()->index(0, 0);
        NewestOnTop::SetCurrent(*grid_, first);
        grid_->selectionModel()->select(QItemSelection(first, first.siblingAtColumn(ColumnCount - 1)),
                                        QItemSelectionModel::ClearAndSelect);
    }
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setUpdatesEnabled(true);
}

void FrmLM2G5RLCBlockHeaders::CLear()
{
    grid_->setRowCount(0);
    grid_->clearSelection();
}

// The mask drops bit 4 before the test: a configuration of 0x10 leaves 0 and ends here, while 0x12
// leaves 0x02 and goes on.
void FrmLM2G5RLCBlockHeaders::GrdMess_DblClick()
{
    // The layer-message window exists only while another subtype of trace type 0 is on.
    if (!trace_ || (trace_->Config(kFrmLM2G5RLCBlockHeadersLayerMessageType) & ~(1 << kBlockHeaderSubtype)) == 0)
        return;
    const int row = grid_->currentRow();
    if (row < 0 || !grid_->item(row, 0))
        return;
    // With no such window registered, target stays null and the double click does nothing.
    QWidget* lm = FormRegistry::global().find(QStringLiteral("FrmLM"));
    if (auto* target = lm ? lm->findChild<QTableView*>(QStringLiteral("GrdMess")) : nullptr)
        FctStd::GridFindRow(target, 0, grid_->item(row, 0)->text(), options_ && options_->TSinMS() ? 1 : 0);
}

void FrmLM2G5RLCBlockHeaders::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayerMessageWindowParts::Place(*this, *reBar_, *grid_, Twips::toPixelsY(390));
}

void FrmLM2G5RLCBlockHeaders::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (layoutRestored_)
        return;
    // The first show comes once the main window has placed the window in its MDI frame.
    layoutRestored_ = true;
    FctStd::RestoreFormLayout(this, true);
}

void FrmLM2G5RLCBlockHeaders::closeEvent(QCloseEvent* event)
{
    // A window closed before its first show has no restored layout, so its initial geometry is not
    // saved.
    if (layoutRestored_)
        FctStd::SaveFormLayout(this);
    // An unload asked for by the program leaves the subtype on; other ways of closing switch it
    // off, provided the trace still exists.
    if (FormRegistry::unloadMode(this) != UnloadMode::FormCode && trace_)
        trace_->ChangeConfig(kFrmLM2G5RLCBlockHeadersLayerMessageType, kBlockHeaderSubtype, false);
    event->accept();
}
