/*
 * Runs the layer-message window, which lists trace messages and storage markers with the newest on
 * top. An arriving entry first waits in the model; a queued call of showNewRows then announces all
 * that has gathered and adjusts the content width, cursor, scroll position and decoder button. The
 * window keeps its own selection in cur_ and selEnd_, with x as the row and y as the column.
 * applySelection writes it to the grid and readSelection takes it back, while applying_ stops the
 * first from triggering the second. Code that works with row numbers calls showNewRows beforehand,
 * so that waiting entries are already counted.
 */
#include "FrmLM.h"

#include "ClipboardService.h"
#include "ClsLM.h"
#include "ClsMArker.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogPlacement.h"
#include "FctStdGrid.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "FrameLogPictures.h"
#include "FrmLMDecoder.h"
#include "FrmLMFilter.h"
#include "FrmLMSearch.h"
#include "LayerMessageWindowParts.h"
#include "NewestOnTop.h"
#include "OleColor.h"
#include "Twips.h"
#include "UsableSize.h"
#include "WindowFactories.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cOptionsMAnager.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QScopedValueRollback>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace {

constexpr std::int32_t kLayerMessageType = 0;
constexpr std::int32_t kBlockHeaderBit = 16;   // subtype 4: the block-header window's
constexpr int kRowHeight = LayerMessageWindowParts::kRowHeight;
const QString kFourSpaces = QStringLiteral("    ");
// The column whose cells show the direction picture before the message type.
constexpr int kMessageTypeColumn = 2;
constexpr int kContentColumn = 4;

// Three octets give "00 00 00" and two closing blanks, which leave some room at the right edge of
// the column. The count must be at least 1.
QString ContentSample(int octets)
{
    return QStringLiteral("00 ").repeated(octets - 1) + QStringLiteral("00  ");
}

// A square picture with a letter, for the toolbar images the frame-log set lacks.
QPixmap Letter(const QColor& colour, const QString& mark)
{
    QPixmap picture(16, 16);
    // A new pixmap has undefined content, so without this the corners outside the rounded square
    // could show anything.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, mark);
    return picture;
}

// Subtype 7 is accepted even when the selection spans several rows; subtypes 0, 1, 2 and 5 need a
// selection within one row. Other subtypes are never accepted.
bool Decodable(std::int32_t subtype, bool oneRow)
{
    return subtype == 7 || (oneRow && (subtype == 0 || subtype == 1 || subtype == 2 || subtype == 5));
}

} // namespace

// The order of the steps matters: pictures are stored before the toolbar asks for them, the
// settings are fetched before the time sample is chosen, and the widths are measured before Update
// applies them. Settings, phone, trace and storage may each be missing, and each is tested before
// use.
FrmLM::FrmLM(WindowHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName(QStringLiteral("FrmLM"));
    setWindowTitle(QStringLiteral("Layer message"));
    LayerMessageWindowParts::SetFont(*this);
    resize(Twips::toPixelsX(9000), Twips::toPixelsY(6000));

    tbr_ = LayerMessageWindowParts::AddToolbarBand(*this, reBar_);

    grid_ = new UniformRowTableView(this);
    LayerMessageWindowParts::SetGridLook(*grid_);
    // Rows as tall as a table's header would make them for this font.
    grid_->setUniformRowHeight(std::max(kRowHeight, grid_->verticalHeader()->minimumSectionSize()));
    grid_->setModel(&model_);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->setShowGrid(true);
    installEventFilter(this);
    grid_->installEventFilter(this);

    // Load: pictures, toolbar, column widths, settings and services.
    FrameLogPictures::AddToolbarPictures(Iml_);
    Iml_.Add(QStringLiteral("Decoder"), Letter(QColor(0, 90, 200), QStringLiteral("D")));
    Iml_.Add(QStringLiteral("Search"), Letter(QColor(0, 130, 60), QStringLiteral("?")));
    Iml_.Add(QStringLiteral("GotoTop"), Letter(QColor(90, 90, 90), QStringLiteral("^")));
    Iml_.Add(QStringLiteral("Filter"), Letter(QColor(200, 40, 40), QStringLiteral("H")));
    Iml_.Add(QStringLiteral("ScrollOff"), Iml_.Overlay(QStringLiteral("Scroll"), QStringLiteral("Deactivate")));
    LayerMessageWindowParts::AddDirectionPictures(ImlDirection_);
    ImlDirection_.Add(QStringLiteral("MarkerNum"), Letter(QColor(0, 150, 150), QStringLiteral("#")));
    ImlDirection_.Add(QStringLiteral("MarkerVoc"), Letter(QColor(180, 150, 0), QStringLiteral("V")));
    model_.setPictures([this](const QString& key) { return ImlDirection_.Picture(key); });

    // The key serves as caption, object name, tool tip and click argument in one. button() and
    // cTbr_ButtonClick compare against the same text, so a renamed key must change in all these
    // places.
    const auto add = [this](const QString& key, const QString& image, bool check) {
        QAction* action = tbr_->addAction(Iml_.Picture(image), key);
        action->setObjectName(key);
        action->setToolTip(key);
        action->setCheckable(check);
        connect(action, &QAction::triggered, this, [this, key] { cTbr_ButtonClick(key); });
    };
    add(QStringLiteral("Clear"), QStringLiteral("Clear"), false);
    add(QStringLiteral("Copy"), QStringLiteral("Copy"), false);
    tbr_->addSeparator();
    add(QStringLiteral("Decoder"), QStringLiteral("Decoder"), false);
    button(QStringLiteral("Decoder"))->setEnabled(false);
    tbr_->addSeparator();
    add(QStringLiteral("Search"), QStringLiteral("Search"), false);
    add(QStringLiteral("Scroll"), QStringLiteral("ScrollOn"), true);
    add(QStringLiteral("GotoTop"), QStringLiteral("GotoTop"), false);
    add(QStringLiteral("Filter"), QStringLiteral("Filter"), false);
    LayerMessageWindowParts::SetMinimumSize(*this, *reBar_, *grid_);

    ClsQuelmZeloConnector& connector = host_.Connector();
    options_ = connector.AppOptions();
    const QString samples[LayerMessageModel::ColumnCount] = {
        options_ && options_->TSinMS() ? QStringLiteral("00:00:00'000 ") : QStringLiteral("TimeStamp "),
        QStringLiteral("SDCCH-SABM "),
        // The longest message type, with the longest mark a forced message carries.
        kFourSpaces + QStringLiteral("PACKET SYSTEM INFORMATION TYPE 3TER (Suppressed) "),
        QStringLiteral("1024 "),
        ContentSample(kSampleOctets),
    };
    // These widths are kept apart from the grid so that a hidden column gets its width back when
    // it is shown again. The content width is only a start, since fitContent raises it for longer
    // messages.
    for (int c = 0; c < LayerMessageModel::ColumnCount; ++c)
        naturalWidth_[c] = LayerMessageWindowParts::CellWidth(*grid_, samples[c], c == kMessageTypeColumn);
    // A message is read by its name: the window stays as wide as the columns up to it.
    UsableSize::SetReadUpTo(grid_, kMessageTypeColumn);
    Update();

    filter_.setBackcolor(OleColor::Rgb(255, 0, 0));
    filter_.setForeColor(OleColor::Rgb(255, 255, 255));

    if (options_)
        connect(options_, &cOptionsMAnager::Updated, this, &FrmLM::Update);
    if (ClsMobile* phone = connector.ConnectedZelo(); phone && phone->AId2G5()) {
        trace_ = phone->AId2G5()->Trace();
        storage_ = phone->AId2G5()->Storage();
    }
    if (trace_)
        connect(trace_, &c2G5TRC::LayerMessageChange, this, [this](const std::shared_ptr<ClsLM>& message) {
            if (message)
                oTrace2G5_LayerMessageChange(*message);
        });
    if (storage_)
        connect(storage_, &c2G5Storage::MarkerReached, this, [this](const std::shared_ptr<ClsMArker>& marker) {
            if (marker)
                oStorage_MarkerReached(*marker);
        });

    // setModel gives the grid a new selection model, so this connection has to come after it.
    // readSelection runs first because ActivateDecoder judges the row in cur_.
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        readSelection();
        ActivateDecoder();
    });
    connect(grid_, &QTableView::doubleClicked, this, [this] { GrdMess_DblClick(); });
    // With the cursor on row 4, lStart becomes 5. The first click also creates the search window,
    // because Search() builds it on demand.
    connect(grid_, &QTableView::clicked, this, [this] { Search()->lStart = cur_.x() + 1; });
}

// Both windows are created with the host window and not with this one, so they are deleted here
// explicitly.
FrmLM::~FrmLM()
{
    delete search_;
    delete filterDialog_;
}

FrmLMFilter* FrmLM::FilterDialog() const
{
    return filterDialog_;
}

// Created on first use, so callers can rely on a non-null result, whether they come from the
// toolbar, a key or a click.
FrmLMSearch* FrmLM::Search()
{
    if (!search_)
        search_ = new FrmLMSearch(*this, host_.HostWindow());
    return search_;
}

// Finds the action by the object name given in the constructor. An unknown key gives null, which
// the callers do not test for, so they may pass only keys added there.
QAction* FrmLM::button(const QString& key) const
{
    return tbr_->findChild<QAction*>(key);
}

// Messages arriving while the host is frozen are dropped, not kept for later. The text colour is
// red for a modified message, otherwise the settings' colour for its subtype, or black without
// settings; a match with the highlight rule replaces both colours. The very first entry places the
// cursor, later ones move it down by one each.
void FrmLM::oTrace2G5_LayerMessageChange(const ClsLM& LayerMess)
{
    if (host_.Frozen())
        return;
    std::uint32_t fore = LayerMess.Modification() != 0 ? OleColor::Rgb(255, 0, 0)
                         : options_                    ? static_cast<std::uint32_t>(options_->LMColor(LayerMess.SubType()))
                                                       : OleColor::Rgb(0, 0, 0);
    std::uint32_t back = LayerMessageModel::NoColour;
    if (!filter_.Expression().isEmpty() && filter_.Matches(LayerMess.MessageType())) {
        fore = filter_.ForeColor();
        back = filter_.Backcolor();
    }
    model_.AddMessage(LayerMess, fore, back);
    // The cursor moves once the rows are shown: until then a click picks a row of the grid as
    // it is, and the cursor moves on from there.
    if (model_.rowCount() + model_.Waiting() == 1)
        firstMessageWaiting_ = true;
    else
        ++cursorWaiting_;
    rowAdded();
    // Setting this after rowAdded is early enough, because showNewRows is only queued there and
    // runs from the event loop.
    waitingMessage_ = true;
}

// A marker row carries its type, number and time in the message-type column. Types 0 and 1 have a
// picture and a background colour of their own; any other type gets neither.
void FrmLM::oStorage_MarkerReached(const ClsMArker& TheMarker)
{
    // Three leading blanks, not four: CopySelection takes four as the sign of a message row and
    // would put a direction in front of the marker.
    const QString text = QStringLiteral("   ") + TheMarker.sMarkerType() + QStringLiteral(" ID#") + QString::number(TheMarker.ID())
                         + QLatin1Char(' ') + TheMarker.sTime();
    QString picture;
    std::uint32_t back = LayerMessageModel::NoColour;
    if (TheMarker.MarkerType() == 0) {
        picture = QStringLiteral("MarkerNum");
        back = OleColor::Rgb(204, 255, 255);
    } else if (TheMarker.MarkerType() == 1) {
        picture = QStringLiteral("MarkerVoc");
        back = OleColor::Rgb(255, 255, 153);
    }
    model_.AddMarker(QString::number(TheMarker.TimeStamp()), text, picture, back);
    // With "Scroll" on the cursor keeps its row numbers, which then hold the next newer
    // entries. With it off the rows in view stay where they are, and so does the cursor: it
    // moves down with its message, which the user may have picked to decode.
    if (!autoScroll_ && model_.rowCount() + model_.Waiting() > 1)
        ++cursorWaiting_;
    rowAdded();
}

// Must run after the model has taken the entry, because the row count here includes it.
void FrmLM::rowAdded()
{
    // The view keeps its top row number. Without auto-scroll, once the rows no longer all show,
    // the top row moves down with every row that goes in, a marker's too, so that the rows in
    // view stay the same entries.
    const int rows = model_.rowCount() + model_.Waiting();
    // Three entries arriving in a full grid leave the counter at 3, and showNewRows then moves the
    // top row once by three rows instead of three times by one.
    if (!autoScroll_ && !NewestOnTop::RowsFit(*grid_, rows, grid_->uniformRowHeight()))
        ++scrollWaiting_;
    scheduleShow();
}

// A burst of entries leads to one queued call, since further requests return until showNewRows
// clears the flag. With this object as the context, Qt discards the call if the window is
// destroyed first.
void FrmLM::scheduleShow()
{
    if (showPosted_)
        return;
    showPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { showNewRows(); }, Qt::QueuedConnection);
}

// Runs from the queue or directly from code that needs current row numbers. After a direct call
// the queued one may still arrive; it finds nothing waiting and returns.
void FrmLM::showNewRows()
{
    // Cleared before the work starts, so that an entry arriving while the rows go in can queue a
    // further call.
    showPosted_ = false;
    // The selection changes while the rows go in, and its handlers come back here.
    if (model_.Waiting() == 0 || showing_)
        return;
    const QScopedValueRollback<bool> showing(showing_, true);
    const int added = model_.Waiting();
    {
        // The grid moves its own cursor with the rows; the window's cursor follows below.
        const QScopedValueRollback<bool> applying(applying_, true);
        // With applying_ set, readSelection returns at once. Otherwise cur_ would take over the
        // row the grid has already moved to, and cursorWaiting_ would then shift it a second time.
        model_.Announce();
    }
    fitContent(added);
    // Selects the message from its type column to the last column. The shift below still applies:
    // if three messages arrive together first, cursorWaiting_ is 2 and the cursor ends on row 2,
    // where the oldest of them stands.
    if (std::exchange(firstMessageWaiting_, false)) {
        highlight_ = true;
        cur_ = {0, kMessageTypeColumn};
        selEnd_ = {0, LayerMessageModel::ColumnCount - 1};
    }
    // The cursor stays on the same messages (see the marker's rule above).
    cur_.rx() += cursorWaiting_;
    selEnd_.rx() += cursorWaiting_;
    cursorWaiting_ = 0;
    applySelection();
    // The rows must already be in the grid, as the top row cannot move down past rows the view
    // does not yet know.
    if (scrollWaiting_ > 0)
        NewestOnTop::MoveTopRowDown(*grid_, std::exchange(scrollWaiting_, 0));
    // ActivateDecoder calls showNewRows again, which returns at once here because showing_ is
    // still set.
    if (std::exchange(waitingMessage_, false))
        ActivateDecoder();
}

// New rows stand at the top, so rows 0 to added - 1 are the ones to measure. The column only ever
// grows here: a message with fewer octets than the widest so far changes nothing.
void FrmLM::fitContent(int added)
{
    int octets = contentOctets_;
    for (int row = 0; row < added; ++row)
        octets = std::max(octets, model_.contentOctets(row));
    if (octets == contentOctets_)
        return;
    contentOctets_ = octets;
    naturalWidth_[kContentColumn] = LayerMessageWindowParts::CellWidth(*grid_, ContentSample(octets), false);
    // For a hidden column the new width is only remembered; Update applies it when the column is
    // shown again.
    if (!grid_->isColumnHidden(kContentColumn))
        grid_->setColumnWidth(kContentColumn, naturalWidth_[kContentColumn]);
}

// The waiting counters are reset together with the model. Left standing, they would shift the
// cursor and the view for entries that are gone as soon as the next one arrives. A queued
// showNewRows may still be under way and then finds nothing to do.
void FrmLM::CLear()
{
    model_.Clear();
    scrollWaiting_ = 0;
    cursorWaiting_ = 0;
    firstMessageWaiting_ = false;
    waitingMessage_ = false;
    highlight_ = false;
    cur_ = selEnd_ = {0, 0};
    applySelection();
}

// The subtype is the low byte of the row data and bit 256 is the direction, so 0x107 is an uplink
// row of subtype 7. Without a row under the cursor the button keeps its state.
void FrmLM::ActivateDecoder()
{
    showNewRows();
    if (model_.rowCount() == 0 || cur_.x() >= model_.rowCount())
        return;
    const std::int32_t subtype = model_.rowData(cur_.x()) & 0xFF;
    button(QStringLiteral("Decoder"))->setEnabled(Decodable(subtype, selEnd_.x() == cur_.x()));
}

void FrmLM::Decode()
{
    // The button may stay enabled after a clear: there is then no row to hand over.
    showNewRows();
    if (model_.rowCount() == 0 || cur_.x() >= model_.rowCount())
        return;
    // The row is copied before the decoder window is shown, so entries that arrive meanwhile
    // cannot change what is decoded.
    const LayerMessageModel::Row row = model_.at(cur_.x());
    auto* decoder = qobject_cast<FrmLMDecoder*>(FormRegistry::global().show(QStringLiteral("FrmLMDecoder")));
    if (!decoder)
        return;
    // The direction argument runs opposite to the row's bit: 0 for an uplink message, 1 for a
    // downlink one. Trimming removes the four blanks that stand before the message name in the
    // grid.
    decoder->ShowDecodedLayerMessage(row.cells[4], (row.data & 256) ? 0 : 1, static_cast<std::uint8_t>(row.data & 0xFF),
                                     row.cells[2].trimmed());
}

// Applies the column settings at construction and after each change of the options. Without
// settings all columns show. Widths go back to the measured ones, so a width the user has dragged
// is lost, and painting is held until all columns are done.
void FrmLM::Update()
{
    grid_->setUpdatesEnabled(false);
    for (int c = 0; c < LayerMessageModel::ColumnCount; ++c) {
        const bool visible = !options_ || options_->LMColVisible(c);
        grid_->setColumnHidden(c, !visible);
        if (visible)
            grid_->setColumnWidth(c, naturalWidth_[c]);
    }
    grid_->setUpdatesEnabled(true);
}

// Copies the rectangle between cur_ and selEnd_, whichever of the two is the upper or left corner.
// Cells are separated by tabs and rows by line ends. A message's type cell yields two columns, for
// example "UL", a tab and "PACKET PSI STATUS", so such a row has one column more than the
// selection.
void FrmLM::CopySelection()
{
    showNewRows();
    if (model_.rowCount() == 0)
        return;
    const int top = std::min(cur_.x(), selEnd_.x());
    // The stored corners are not limited to the rows present, so the bottom is cut to the last row
    // before any cell is read.
    const int bottom = std::min(std::max(cur_.x(), selEnd_.x()), model_.rowCount() - 1);
    const int left = std::min(cur_.y(), selEnd_.y());
    const int right = std::max(cur_.y(), selEnd_.y());
    QStringList lines;
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c) {
            QString cell = model_.cell(r, c);
            // A message's type cell starts with four blanks: they become its direction column.
            // Blanks later in a name stay, and a marker row's three leave it as it is.
            if (c == kMessageTypeColumn && cell.startsWith(kFourSpaces))
                cell.replace(0, kFourSpaces.size(),
                             ((model_.rowData(r) & 256) ? QStringLiteral("UL") : QStringLiteral("DL")) + QLatin1Char('\t'));
            cells << cell;
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    clipboard().Clear();
    clipboard().SetText(lines.join(QStringLiteral("\r\n")));
}

// Waiting entries go in first. Otherwise their pending cursor shift would later move the selection
// set here away from the rows the caller asked for.
void FrmLM::setSelection(QPoint current, QPoint end)
{
    showNewRows();
    cur_ = current;
    selEnd_ = end;
    applySelection();
    ActivateDecoder();
}

// Only the indexes handed to the grid are limited to existing cells; cur_ and selEnd_ keep their
// values. The empty grid is handled first because the limits need at least one row. While
// highlight_ is off, as after a clear, the grid gets a current cell but no selection.
void FrmLM::applySelection()
{
    applying_ = true;
    QItemSelectionModel* selection = grid_->selectionModel();
    if (model_.rowCount() == 0) {
        selection->clear();
    } else {
        const auto clamp = [this](QPoint p) {
            return model_.index(std::clamp(p.x(), 0, model_.rowCount() - 1), std::clamp(p.y(), 0, LayerMessageModel::ColumnCount - 1));
        };
        NewestOnTop::SetCurrent(*grid_, clamp(cur_));
        if (highlight_)
            selection->select(QItemSelection(clamp(cur_), clamp(selEnd_)), QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    }
    applying_ = false;
}

// Takes over a selection made in the grid by the user. Changes coming from applySelection or from
// rows going in are skipped, as cur_ and selEnd_ are then the source.
void FrmLM::readSelection()
{
    if (applying_)
        return;
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid())
        return;
    cur_ = {current.row(), current.column()};
    selEnd_ = cur_;
    const QItemSelection ranges = grid_->selectionModel()->selection();
    if (!ranges.isEmpty()) {
        const QItemSelectionRange& range = ranges.last();
        // selEnd_ becomes the corner opposite the current cell: for rows 2 to 5 it is row 5 when
        // the cursor is on row 2, and row 2 when the cursor is on row 5. With several ranges
        // selected only the last one counts.
        selEnd_ = {range.top() == cur_.x() ? range.bottom() : range.top(),
                   range.left() == cur_.y() ? range.right() : range.left()};
    }
}

void FrmLM::cTbr_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear")) {
        CLear();
    } else if (key == QLatin1String("Copy")) {
        CopySelection();
    } else if (key == QLatin1String("Decoder")) {
        Decode();
    } else if (key == QLatin1String("Scroll")) {
        // The new state counts from the next entry on. Scroll steps already gathered for waiting
        // rows are still carried out by showNewRows.
        autoScroll_ = !autoScroll_;
        button(key)->setIcon(Iml_.Picture(autoScroll_ ? QStringLiteral("ScrollOn") : QStringLiteral("ScrollOff")));
    } else if (key == QLatin1String("GotoTop")) {
        grid_->verticalScrollBar()->setValue(0);
    } else if (key == QLatin1String("Search")) {
        Search()->show();
    } else if (key == QLatin1String("Filter")) {
        if (!filterDialog_) {
            filterDialog_ = new FrmLMFilter(filter_, host_.HostWindow());
            filterDialog_->setAttribute(Qt::WA_DeleteOnClose);
            // Qt's own placement of a dialog allows for a title bar that no window manager
            // draws here: it would open 40 pixels above the centre of the main window.
            DialogPlacement::CentreOnFirstShow(filterDialog_);
        }
        filterDialog_->show();
    }
}

// A double click on a time, while block headers are being traced, looks up the same time in the
// block-header window and never decodes, even if that window is absent or has no such row.
// Anywhere else it acts like the decoder button and respects whether that is enabled.
void FrmLM::GrdMess_DblClick()
{
    showNewRows();
    if (cur_.y() == 0 && trace_ && (trace_->Config(kLayerMessageType) & kBlockHeaderBit) && cur_.x() < model_.rowCount()) {
        auto* headers = FormRegistry::global().find(QStringLiteral("FrmLM2G5RLCBlockHeaders"));
        // The last argument must fit the form in which the times are shown: 1 for elapsed times, 0
        // for plain numbers. Texts of the wrong form have no value and no row would be found.
        if (auto* target = headers ? headers->findChild<QTableView*>(QStringLiteral("GrdMess")) : nullptr)
            FctStd::GridFindRow(target, 0, model_.cell(cur_.x(), 0), options_ && options_->TSinMS() ? 1 : 0);
        return;
    }
    if (button(QStringLiteral("Decoder"))->isEnabled())
        Decode();
}

// Watches both the window and the grid, so the keys work wherever the focus is between the two.
// Returning true stops the key there; otherwise the table view would run its own copy for Ctrl+C
// and replace the text just put on the clipboard.
bool FrmLM::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        if (ctrl && key->key() == Qt::Key_C) {
            CopySelection();
            return true;
        }
        if (ctrl && key->key() == Qt::Key_F) {
            Search()->show();
            return true;
        }
        if (!ctrl && key->key() == Qt::Key_F3) {
            Search()->FindNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmLM::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A minimized window has no useful size, so toolbar and grid keep their last placement.
    if (!isMinimized())
        LayerMessageWindowParts::Place(*this, *reBar_, *grid_);
}

void FrmLM::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (layoutRestored_)
        return;
    // The first show comes once the main window has placed the window in its MDI frame.
    layoutRestored_ = true;
    FctStd::RestoreFormLayout(this, true);
}

void FrmLM::closeEvent(QCloseEvent* event)
{
    // A window that was never shown has not read its saved layout, and saving now would overwrite
    // that with the initial size.
    if (layoutRestored_)
        FctStd::SaveFormLayout(this);
    // Unless the program's own code closes the window, layer-message tracing is cut down to the
    // block-header bit: a configuration of 0x97 becomes 16 and one of 0x07 becomes 0. The
    // block-header window thus keeps receiving its data.
    if (FormRegistry::unloadMode(this) != UnloadMode::FormCode && trace_)
        trace_->Activate(kLayerMessageType, trace_->Config(kLayerMessageType) & kBlockHeaderBit);
    event->accept();
}
