/*
 * Shows the connector's frame log as a table with the newest frame in row 0. Form_Load builds the
 * toolbar, subscribes to the log's Change signal and copies the frames already logged into rows;
 * from then on ObjLogger_Change adds a row or empties the grid, depending on the log's count.
 * AddLogRow turns a frame into cells, drops the oldest row over the limit and decides what stays
 * in view. Toolbar clicks and Ctrl+C work on this same grid and log. Scrolling counts in whole
 * rows, which the top-row methods rely on.
 */
#include "FrmMessageLog.h"

#include "ClipboardService.h"
#include "ClsLog.h"
#include "ClsQuelmZeloConnector.h"
#include "DefMessageType.h"
#include "FrameLogPictures.h"
#include "FrameLogRow.h"
#include "NewestOnTop.h"
#include "Twips.h"
#include "WindowFactories.h"
#include "cOptionsMAnager.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column widths in twips, column 0 (the icon) first.
constexpr int kColumnWidths[FrameLogRow::ColumnCount] = {360, 495, 1275, 2205, 2400, 1095, 855, 30000};
const char* const kHeaders[FrameLogRow::ColumnCount] = {"", "AId ", "Category", "Type", "Subtype", "Message",
                                                         "Timestamp", "Content"};
constexpr int kCategoryColumn = 2;
constexpr int kOutcomeColumn = 5;
constexpr std::int32_t kLastCategory = 7;   // the frame categories with a name
constexpr int kGridLeft = 15;
constexpr int kGridTop = 390;
constexpr int kIconRole = Qt::UserRole;

} // namespace

int FrmMessageLogGrid::TopRow() const
{
    // rowAt gives -1 when no row lies at the view's top edge; with rows present that is read as
    // row 0.
    return rowCount() == 0 ? -1 : std::max(0, rowAt(0));
}

void FrmMessageLogGrid::setTopRow(int row)
{
    // The scroll range follows the rows only at the next layout; bring it up to date first.
    executeDelayedItemsLayout();
    updateGeometries();
    // With per-item scrolling the bar's value is a row number. Values out of range are clamped, so
    // a row on the last page may end up below the top.
    verticalScrollBar()->setValue(row);
}

FrmMessageLog::FrmMessageLog(WindowHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName(QStringLiteral("FrmMessageLog"));
    setWindowTitle(QStringLiteral("Message log"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    resize(Twips::toPixelsX(7500), Twips::toPixelsY(5250));

    reBar_ = new QWidget(this);
    reBar_->setObjectName(QStringLiteral("cReBar"));
    tbr_ = new QToolBar(reBar_);
    tbr_->setObjectName(QStringLiteral("cTbr"));
    tbr_->setProperty("band", QStringLiteral("Tbr"));
    tbr_->setIconSize(QSize(16, 16));
    auto* band = new QVBoxLayout(reBar_);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(tbr_);

    grid_ = new FrmMessageLogGrid(0, FrameLogRow::ColumnCount, this);
    grid_->setObjectName(QStringLiteral("GrdMess"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->setIconSize(QSize(16, 16));
    grid_->installEventFilter(this);
    installEventFilter(this);
    // A hidden widget's resize event waits until it is about to be shown, so the first layout is
    // done by hand.
    Form_Resize();

    Form_Load();
}

void FrmMessageLog::Form_Load()
{
    FrameLogPictures::AddToolbarPictures(Iml_);
    Iml_.Add(QStringLiteral("ScrollOff"), Iml_.Overlay(QStringLiteral("Scroll"), QStringLiteral("Deactivate")));
    FrameLogPictures::AddRowPictures(Imllog_);
    const auto button = [this](const QString& key, bool toggle) {
        QAction* action = tbr_->addAction(Iml_.Picture(key), key);
        action->setObjectName(key);
        action->setToolTip(key);
        action->setData(key);
        action->setCheckable(toggle);
        connect(action, &QAction::triggered, this, [this, key] { cTbr_ButtonClick(key); });
        return action;
    };
    button(QStringLiteral("Clear"), false);
    tbr_->addSeparator();
    button(QStringLiteral("Copy"), false);
    tbr_->addSeparator();
    button(QStringLiteral("Scroll"), true);

    ObjLogger_ = &host_.Connector().logger();
    connect(ObjLogger_.data(), &ClsLog::Change, this, &FrmMessageLog::ObjLogger_Change);

    grid_->setUpdatesEnabled(false);
    QStringList headers;
    for (int c = 0; c < FrameLogRow::ColumnCount; ++c) {
        headers << QString::fromLatin1(kHeaders[c]);
        grid_->setColumnWidth(c, Twips::toPixelsX(kColumnWidths[c]));
    }
    // The category column holds every category's name whole.
    for (std::int32_t category = 0; category <= kLastCategory; ++category)
        fitColumn(kCategoryColumn, DefMessageType::CategoryText(category, true));
    grid_->setHorizontalHeaderLabels(headers);
    setHighLight(false);
    // Needs the Scroll button and its pictures in place, since it sets the icon and the checked
    // state.
    setScroll(true);
    // Each frame goes in at row 0, so walking the log forward leaves its last frame on top.
    for (const FrameRef& frame : *ObjLogger_)
        AddLogRow(*frame);
    grid_->setUpdatesEnabled(true);
}

// Columns grow and never shrink here. With a focus margin of 2 the extra is 2 * (2 + 1) + 1 = 7
// pixels, so an 80-pixel text widens a 73-pixel column to 87.
void FrmMessageLog::fitColumn(int column, const QString& text)
{
    // The text, the cell's margins beside it and the grid line.
    const int margins = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 1;
    const int width = grid_->fontMetrics().horizontalAdvance(text) + margins;
    if (width > grid_->columnWidth(column))
        grid_->setColumnWidth(column, width);
}

void FrmMessageLog::setScroll(bool on)
{
    scroll_ = on;
    setButtonImage(QStringLiteral("Scroll"), on ? QStringLiteral("ScrollOn") : QStringLiteral("ScrollOff"));
    // setChecked emits no triggered signal, so this does not run cTbr_ButtonClick again.
    if (QAction* action = tbr_->findChild<QAction*>(QStringLiteral("Scroll")))
        action->setChecked(on);
}

void FrmMessageLog::setButtonImage(const QString& key, const QString& image)
{
    if (QAction* action = tbr_->findChild<QAction*>(key)) {
        action->setIcon(Iml_.Picture(image));
        action->setData(image);
    }
}

QString FrmMessageLog::ButtonImage(const QString& key) const
{
    const QAction* action = tbr_->findChild<QAction*>(key);
    return action ? action->data().toString() : QString();
}

QString FrmMessageLog::RowIcon(int row) const
{
    const QTableWidgetItem* item = grid_->item(row, 0);
    return item ? item->data(kIconRole).toString() : QString();
}

void FrmMessageLog::setHighLight(bool shown)
{
    highlight_ = shown;
    grid_->setSelectionMode(shown ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
}

bool FrmMessageLog::tsInMs() const
{
    const cOptionsMAnager* options = host_.Connector().AppOptions();
    return options && options->TSinMS();
}

// Puts the frame in row 0, which pushes the others down by one. With scrolling off and more rows
// than fit, the top row therefore moves by one as well: a frame that was at row 5 stays in place
// as row 6.
void FrmMessageLog::AddLogRow(const ClsFrame& frame)
{
    const FrameLogRow row = FrameLogRow::FromFrame(frame, tsInMs());
    // Form_Load has already turned updates off; restoring the saved state keeps the grid frozen
    // until its loop ends, instead of repainting per row.
    const bool redraw = grid_->updatesEnabled();
    grid_->setUpdatesEnabled(false);

    // Inserting above the others moves the current cell and the selection down with their
    // frames.
    grid_->insertRow(0);
    for (int c = 0; c < FrameLogRow::ColumnCount; ++c) {
        auto* item = new QTableWidgetItem(row.columns[c]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(0, c, item);
    }
    grid_->item(0, 0)->setIcon(Imllog_.Picture(row.icon));
    // The outcome column widens to show each result text whole.
    fitColumn(kOutcomeColumn, row.columns[kOutcomeColumn]);
    grid_->item(0, 0)->setData(kIconRole, row.icon);
    // One row in, at most one out: at the default limit the 10001st row pushes out the last one,
    // which is the oldest.
    if (grid_->rowCount() > maxRows_)
        grid_->removeRow(grid_->rowCount() - 1);
    if (grid_->rowCount() == 1)
        setHighLight(true);

    // The newest row in view, or the rows in view kept once they no longer all show.
    if (scroll_ || NewestOnTop::RowsFit(*grid_, grid_->rowCount(), grid_->verticalHeader()->defaultSectionSize()))
        grid_->setTopRow(0);
    else
        NewestOnTop::MoveTopRowDown(*grid_, 1);
    grid_->setUpdatesEnabled(redraw);
}

void FrmMessageLog::ObjLogger_Change()
{
    if (!ObjLogger_)
        return;
    if (ObjLogger_->count() > 0) {
        // Item counts from 1, so count() names the newest frame. The signal carries no details: a
        // Change with frames present is taken as one addition, a Change with none as a cleared
        // log.
        AddLogRow(*ObjLogger_->Item(ObjLogger_->count()));
        setHighLight(true);
    } else {
        grid_->setRowCount(0);
        setHighLight(false);
    }
}

void FrmMessageLog::cTbr_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear")) {
        // The rows are not touched here; they go when ObjLogger_Change finds the log empty.
        if (ObjLogger_)
            ObjLogger_->Reset();
    } else if (key == QLatin1String("Copy")) {
        CopySelectionToClipboard();
    } else if (key == QLatin1String("Scroll")) {
        setScroll(!scroll_);
    }
}

void FrmMessageLog::CopySelectionToClipboard()
{
    // The rows from the current one to the end of the selection, whichever comes first.
    int first = grid_->currentRow();
    int last = first;
    // Gaps are filled: with current row 4 and rows 7 to 9 selected, rows 4 to 9 are copied.
    // Without a current row, first starts at -1 and takes the top of the first range.
    for (const QTableWidgetSelectionRange& range : grid_->selectedRanges()) {
        first = first < 0 ? range.topRow() : std::min(first, range.topRow());
        last = std::max(last, range.bottomRow());
    }
    if (first < 0)
        return;   // no row: the clipboard keeps what it holds
    QStringList lines;
    for (int r = first; r <= last && r < grid_->rowCount(); ++r)
        lines << grid_->item(r, FrameLogRow::ContentColumn)->text();
    clipboard().Clear();
    clipboard().SetText(lines.join(QStringLiteral("\r\n")));
}

bool FrmMessageLog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
        || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            // The window takes Ctrl+C before its grid, which would copy a single cell.
            if (event->type() == QEvent::KeyRelease)
                CopySelectionToClipboard();
            event->accept();
            // An accepted ShortcutOverride makes Qt deliver the keys as a normal key press instead
            // of a shortcut. Returning false lets that event pass, while press and release stop
            // here.
            return event->type() != QEvent::ShortcutOverride;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmMessageLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!isMinimized())
        Form_Resize();
}

// At 15 twips to the pixel the margin is 1 and the band 26, so a 500 by 350 window gives a 498 by
// 324 grid. A width or height that would be zero or less leaves the grid's current one.
void FrmMessageLog::Form_Resize()
{
    const int left = Twips::toPixelsX(kGridLeft);
    const int top = Twips::toPixelsY(kGridTop);
    // The toolbar band takes the strip above the grid.
    reBar_->setGeometry(0, 0, this->width(), top);
    const int height = this->height() - top;
    const int width = this->width() - 2 * left;
    grid_->setGeometry(left, top, width > 0 ? width : grid_->width(), height > 0 ? height : grid_->height());
}
