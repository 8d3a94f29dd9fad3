/*
 * Puts the markers of an opened trace on a plan picture, joins neighbouring placed markers with
 * lines and coloured level dots, and stores the placing in mapping files. Opening a trace goes
 * through the window's own connector, whose Connected event fills the marker list. A list row, its
 * entry in markers_ and the line in lines_ to the next row share one index. Drags and loaded files
 * both end in PicMapping_DragDrop, which places the marker and has DrawRxLevelPath fill dots_. The
 * plan area paints from these arrays; their positions are twips from its top left corner, so
 * scrolling and zooming rewrite them.
 */
#include "FrmMapping.h"

#include "ApplicationIds.h"
#include "AtomicFileWriter.h"
#include "ClsMArker.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "EventWait.h"
#include "FctStd.h"
#include "FctStdFiles.h"
#include "FormRegistry.h"
#include "FrmRxLevelLegend.h"
#include "MappingFile.h"
#include "PlanPicture.h"
#include "RxLevelPath.h"
#include "Twips.h"
#include "WindowFactories.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "VornError.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The drag carries the marker's list row as decimal text, "3" for the fourth row: startListDrag
// writes it and MappingPlanArea::markerOf reads it back.
const QString kMarkerMime = QStringLiteral("application/x-halvex-mapping-marker");
// CboZoom_Click uses the combo's index as an index into this array, so the combo must be filled in
// the same order.
constexpr int kZooms[] = {25, 50, 75, 100, 125, 150, 200};

// Design places, twips.
constexpr int kPlanLeft = 2760, kPlanTop = 495;
// The list's left edge also serves the two file boxes and their labels; resizeEvent works out the
// list's height from kListTop.
constexpr int kListLeft = 60, kListTop = 1755, kListWidth = 2640;
// Twips that each scroll bar stops short of the area's far edge, and the side of the square button
// in that corner.
constexpr int kCorner = 255;

// The packed colours have red in the lowest byte, unlike QRgb: 0x0000C0FF gives red 255, green
// 192, blue 0. Dot and line colours must pass through here before they reach a painter.
QColor qColor(std::uint32_t rgb)
{
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// The marker pictures: normal, inverted, reduced and reduced inverted.
QPixmap markerPicture(bool reduced, bool inverted)
{
    // The picture is made in whole pixels while the form keeps marker sizes in twips; paintPlan
    // fits it into the twips square of the marker.
    const int size = Twips::toPixelsX(FrmMapping::MarkerSize);
    QPixmap picture(size, size);
    // A new pixmap has undefined content, so it is cleared first; the corners around the circle
    // must let the plan show through.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = inverted ? QColor(Qt::white) : QColor(0xC0, 0x10, 0x10);
    const QColor edge = inverted ? QColor(0xC0, 0x10, 0x10) : QColor(Qt::white);
    // The reduced circle is half as wide as the square, the full one leaves a pixel on each side
    // for its edge. With a size of 16 the diameters are 8 and 14, both centred.
    const qreal d = reduced ? size / 2.0 : size - 2.0;
    const QRectF circle((size - d) / 2.0, (size - d) / 2.0, d, d);
    p.setPen(QPen(edge, reduced ? 1 : 2));
    p.setBrush(face);
    p.drawEllipse(circle);
    // The point in the middle marks the exact spot of the marker; the reduced picture is too small
    // to carry it.
    if (!reduced) {
        p.setPen(QPen(edge, 2));
        p.drawPoint(circle.center());
    }
    return picture;
}

// A toolbar picture: a tile with the command's letter.
QIcon toolPicture(const QString& letter, QColor colour)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker());
    // The half pixel offset puts the one pixel outline on pixel centres, so it covers pixels 0 to
    // 15 and is not cut off at the tile's edge.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont font = p.font();
    // A size in pixels, not points, keeps the letter inside the 16 pixel tile whatever the
    // screen's resolution.
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(picture);
}

// Blue stands for a vocal marker, red for the others. LoadMarkerList passes true for marker type
// 1.
QIcon listIcon(bool vocal)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(vocal ? QColor(0x20, 0x60, 0xC0) : QColor(0xC0, 0x10, 0x10));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return QIcon(picture);
}

QString folderOf(const QString& path) { return FctStd::FolderOfPath(path); }
QString nameOf(const QString& path) { return FctStd::FileNameOfPath(path); }
// An empty folder gives the bare name, which then counts from the current directory; a slash in
// front of it would point to the root.
QString beside(const QString& folder, const QString& name) { return folder.isEmpty() ? name : folder + QLatin1Char('/') + name; }

} // namespace

// The plan area: paints the plan and what lies on it, moves placed markers with the mouse
// and takes markers dragged from the list.
class MappingPlanArea final : public QWidget {
public:
    explicit MappingPlanArea(FrmMapping& form, QWidget* parent) : QWidget(parent), form_(form)
    {
        setAcceptDrops(true);
        // Without tracking, moves arrive only while a button is down, and the hover cursor and
        // tooltip in mouseMoveEvent would not work.
        setMouseTracking(true);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);   // the system's menu colour
    }

    // Keeps fractions: the form's geometry is floating point, and rounding here would make a
    // dragged marker creep.
    static QPointF twipsOf(QPointF pixels)
    {
        return {pixels.x() * Twips::perPixelX(), pixels.y() * Twips::perPixelY()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        form_.paintPlan(p);
    }
    // The scroll bars are children placed by hand, so they must be moved again whenever the area
    // changes size.
    void resizeEvent(QResizeEvent*) override { form_.layoutPlanArea(); }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPointF point = twipsOf(event->position());
        const int marker = form_.markerAt(point);
        // A press beside the markers ends the selection and its blinking.
        if (marker < 0) {
            form_.DeselectMarker();
            return;
        }
        // The same path as a click in the list, so the current row, the Play button and the
        // blinking marker agree. On the left button the distance from the marker's centre is kept
        // as well: a press at (1030, 500) on a centre of (1000, 520) gives (30, -20), which the
        // moves subtract so that the marker does not jump under the pointer.
        form_.LstMarker_ItemClick(marker);
        if (event->button() == Qt::LeftButton)
            grab_ = point - form_.markers_[static_cast<std::size_t>(marker)].centre();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF point = twipsOf(event->position());
        // The dragged row lives in the form, -1 when there is none, because LstMarker_ItemClick
        // must not show again a marker that is being moved.
        int& dragged = form_.draggedOnPlan_;
        if (dragged < 0) {
            const int over = form_.markerAt(point);
            setCursor(over >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
            if (over >= 0)
                QToolTip::showText(event->globalPosition().toPoint(), form_.markers_[static_cast<std::size_t>(over)].toolTip, this);
            // A move turns into a drag only with the left button down over a marker; otherwise it
            // was just hovering.
            if (!(event->buttons() & Qt::LeftButton) || over < 0)
                return;
            dragged = over;
            // The marker is hidden while it moves and its lines alone follow the pointer;
            // PicMapping_DragDrop shows it again.
            form_.markers_[static_cast<std::size_t>(over)].visible = false;
        }
        form_.PicMapping_DragOver(dragged, point - grab_);
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        int& dragged = form_.draggedOnPlan_;
        // A click without a move never started a drag, so there is nothing to put down.
        if (dragged < 0)
            return;
        // The drag is ended before the drop is handled, so code run by the drop no longer sees the
        // marker as being moved.
        const int marker = std::exchange(dragged, -1);
        if (rect().contains(event->position().toPoint()))
            form_.PicMapping_DragDrop(marker, twipsOf(event->position()) - grab_);
        else
            // Let go outside the plan: the marker goes back where it was.
            form_.PicMapping_DragDrop(marker, form_.markers_[static_cast<std::size_t>(marker)].centre());
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Qt sends the later move and drop events only when the enter event was accepted; other
        // kinds of data are turned away here.
        if (event->mimeData()->hasFormat(kMarkerMime))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        const int marker = markerOf(event->mimeData());
        if (marker < 0)
            return;
        event->acceptProposedAction();
        // No grab offset here: startListDrag puts the hot spot in the middle of the drag picture,
        // so the pointer itself is the marker's centre.
        form_.PicMapping_DragOver(marker, twipsOf(event->position()));
        update();
    }
    void dropEvent(QDropEvent* event) override
    {
        const int marker = markerOf(event->mimeData());
        if (marker < 0)
            return;
        event->acceptProposedAction();
        form_.PicMapping_DragDrop(marker, twipsOf(event->position()));
    }

private:
    int markerOf(const QMimeData* data) const
    {
        bool ok = false;
        // Missing or malformed data leaves ok false, so it is not mistaken for row 0.
        const int marker = QString::fromLatin1(data->data(kMarkerMime)).toInt(&ok);
        // A row outside markers_ also gives -1, and the callers then leave the event alone. The
        // row can be used as an index without another test.
        return ok && marker >= 0 && marker < static_cast<int>(form_.markers_.size()) ? marker : -1;
    }

    // The area keeps no markers of its own: it reads and changes the form's, and as the form's
    // child it does not outlive them.
    FrmMapping& form_;
    // Pointer minus marker centre at the last left press on a marker, in twips.
    QPointF grab_;
};

FrmMapping::FrmMapping(WindowHost& host, QWidget* parent)
    : QWidget(parent), host_(host), clock_(host.Clock()), tmrBlink_(host.Clock())
{
    setObjectName(QStringLiteral("FrmMapping"));
    setWindowTitle(QStringLiteral("Mapping"));
    resize(Twips::toPixelsX(8580), Twips::toPixelsY(6510));

    // This is a plain widget, not a main window, so the toolbar sits in a band that resizeEvent
    // stretches over the full width.
    rbr_ = new QWidget(this);
    rbr_->setObjectName(QStringLiteral("Rbr"));
    tbrMapping_ = new QToolBar(rbr_);
    tbrMapping_->setObjectName(QStringLiteral("TbrMapping"));
    tbrMapping_->setProperty("band", QStringLiteral("TbrMapping"));
    tbrMapping_->setIconSize(QSize(16, 16));
    auto* band = new QVBoxLayout(rbr_);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(tbrMapping_);

    auto* lblQzf = new QLabel(QStringLiteral("Trace filename (*zf2)"), this);
    lblQzf->setObjectName(QStringLiteral("LblQzfFilename"));
    Twips::setGeometry(lblQzf, kListLeft, 540, 2640, 240);
    txtQzfFilename_ = new QLineEdit(this);
    txtQzfFilename_->setObjectName(QStringLiteral("TxtQzfFilename"));
    txtQzfFilename_->setReadOnly(true);
    Twips::setGeometry(txtQzfFilename_, kListLeft, 780, 2310, 315);
    snbOpenZF2_ = new QPushButton(QStringLiteral("..."), this);
    snbOpenZF2_->setObjectName(QStringLiteral("SNBOpenZF2"));
    Twips::setGeometry(snbOpenZF2_, 2400, 780, 300, 315);
    auto* lblMap = new QLabel(QStringLiteral("Map filename :"), this);
    lblMap->setObjectName(QStringLiteral("LblMappFilename"));
    Twips::setGeometry(lblMap, kListLeft, 1140, 2640, 240);
    txtMappFilename_ = new QLineEdit(this);
    txtMappFilename_->setObjectName(QStringLiteral("TxtMappFilename"));
    txtMappFilename_->setReadOnly(true);
    Twips::setGeometry(txtMappFilename_, kListLeft, 1380, 2310, 315);
    snbOpenMap_ = new QPushButton(QStringLiteral("..."), this);
    snbOpenMap_->setObjectName(QStringLiteral("SNBOpenMap"));
    Twips::setGeometry(snbOpenMap_, 2400, 1380, 300, 315);
    connect(snbOpenZF2_, &QPushButton::clicked, this, [this] { OpenDlgQzfFile(); });
    connect(snbOpenMap_, &QPushButton::clicked, this, [this] { OpenCdlgMapp(); });

    lstMarker_ = new QTreeWidget(this);
    lstMarker_->setObjectName(QStringLiteral("LstMarker"));
    lstMarker_->setColumnCount(ColumnCount);
    lstMarker_->setHeaderLabels({QStringLiteral("Marker"), QStringLiteral("Time"), QStringLiteral("Type"),
                                 QStringLiteral("ID"), QStringLiteral("Dot")});
    lstMarker_->setRootIsDecorated(false);
    // The hidden columns are working data that the code reads back: the type ("1" for vocal), the
    // three digit ID for the sound, and the index in dots_ where the path ending at this row
    // begins.
    lstMarker_->setColumnHidden(ColType, true);
    lstMarker_->setColumnHidden(ColId, true);
    lstMarker_->setColumnHidden(ColFirstDot, true);
    lstMarker_->setIconSize(QSize(16, 16));
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the presses and moves that start a drag.
    lstMarker_->viewport()->installEventFilter(this);
    Twips::setGeometry(lstMarker_, kListLeft, kListTop, kListWidth, 3900);
    connect(lstMarker_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { LstMarker_ItemClick(lstMarker_->indexOfTopLevelItem(item)); });

    picMapping_ = new MappingPlanArea(*this, this);
    picMapping_->setObjectName(QStringLiteral("PicMapping"));
    // A hidden widget gets its resize event when it is shown, so layoutPlanArea does not run
    // before the scroll bars and the corner button below exist.
    Twips::setGeometry(picMapping_, kPlanLeft, kPlanTop, 5760, 5160);
    hsc_ = new QScrollBar(Qt::Horizontal, picMapping_);
    hsc_->setObjectName(QStringLiteral("Hsc"));
    vsc_ = new QScrollBar(Qt::Vertical, picMapping_);
    vsc_->setObjectName(QStringLiteral("Vsc"));
    cmdCoin_ = new QPushButton(picMapping_);
    cmdCoin_->setObjectName(QStringLiteral("CmdCoin"));
    cmdCoin_->setEnabled(false);
    // Changes made by code arrive here too: when AdjustScrollBars resets a bar or shortens its
    // range, plan and markers move back with it.
    connect(hsc_, &QScrollBar::valueChanged, this, [this](int v) { scrolled(Qt::Horizontal, v); });
    connect(vsc_, &QScrollBar::valueChanged, this, [this](int v) { scrolled(Qt::Vertical, v); });

    sbr_ = new QStatusBar(this);
    sbr_->setObjectName(QStringLiteral("Sbr"));
    sbr_->setSizeGripEnabled(false);
    sbr_->addWidget(new QLabel(QStringLiteral("Status"), sbr_), 1);

    // The zoom list lives in a strip that is never shown: in use the zoom stays 100 %.
    uctlToolBar1_ = new QWidget(this);
    uctlToolBar1_->setObjectName(QStringLiteral("UctlToolBar1"));
    uctlToolBar1_->hide();
    cboZoom_ = new QComboBox(uctlToolBar1_);
    cboZoom_->setObjectName(QStringLiteral("CboZoom"));
    for (int z : kZooms)
        cboZoom_->addItem(QString::number(z) + QLatin1Char('%'), z);
    // activated is emitted for a choice by the user alone, so the setCurrentIndex(-1) in CLear
    // does not start a zoom.
    connect(cboZoom_, &QComboBox::activated, this, [this] { CboZoom_Click(); });

    tmrBlink_.setInterval(BlinkMs);
    tmrBlink_.setOnTick([this] { TmrBlink_Timer(); });

    // Form_Load.
    dialogFolder_ = host_.DialogFolder();
    InitTbr();
    // A connector of its own on the server that the host's connector uses. It must exist before
    // CLear below, which asks for its state.
    myZeloConnector_ = std::make_unique<ClsQuelmZeloConnector>(host_.Connector().MyVorn().Server());
    myZeloConnector_->setAppOptions(host_.Connector().AppOptions());
    connect(myZeloConnector_.get(), &ClsQuelmZeloConnector::Connected, this, [this] { MyZeloConnector_Connected(); });
    connect(myZeloConnector_.get(), &ClsQuelmZeloConnector::Disconnected, this, [this] { MyZeloConnector_Disconnected(); });
    // The arrays start with one hidden entry each. DrawRxLevelPath counts on dots_ never being
    // empty, as it takes the first free slot as size minus one.
    markers_.resize(1);
    lines_.resize(1);
    dots_.resize(1);
    CLear();
    // The legend's parent is the host's window, so this window's end does not take it along:
    // closeEvent and the destructor delete it by hand.
    frmColor_ = new FrmRxLevelLegend(host_.HostWindow());
    connect(frmColor_, &FrmRxLevelLegend::ChangeColor, this, &FrmMapping::recolour);
}

// After a normal close the legend is already gone and the test skips it; this covers a window
// destroyed without a close event.
FrmMapping::~FrmMapping()
{
    if (frmColor_) {
        frmColor_->Unload();
        delete frmColor_.data();
    }
}

// The children are placed by hand, so there is no layout to work out a size.
QSize FrmMapping::sizeHint() const
{
    return {Twips::toPixelsX(8580), Twips::toPixelsY(6510)};
}

// Builds the toolbar from a table in which a null key stands for a separator. The key becomes the
// action's object name, and setSaveEnabled, unsavedChanges, paintPlan and LstMarker_ItemClick find
// the buttons by it: a renamed key must be renamed there too, since they use the result of
// findChild without a test.
void FrmMapping::InitTbr()
{
    struct Button {
        const char* key;
        const char* tip;
        const char* letter;
        QRgb colour;
        bool checkable;
        bool enabled;
    };
    static const Button kButtons[] = {
        {"New", "New mapping", "N", 0xFF4A7FB5, false, true},
        {"Open", "Open mapping", "O", 0xFFB58B2A, false, true},
        {"Save", "Save mapping", "S", 0xFF2E7D32, false, false},
        {nullptr, nullptr, nullptr, 0, false, false},
        {"Play", "Vocal marker", "P", 0xFF6A1B9A, false, false},
        {nullptr, nullptr, nullptr, 0, false, false},
        {"Legend", "Rx Lev color code", "L", 0xFFC62828, false, true},
        {nullptr, nullptr, nullptr, 0, false, false},
        {"MarkerVisible", "Show/hide Markers on map", "M", 0xFF00796B, true, true},
    };
    for (const Button& b : kButtons) {
        if (!b.key) {
            tbrMapping_->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(b.key);
        QAction* action = tbrMapping_->addAction(toolPicture(QString::fromLatin1(b.letter), QColor::fromRgba(b.colour)), key);
        action->setObjectName(key);
        action->setToolTip(QString::fromLatin1(b.tip));
        action->setCheckable(b.checkable);
        // A checkable button starts pressed, so markers are first drawn at full size.
        action->setChecked(b.checkable);
        action->setEnabled(b.enabled);
        connect(action, &QAction::triggered, this, [this, key] { TbrMapping_ButtonClick(key); });
    }
}

// The Save button's enabled state is the one record of unsaved changes: PicMapping_DragDrop
// switches it on, a successful save or the end of a load switches it off. Enabling the button for
// another reason would bring up the save question.
bool FrmMapping::unsavedChanges() const
{
    return tbrMapping_->findChild<QAction*>(QStringLiteral("Save"))->isEnabled();
}

void FrmMapping::setSaveEnabled(bool on)
{
    tbrMapping_->findChild<QAction*>(QStringLiteral("Save"))->setEnabled(on);
}

void FrmMapping::TbrMapping_ButtonClick(const QString& key)
{
    if (key == QStringLiteral("New")) {
        if (unsavedChanges() && AskSaveMapping(true) == MsgBoxAnswer::Cancel)
            return;
        CLear();
    } else if (key == QStringLiteral("Open")) {
        // OpenMapping asks about unsaved changes itself, so nothing is asked here.
        OpenMapping();
    } else if (key == QStringLiteral("Save")) {
        SaveMapping(mappingFile_);
    } else if (key == QStringLiteral("Play")) {
        QTreeWidgetItem* item = lstMarker_->currentItem();
        // Both are needed: the row names the sound, and the open trace tells in which folder to
        // look for it.
        if (!item || !connected())
            return;
        QString folder;
        try {
            // The folder comes from the replay the server holds, not from the file box. The lookup
            // throws when the port has gone, and the click then does nothing.
            folder = folderOf(myZeloConnector_->MyVorn().ReplayOf(connectedPhone_->portHandle(kAid2G5)).FilePath());
        } catch (const vorn::VornError&) {
            return;
        }
        bool isNumber = false;
        // The ID column holds padded text: "007" becomes 7.
        const int number = item->text(ColId).toInt(&isNumber);
        if (!isNumber)
            return;
        const FctStd::MarkerSound result = FctStd::PlayMarkerSound(folder, number);
        if (result != FctStd::MarkerSound::Playing)
            MsgBox(FctStd::MarkerSoundProblem(result, number), MsgBoxStyle::Information | MsgBoxStyle::OkOnly, {}, this);
    } else if (key == QStringLiteral("Legend") && frmColor_) {
        frmColor_->show();
        frmColor_->raise();
    } else if (key == QStringLiteral("MarkerVisible")) {
        // The button has already changed state when this runs; paintPlan reads the new state.
        ShowHideMarker();
    }
}

// ---- Trace and plan -------------------------------------------------------------------------

std::int32_t FrmMapping::OpenDlgQzfFile()
{
    // The window is shown and painted first so that it is on screen behind the file dialog.
    show();
    repaint();
    FileDialogRequest request;
    request.kind = FileDialogRequest::Open;
    request.title = QStringLiteral("Open QUELM Zelo file");
    request.filter = QStringLiteral("Zelo File (*.zf2)|*.zf2");
    request.initDir = dialogFolder_;
    request.flags = FileDialogFlags::FileMustExist | FileDialogFlags::NoDereferenceLinks;
    request.owner = this;
    const std::optional<QString> chosen = dialogs().fileDialog(request);
    // Cancel gives -1001. The 0 below tells that a file was chosen; what came of opening it is not
    // passed on.
    if (!chosen)
        return -1001;
    OpenQzfFile(*chosen);
    return 0;
}

// State 1 alone is not enough: connectedPhone_ is set by the Connected event, and users of the
// replay dereference it.
bool FrmMapping::connected() const
{
    return myZeloConnector_ && myZeloConnector_->State() == 1 && connectedPhone_;
}

// Waits at most ConnectorWaitMs and does not report a timeout, so a caller that depends on the
// state must read it again, as OpenMapping does. Connector events are handled during the wait, and
// handlers can change this window before it returns.
void FrmMapping::waitForState(std::int32_t state)
{
    WaitUntil([this, state] { return myZeloConnector_->State() == state; }, ConnectorWaitMs, clock_);
}

// Asks the server to let the phone go, named by its raw IMEI, and waits for state 0. With no trace
// open the state is already 0. Unless keepOnDisconnect_ is set around the call, the Disconnected
// event clears the whole window, plan included.
void FrmMapping::closeTrace()
{
    if (myZeloConnector_->State() == 1 && myZeloConnector_->ConnectedZelo())
        myZeloConnector_->Disconnect(myZeloConnector_->ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), kAid2G5);
    waitForState(0);
}

// Gives -1000 when the path is no file, otherwise 0. The 0 means that the connection was asked
// for: success shows later, through MyZeloConnector_Connected, which fills the list.
std::int32_t FrmMapping::OpenQzfFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return -1000;
    if (!nameOf(path).isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A trace already open is closed first, so that the box never names a file that is
        // not the one open; its markers go with it, the plan stays.
        if (myZeloConnector_->State() == 1) {
            keepOnDisconnect_ = true;
            closeTrace();
            keepOnDisconnect_ = false;
            DeselectMarker();
            lstMarker_->clear();
            // assign, unlike resize, also resets the entry that stays, so no frame index or
            // tooltip of the old trace survives.
            markers_.assign(1, {});
            lines_.assign(1, {});
            dots_.assign(1, {});
        }
        ClearMApp();
        dialogFolder_ = folderOf(path);
        txtQzfFilename_->setText(nameOf(path));
        // The name goes into the mapping file, the full path is the source when SaveMapping copies
        // the trace beside it.
        traceName_ = nameOf(path);
        tracePath_ = path;
        myZeloConnector_->Connect(kAid2G5, path, 1);
    }
    // While OpenMapping is loading, two wait cursors are stacked: the Connected event takes off
    // this one and OpenMapping's end the other. Restoring here as well would bring the arrow back
    // in the middle of the load.
    if (!loading_)
        QApplication::restoreOverrideCursor();
    return 0;
}

std::int32_t FrmMapping::OpenCdlgMapp()
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Open;
    request.title = QStringLiteral("Open plan");
    request.filter = QStringLiteral("Map (*.bmp;*.gif;*.jpg;*.jpeg;*.png)|*.bmp;*.gif;*.jpg;*.jpeg;*.png");
    request.initDir = dialogFolder_;
    request.flags = FileDialogFlags::FileMustExist | FileDialogFlags::NoDereferenceLinks;
    request.owner = this;
    const std::optional<QString> chosen = dialogs().fileDialog(request);
    if (!chosen)
        return -1001;
    OpenMapp(*chosen);
    return 0;
}

// Gives -1000 for a missing file, -1002 for a picture that cannot be shown and 0 otherwise. The
// user hears of -1002 here, so callers report only -1000.
std::int32_t FrmMapping::OpenMapp(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return -1000;
    if (nameOf(path).isEmpty())
        return 0;
    // The picture is read into a local first: if that fails, the plan shown so far stays as it is.
    PlanPicture::Read picture = PlanPicture::Load(path);
    if (picture.image.isNull()) {
        MsgBox(QStringLiteral("The plan %1 cannot be shown: %2.").arg(path, picture.problem), MsgBoxStyle::Exclamation,
               QStringLiteral("Open plan"), this);
        return -1002;
    }
    plan_ = std::move(picture.image);
    DoEvents();
    // The size at 100 % in twips, from which each zoom is worked out afresh so that rounding does
    // not add up. At 15 twips a pixel, a picture 800 pixels wide gives 12000.
    planNatural_ = QSizeF(plan_.width() * Twips::perPixelX(), plan_.height() * Twips::perPixelY());
    planSize_ = planNatural_;
    planVisible_ = true;
    cboZoom_->setEnabled(true);
    txtMappFilename_->setText(nameOf(path));
    planName_ = nameOf(path);
    planPath_ = path;
    // The scroll bars follow the new plan at once, not only at the next resize.
    AdjustScrollBars();
    picMapping_->update();
    return 0;
}

// ---- Clearing and the save prompt ----------------------------------------------------------

void FrmMapping::ClearMApp()
{
    // Things are hidden here, not removed: the arrays keep their length and the list its rows, so
    // markers can be placed again.
    for (Dot& d : dots_)
        d.visible = false;
    for (Line& l : lines_)
        l.visible = false;
    for (MarkerImage& m : markers_)
        m.visible = false;
    picMapping_->update();
}

// Brings the window back to its empty state and closes the trace. It asks nothing, so callers
// settle unsaved changes first. The picture stays in memory but is no longer drawn.
void FrmMapping::CLear()
{
    zoom_ = 100;
    DeselectMarker();
    // The connector's Disconnected event calls CLear again inside the wait below; that call
    // finds nothing left to close.
    bool closing = false;
    // clearing_ stops the nested call from asking for a second disconnect; closing remembers that
    // this call, not the nested one, has to wait.
    if (!clearing_ && myZeloConnector_->State() == 1 && myZeloConnector_->ConnectedZelo()) {
        clearing_ = closing = true;
        myZeloConnector_->Disconnect(myZeloConnector_->ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), kAid2G5);
    }
    ClearMApp();
    markers_.resize(1);
    lines_.resize(1);
    dots_.resize(1);
    lstMarker_->clear();
    planVisible_ = false;
    planSize_ = planNatural_;
    mappingFile_.clear();
    cboZoom_->setCurrentIndex(-1);
    cboZoom_->setEnabled(false);
    txtQzfFilename_->clear();
    txtMappFilename_->clear();
    traceName_.clear();
    tracePath_.clear();
    planName_.clear();
    planPath_.clear();
    // The wait comes last, when the window is already empty, so the nested CLear only repeats
    // harmless resets.
    if (closing) {
        waitForState(0);
        clearing_ = false;
    }
    picMapping_->update();
}

void FrmMapping::NewMapping()
{
    if (unsavedChanges() && AskSaveMapping(true) == MsgBoxAnswer::Cancel)
        return;
    CLear();
    show();
}

// Answers No without asking when nothing has changed, and also when the mapping has no file yet,
// unless evenUnnamed is set. Yes means that a save was tried, not that it worked: closeEvent
// checks unsavedChanges() afterwards for that.
std::int32_t FrmMapping::AskSaveMapping(bool withCancel, bool evenUnnamed)
{
    if (!unsavedChanges() || (mappingFile_.isEmpty() && !evenUnnamed))
        return MsgBoxAnswer::No;
    const int answer = MsgBox(QStringLiteral("Save mapping changes ?"),
                              MsgBoxStyle::Question | (withCancel ? MsgBoxStyle::YesNoCancel : MsgBoxStyle::YesNo),
                              QStringLiteral("Save mapping"), this);
    if (answer == MsgBoxAnswer::Yes)
        SaveMapping(mappingFile_);
    return answer;
}

// ---- Mapping files -------------------------------------------------------------------------

void FrmMapping::SaveMapping(const QString& path)
{
    // A save that fails leaves the mapping under the name it had: a first save asks again.
    const QString savedAs = mappingFile_;
    // Three cases: a named mapping with a path takes that path, an unnamed one asks for a file,
    // and a named one with an empty path keeps its name.
    if (!mappingFile_.isEmpty() && !path.isEmpty()) {
        mappingFile_ = path;
    } else if (mappingFile_.isEmpty()) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Save;
        request.title = QStringLiteral("Save quelm mapping");
        request.filter = QStringLiteral("quelm mapping (*.qm2)|*.qm2");
        request.initDir = dialogFolder_;
        request.flags = FileDialogFlags::OverwritePrompt | FileDialogFlags::NoDereferenceLinks;
        request.owner = this;
        const std::optional<QString> chosen = dialogs().fileDialog(request);
        if (!chosen)
            return;
        mappingFile_ = *chosen;
        dialogFolder_ = folderOf(*chosen);
    }
    const QString folder = folderOf(mappingFile_);
    // The trace and the plan travel with the mapping file: copied beside it when missing there,
    // through the checked writer; the trace's copy, which carries its frames, is the user's alone.
    const struct {
        // References to the members, not copies; the table lives only as long as this call.
        const QString& name;
        const QString& source;
        AtomicFileWriter::NewFile newFile;
    } copies[] = {{traceName_, tracePath_, AtomicFileWriter::NewFile::Private},
                  {planName_, planPath_, AtomicFileWriter::NewFile::UmaskDefault}};
    for (const auto& [name, source, newFile] : copies) {
        // An empty name means that no trace or no plan is open, so there is nothing to copy.
        if (name.isEmpty())
            continue;
        const QString target = beside(folder, name);
        // A file of that name already in the folder is used as it is; its content is not compared.
        if (QFileInfo::exists(target))
            continue;
        AtomicFileWriter copy(target, newFile);
        if (!copy.copyFrom(source)) {
            MsgBox(QStringLiteral("The file ") + source + QStringLiteral(" cannot be copied to ") + folder
                       + QStringLiteral(" (") + copy.errorString() + QStringLiteral(") : the mapping is not saved."),
                   MsgBoxStyle::Exclamation, QStringLiteral("Save mapping"), this);
            // Back to the old name before leaving: an unnamed mapping that kept the new one would
            // skip the dialog at the next save.
            mappingFile_ = savedAs;
            return;
        }
    }
    MappingDocument document{MappingFile::kVersion, traceName_, planName_, {}};
    for (int i = 0; i < lstMarker_->topLevelItemCount() && i < static_cast<int>(markers_.size()); ++i) {
        const MarkerImage& m = markers_[static_cast<std::size_t>(i)];
        // Markers that were never placed are left out; after loading they are in the list but not
        // on the plan.
        if (!m.visible)
            continue;
        // Turns a place in the area into one on the plan at 100 %, whatever the scrolling and
        // zoom. With a left edge of 900, the plan at -600 and a zoom of 150: (900 + 600) * 100 /
        // 150 = 1000.
        const auto at = [this](double from, double plan) {
            return static_cast<std::int32_t>(std::floor((from - plan) * 100.0 / zoom_));
        };
        document.markers.push_back({lstMarker_->topLevelItem(i)->text(ColMarker), markerKey(i),
                                    at(m.topLeft.x(), planPos_.x()), at(m.topLeft.y(), planPos_.y())});
    }
    QString error;
    if (!MappingFile::Save(mappingFile_, document, &error)) {
        MsgBox(QStringLiteral("The mapping file ") + mappingFile_ + QStringLiteral(" cannot be written : ") + error,
               MsgBoxStyle::Exclamation, QStringLiteral("Save mapping"), this);
        mappingFile_ = savedAs;
        return;
    }
    // Reached only after the file is written; after a failure the button stays on and the changes
    // still count as unsaved.
    setSaveEnabled(false);
}

// Loads a mapping: plan, then trace, then the marker places, which need the list that the trace
// fills. Gives -1000 when the trace is missing or does not open; 0 also covers a cancel and a
// refused file.
std::int32_t FrmMapping::OpenMapping(const QString& givenPath)
{
    if (AskSaveMapping(true) == MsgBoxAnswer::Cancel)
        return 0;
    QString path = givenPath;
    if (path.isEmpty()) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Open;
        request.title = QStringLiteral("Open mapping");
        request.filter = QStringLiteral("quelm mapping (*.qm2)|*.qm2");
        request.initDir = dialogFolder_;
        request.flags = FileDialogFlags::FileMustExist | FileDialogFlags::NoDereferenceLinks;
        request.owner = this;
        const std::optional<QString> chosen = dialogs().fileDialog(request);
        if (!chosen)
            return 0;
        path = *chosen;
        dialogFolder_ = folderOf(path);
    }
    // A file that is refused leaves the window as it was: it is read before anything goes.
    const MappingFile::ReadResult read = MappingFile::Load(path);
    if (read.status == MappingFile::ReadResult::Refused) {
        MsgBox(QStringLiteral("You have error ") + read.reason, MsgBoxStyle::OkOnly, {}, this);
        return 0;
    }
    // A file that is no mapping is passed over without a message, and the window stays as it was.
    if (read.status == MappingFile::ReadResult::NotMapping)
        return 0;
    CLear();
    const QString folder = folderOf(path);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Placing the loaded markers switches Save on as a drag would; it goes off again here because
    // the window now matches the file.
    const auto end = [this](std::int32_t result) {
        setSaveEnabled(false);
        QApplication::restoreOverrideCursor();
        return result;
    };

    const QString planPath = MappingFile::PlanPath(read.document, folder);
    // A missing plan is reported but does not stop the load: the markers can still be placed on
    // the empty area.
    if (OpenMapp(planPath) == -1000)
        MsgBox(QStringLiteral("map file ") + planPath + QStringLiteral(" not found !"), MsgBoxStyle::Exclamation,
               QStringLiteral("Open mapping file"), this);
    const QString tracePath = MappingFile::TracePath(read.document, folder);
    // Set around the call so that OpenQzfFile leaves the wait cursor up.
    loading_ = true;
    const std::int32_t opened = OpenQzfFile(tracePath);
    loading_ = false;
    if (opened == -1000) {
        MsgBox(QStringLiteral("Qzf file ") + tracePath + QStringLiteral(" not found !"), MsgBoxStyle::Exclamation,
               QStringLiteral("Open mapping file"), this);
        QApplication::restoreOverrideCursor();
        return -1000;
    }
    // The connection event fills the marker list; a trace the server never opens ends the wait.
    waitForState(1);
    // The wait may have run out, and without a connection there is no marker list to match the
    // places with.
    if (myZeloConnector_->State() != 1) {
        QApplication::restoreOverrideCursor();
        return -1000;
    }

    loading_ = true;
    // Painting is held back until the markers are placed. PicMapping_DragDrop puts the update
    // state back as it found it, so it stays off through the loop.
    SetRedraw(false);
    std::vector<QString> texts;
    for (int i = 0; i < lstMarker_->topLevelItemCount(); ++i)
        texts.push_back(lstMarker_->topLevelItem(i)->text(ColMarker));
    // Gives an optional place for each list row; rows for which the file has none are skipped
    // below.
    const auto places = MappingFile::Match(texts, read.document.markers);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!places[i])
            continue;
        // The file holds the top left corner relative to the plan at 100 %, the zoom CLear has
        // just set. Half a marker is added because the drop expects the centre. A saved X of 1000
        // with the plan at 0 puts the left edge back at 1000.
        const QPointF centre = planPos_ + QPointF(places[i]->X + MarkerSize / 2.0, places[i]->Y + MarkerSize / 2.0);
        PicMapping_DragOver(static_cast<int>(i), centre);
        PicMapping_DragDrop(static_cast<int>(i), centre);
    }
    mappingFile_ = path;
    // The loop leaves the last placed marker selected; the first row is selected instead. If that
    // one is not placed, nothing blinks.
    if (lstMarker_->topLevelItemCount() > 0) {
        lstMarker_->setCurrentItem(lstMarker_->topLevelItem(0));
        LstMarker_ItemClick(0);
    }
    // Cleared before SetRedraw(true), which would otherwise skip the repaint.
    loading_ = false;
    SetRedraw(true);
    return end(0);
}

// ---- The private connection and the marker list -------------------------------------------

void FrmMapping::MyZeloConnector_Connected()
{
    // Set before LoadMarkerList, which returns at once without a phone.
    connectedPhone_ = myZeloConnector_->ConnectedZelo();
    // Takes off the wait cursor set by OpenQzfFile. If that one is already gone, Qt ignores the
    // call.
    QApplication::restoreOverrideCursor();
    LoadMarkerList();
}

// Runs for a disconnect this window asked for as well as for one from elsewhere. keepOnDisconnect_
// is set where the plan must survive, or where the window is closing anyway.
void FrmMapping::MyZeloConnector_Disconnected()
{
    connectedPhone_ = nullptr;
    if (!keepOnDisconnect_)
        CLear();
}

// The kind of marker as the mapping file writes it. A row that does not exist counts as "Numeric".
QString FrmMapping::markerKey(int row) const
{
    const QTreeWidgetItem* item = lstMarker_->topLevelItem(row);
    return item && item->text(ColType) == QStringLiteral("1") ? QStringLiteral("Vocal") : QStringLiteral("Numeric");
}

// Fills the list with the marker frames of the open trace in the order found, and gives each row
// its entries in markers_ and lines_. Rows and entries must keep the same order, as they are tied
// by index alone.
void FrmMapping::LoadMarkerList()
{
    lstMarker_->clear();
    if (!myZeloConnector_ || !connectedPhone_)
        return;
    try {
        const vorn::VornReplay& replay = myZeloConnector_->MyVorn().ReplayOf(connectedPhone_->portHandle(kAid2G5));
        const std::int32_t n = replay.FrameCount();
        std::vector<std::int32_t> found;
        if (replay.FindFrames(RxLevelPath::kAid, RxLevelPath::kInformation, RxLevelPath::kMarkerType,
                              RxLevelPath::kMarkerSubtype, 0, n - 1, found)
            <= 0)
            return;
        for (std::int32_t position : found) {
            const std::optional<ClsMArker> read = ClsMArker::ReadAt(replay, position);
            if (!read)
                continue;   // a marker frame that cannot be read is left out
            const ClsMArker& marker = *read;
            // Creating the item with the list as parent appends it at once, so the count read
            // below includes it.
            auto* item = new QTreeWidgetItem(lstMarker_);
            item->setText(ColMarker, QStringLiteral("Marker ") + QString::number(marker.ID()));
            item->setIcon(ColMarker, listIcon(marker.MarkerType() == 1));
            item->setText(ColTime, marker.sTime());
            item->setText(ColType, QString::number(marker.MarkerType()));
            item->setText(ColId, QStringLiteral("%1").arg(marker.ID(), 3, 10, QLatin1Char('0')));
            // k is the new row's number counted from one: its image is at k - 1, and the line from
            // the row before it at k - 2. For the third row these are markers_[2] and lines_[1].
            const std::size_t k = static_cast<std::size_t>(lstMarker_->topLevelItemCount());
            if (markers_.size() < k)
                markers_.resize(k);
            if (lines_.size() < k)
                lines_.resize(k);
            MarkerImage& image = markers_[k - 1];
            image.visible = false;
            image.toolTip = marker.sTime();
            // The frame's position in the trace; DrawRxLevelPath takes the positions of two
            // neighbours as the ends of the stretch it shows.
            image.frameIndex = position;
            if (k > 1)
                lines_[k - 2].visible = false;
        }
    } catch (const vorn::VornError&) {
        // The trace port went away while the list was read: the list keeps what was read.
    }
}

// ---- Selection and blinking ----------------------------------------------------------------

void FrmMapping::giveRestPicture(int index)
{
    // Tolerates -1 and rows that are gone, so callers can pass selected_ without a test.
    if (index >= 0 && index < static_cast<int>(markers_.size()))
        markers_[static_cast<std::size_t>(index)].blinkPicture = false;
}

// Selects a row, from the list or from a press on the plan. A placed marker starts to blink; for
// one not yet placed, the former selection just ends.
void FrmMapping::LstMarker_ItemClick(int row)
{
    QTreeWidgetItem* item = lstMarker_->topLevelItem(row);
    if (!item)
        return;
    lstMarker_->setCurrentItem(item);
    tbrMapping_->findChild<QAction*>(QStringLiteral("Play"))->setEnabled(item->text(ColType) == QStringLiteral("1"));
    if (row >= static_cast<int>(markers_.size()) || !markers_[static_cast<std::size_t>(row)].visible) {
        DeselectMarker();
        return;
    }
    if (selected_ >= 0 && selected_ < static_cast<int>(markers_.size())) {
        giveRestPicture(selected_);
        // The marker being dragged is hidden on purpose and must stay so until it is dropped.
        if (selected_ != draggedOnPlan_)
            markers_[static_cast<std::size_t>(selected_)].visible = true;
    }
    selected_ = row;
    // Phase 0 makes the first tick show the inverted picture, so a new selection is soon visible.
    blinkPhase_ = 0;
    tmrBlink_.setEnabled(true);
    picMapping_->update();
}

void FrmMapping::TmrBlink_Timer()
{
    // DeselectMarker leaves the timer running; without a selection its ticks end here.
    if (selected_ < 0 || selected_ >= static_cast<int>(markers_.size()))
        return;
    MarkerImage& m = markers_[static_cast<std::size_t>(selected_)];
    // The phase alternates 0, 1, 0, giving inverted, normal, inverted.
    m.blinkPicture = blinkPhase_ == 0;
    blinkPhase_ = blinkPhase_ == 0 ? 1 : 0;
    picMapping_->update();
}

// The normal picture is put back first, or the marker could stay inverted once the ticks no longer
// reach it.
void FrmMapping::DeselectMarker()
{
    if (selected_ >= 0) {
        giveRestPicture(selected_);
        selected_ = -1;
        picMapping_->update();
    }
}

// Resets the blink pictures and repaints; the button's state, read in paintPlan, decides between
// full and reduced markers. They are made smaller, not hidden.
void FrmMapping::ShowHideMarker()
{
    for (int i = 0; i < static_cast<int>(markers_.size()); ++i)
        giveRestPicture(i);
    picMapping_->update();
}

// ---- Placing markers and the RX-level path -------------------------------------------------

void FrmMapping::PicMapping_DragOver(int i, QPointF p)
{
    // i is a list row and p the marker's centre. Rows are checked against both list and array,
    // since markers_ has one entry even when the list is empty.
    const int n = lstMarker_->topLevelItemCount();
    if (i < 0 || i >= n || i >= static_cast<int>(markers_.size()))
        return;
    const auto placed = [this](int k) { return markers_[static_cast<std::size_t>(k)].visible; };
    // Line i runs from row i to row i + 1, so a marker touches lines i and i - 1. Each is drawn
    // only if the neighbour is placed. The dots stay put during the drag and follow at the drop.
    if (i < n - 1 && placed(i + 1)) {
        Line& line = lines_[static_cast<std::size_t>(i)];
        line.p1 = p;
        line.p2 = markers_[static_cast<std::size_t>(i + 1)].centre();
        line.visible = true;
    }
    if (i > 0 && placed(i - 1)) {
        Line& line = lines_[static_cast<std::size_t>(i - 1)];
        line.p1 = markers_[static_cast<std::size_t>(i - 1)].centre();
        line.p2 = p;
        line.visible = true;
    }
    picMapping_->update();
}

// Puts marker i down with its centre at p, redraws the lines and dots to both neighbours, selects
// it and marks the mapping as changed. Loading and refreshGraph use it too, so a change here
// affects more than the mouse.
void FrmMapping::PicMapping_DragDrop(int i, QPointF p)
{
    const int n = lstMarker_->topLevelItemCount();
    if (i < 0 || i >= n || i >= static_cast<int>(markers_.size()))
        return;
    // The former state is put back at the end rather than plain true, so a caller that has
    // switched painting off keeps it off.
    const bool drawing = picMapping_->updatesEnabled();
    picMapping_->setUpdatesEnabled(false);
    MarkerImage& m = markers_[static_cast<std::size_t>(i)];
    m.blinkPicture = false;
    m.topLeft = p - QPointF(MarkerSize / 2.0, MarkerSize / 2.0);
    m.visible = true;
    const auto placed = [this](int k) { return markers_[static_cast<std::size_t>(k)].visible; };
    // The lines follow the drop point (a drop without a drag-over before it included).
    if (i < n - 1 && placed(i + 1)) {
        lines_[static_cast<std::size_t>(i)] = {m.centre(), markers_[static_cast<std::size_t>(i + 1)].centre(), true};
        // The dots are laid along the stored line, so the line must be set first. Dropping row 4
        // between placed rows 3 and 5 redraws paths 4 and 3.
        DrawRxLevelPath(i);
    }
    if (i > 0 && placed(i - 1)) {
        lines_[static_cast<std::size_t>(i - 1)] = {markers_[static_cast<std::size_t>(i - 1)].centre(), m.centre(), true};
        DrawRxLevelPath(i - 1);
    }
    setSaveEnabled(true);
    if (selected_ >= 0 && selected_ != i)
        giveRestPicture(selected_);
    selected_ = i;
    blinkPhase_ = 0;
    tmrBlink_.setEnabled(true);
    picMapping_->setUpdatesEnabled(drawing);
    picMapping_->update();
}

// Lays the level dots along line i, from the frames between markers i and i + 1. Callers make sure
// that row i + 1 exists.
void FrmMapping::DrawRxLevelPath(int i)
{
    const Line& line = lines_[static_cast<std::size_t>(i)];
    if (!line.visible || !connected() || !frmColor_)
        return;
    const std::int32_t first = markers_[static_cast<std::size_t>(i)].frameIndex;
    const std::int32_t last = markers_[static_cast<std::size_t>(i + 1)].frameIndex;
    std::vector<RxLevelPath::Dot> placed;
    // The replay is looked up afresh each time because the port can go away; the line then stays
    // without new dots.
    try {
        const vorn::VornReplay& replay = myZeloConnector_->MyVorn().ReplayOf(connectedPhone_->portHandle(kAid2G5));
        placed = RxLevelPath::Place(replay, first, last, line.p1, line.p2,
                                    connectedPhone_->AId2G5()->InfosAndSettings(), frmColor_->Legend());
    } catch (const vorn::VornError&) {
        return;
    }
    QTreeWidgetItem* item = lstMarker_->topLevelItem(i + 1);
    // The first path to a row reserves its slots at the end of dots_ and notes where they start;
    // later drops overwrite the same slots. The last entry is always spare: from size 1, a path of
    // 4 dots starts at 0 and makes the size 5, the next of 3 starts at 4 and makes it 8.
    if (item->text(ColFirstDot).isEmpty()) {
        item->setText(ColFirstDot, QString::number(dots_.size() - 1));
        dots_.resize(dots_.size() + placed.size());
    }
    const std::size_t start = item->text(ColFirstDot).toULongLong();
    // Bounded by dots_ too: slots are reserved once, so a later path with more dots cannot write
    // past the end.
    for (std::size_t j = 0; j < placed.size() && start + j < dots_.size(); ++j)
        dots_[start + j] = {placed[j].centre, placed[j].level, placed[j].colour, true};
}

// Runs when the legend's colours change. Each dot keeps its level as a tag, so it can be coloured
// again without reading the trace.
void FrmMapping::recolour()
{
    if (!frmColor_)
        return;
    for (Dot& d : dots_) {
        // A copy is passed, so the dot's own tag stays as it is whatever RxColor does with it.
        QString tag = d.tag;
        d.colour = frmColor_->RxColor(tag);
    }
    picMapping_->update();
}

// Drops each placed marker again where it lies, so that lines and dots are worked out anew. As
// after any drop, Save is then enabled and the last marker dropped is selected.
void FrmMapping::refreshGraph()
{
    loading_ = true;
    for (int i = 0; i < static_cast<int>(markers_.size()); ++i)
        if (markers_[static_cast<std::size_t>(i)].visible)
            PicMapping_DragDrop(i, markers_[static_cast<std::size_t>(i)].centre());
    loading_ = false;
    SetRedraw(true);
}

// Pairs of calls bracket a group of changes. Switching on repaints at once, unless a load is under
// way that will repaint at its own end.
void FrmMapping::SetRedraw(bool on)
{
    picMapping_->setUpdatesEnabled(on);
    if (on && !loading_)
        picMapping_->repaint();
}

// Searches from the last marker back, the reverse of the painting order, so that of two
// overlapping markers the one on top is found. Gives -1 when there is none.
int FrmMapping::markerAt(QPointF point) const
{
    for (int i = static_cast<int>(markers_.size()) - 1; i >= 0; --i) {
        const MarkerImage& m = markers_[static_cast<std::size_t>(i)];
        if (m.visible && QRectF(m.topLeft, QSizeF(MarkerSize, MarkerSize)).contains(point))
            return i;
    }
    return -1;
}

// ---- Drawing, scrolling, zoom and layout ---------------------------------------------------

void FrmMapping::paintPlan(QPainter& p) const
{
    p.save();
    // From here on coordinates are twips, as the arrays hold them; pen widths and sizes are scaled
    // too, which is why the line's width is one pixel in twips.
    p.scale(1.0 / Twips::perPixelX(), 1.0 / Twips::perPixelY());
    if (planVisible_ && !plan_.isNull())
        p.drawImage(QRectF(planPos_, planSize_), plan_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qColor(LineColour), Twips::perPixelX()));
    for (const Line& l : lines_)
        if (l.visible)
            p.drawLine(l.p1, l.p2);
    p.setPen(Qt::NoPen);
    // Drawn after the lines and before the markers, so dots lie on their line and markers stay on
    // top.
    for (const Dot& d : dots_) {
        if (!d.visible)
            continue;
        p.setBrush(qColor(d.colour));
        p.drawEllipse(d.centre, DotWidth / 2.0, DotHeight / 2.0);
    }
    // Button up means the small picture. Both variants are built once per paint and shared by the
    // markers.
    const bool reduced = !tbrMapping_->findChild<QAction*>(QStringLiteral("MarkerVisible"))->isChecked();
    const QPixmap pictures[2] = {markerPicture(reduced, false), markerPicture(reduced, true)};
    for (const MarkerImage& m : markers_)
        if (m.visible)
            p.drawPixmap(QRectF(m.topLeft, QSizeF(MarkerSize, MarkerSize)), pictures[m.blinkPicture ? 1 : 0],
                         QRectF(pictures[0].rect()));
    p.restore();
}

// Sets each bar to the part of the plan that does not fit. A bar with nothing to scroll goes to 0
// first, which brings the plan back to the edge through scrolled.
void FrmMapping::AdjustScrollBars()
{
    const int areaHeight = Twips::height(picMapping_), areaWidth = Twips::width(picMapping_);
    const double planHeight = planSize_.height(), planWidth = planSize_.width();
    if (areaHeight - Twips::height(hsc_) >= planHeight) {
        vsc_->setValue(0);
        vsc_->setEnabled(false);
    } else {
        vsc_->setEnabled(true);
        // The range is in pixels, as scrolled expects. With a plan of 12000 twips, an area of
        // 5160, a bar of 255 and 15 twips a pixel: (12000 - 4905) / 15 = 473.
        vsc_->setRange(0, static_cast<int>((planHeight - (areaHeight - Twips::height(hsc_))) / Twips::perPixelY()));
    }
    if (areaWidth - Twips::width(vsc_) >= planWidth) {
        hsc_->setValue(0);
        hsc_->setEnabled(false);
    } else {
        hsc_->setEnabled(true);
        hsc_->setRange(0, static_cast<int>((planWidth - (areaWidth - Twips::width(vsc_))) / Twips::perPixelX()));
    }
}

// Moves the plan to the bar's value and everything on it by the same distance, since their
// positions count from the area, not from the plan.
void FrmMapping::scrolled(Qt::Orientation orientation, int value)
{
    SetRedraw(false);
    const bool vertical = orientation == Qt::Vertical;
    const int perPixel = vertical ? Twips::perPixelY() : Twips::perPixelX();
    const double planStart = vertical ? planPos_.y() : planPos_.x();
    // How far the plan still has to go. At 15 twips a pixel, value 40 with the plan at -300 gives
    // 600 - 300 = 300: the items move by -300 and the plan ends at -600.
    const double shift = std::floor(value * perPixel + planStart);
    const QPointF by = vertical ? QPointF(0, -shift) : QPointF(-shift, 0);
    if (vertical)
        planPos_.setY(-(value * perPixel));
    else
        planPos_.setX(-(value * perPixel));
    // Hidden entries move as well, so the arrays stay in step with the plan.
    for (Dot& d : dots_)
        d.centre += by;
    for (Line& l : lines_) {
        l.p1 += by;
        l.p2 += by;
    }
    for (MarkerImage& m : markers_)
        m.topLeft += by;
    SetRedraw(true);
}

void FrmMapping::CboZoom_Click()
{
    const int choice = cboZoom_->currentIndex();
    if (choice < 0)
        return;
    const int value = kZooms[choice];
    const double f = value / 100.0;
    // The items already carry the present zoom, so they need the step from it: 100 to 150 gives
    // 1.5, then 150 to 75 gives 0.5. The plan is sized from its natural size instead.
    const double ratio = f / (zoom_ / 100.0);
    planSize_ = planNatural_ * f;
    AdjustScrollBars();
    ScaleMapItems(ratio);
    zoom_ = value;
}

// Multiplies the positions of the visible items, measured from the area's top left corner. Sizes
// do not change.
void FrmMapping::ScaleMapItems(double ratio)
{
    SetRedraw(false);
    const auto scaled = [ratio](QPointF p) { return QPointF(std::trunc(p.x()) * ratio, std::trunc(p.y()) * ratio); };
    for (Dot& d : dots_)
        if (d.visible)
            d.centre = scaled(d.centre);
    for (Line& l : lines_)
        if (l.visible) {
            l.p1 *= ratio;
            l.p2 *= ratio;
        }
    // The centre is scaled, not the corner: markers keep their size, and scaling the corner would
    // slide them off their spot. A centre of 1000 at ratio 1.5 goes to 1500.
    for (MarkerImage& m : markers_)
        if (m.visible)
            m.topLeft = scaled(m.centre()) - QPointF(MarkerSize / 2.0, MarkerSize / 2.0);
    SetRedraw(true);
}

void FrmMapping::layoutPlanArea()
{
    const int w = Twips::width(picMapping_), h = Twips::height(picMapping_);
    // The bar's thickness comes from the current style in pixels and is turned into twips for the
    // placing below.
    const int bar = Twips::toTwipsX(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    Twips::setGeometry(vsc_, w - bar, 0, bar, std::max(0, h - kCorner));
    Twips::setGeometry(hsc_, 0, h - bar, std::max(0, w - kCorner), bar);
    Twips::setGeometry(cmdCoin_, w - bar, h - bar, kCorner, kCorner);
    // A new area size changes how much of the plan fits, so the ranges are set again.
    AdjustScrollBars();
}

void FrmMapping::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A minimized window has no useful size to lay the children out for.
    if (isMinimized())
        return;
    rbr_->setGeometry(0, 0, width(), Twips::toPixelsY(kPlanTop) - 2);
    const int statusHeight = sbr_->sizeHint().height();
    sbr_->setGeometry(0, height() - statusHeight, width(), statusHeight);
    const int scaleHeight = Twips::toTwipsY(height()), scaleWidth = Twips::toTwipsX(width());
    const int statusTwips = Twips::toTwipsY(statusHeight);
    // Skipped when the window is too low, which would give heights near or below zero. At 6510
    // twips with a status bar of 300, the list gets 6510 - 1755 - 300 = 4455 and the plan area
    // 1755 + 4455 - 495 - 15 = 5700.
    if (kListTop + 30 + statusTwips < scaleHeight) {
        const int listHeight = scaleHeight - kListTop - statusTwips;
        Twips::setHeight(lstMarker_, listHeight);
        Twips::setHeight(picMapping_, kListTop + listHeight - kPlanTop - 15);
    }
    if (kPlanLeft + 60 < scaleWidth)
        Twips::setWidth(picMapping_, scaleWidth - kPlanLeft - 60);
}

// ---- Dragging from the list and closing ----------------------------------------------------

void FrmMapping::startListDrag()
{
    QTreeWidgetItem* item = lstMarker_->currentItem();
    if (!item || lstMarker_->topLevelItemCount() == 0)
        return;
    // The row is what travels in the drag, and it must have an entry in markers_ for the drop to
    // use.
    const int row = lstMarker_->indexOfTopLevelItem(item);
    if (row < 0 || row >= static_cast<int>(markers_.size()))
        return;
    markers_[static_cast<std::size_t>(row)].topLeft = QPointF(0, 0);
    auto* drag = new QDrag(lstMarker_);
    auto* data = new QMimeData;
    data->setData(kMarkerMime, QByteArray::number(row));
    drag->setMimeData(data);
    drag->setPixmap(markerPicture(false, false));
    // The middle of the picture is under the pointer, so the drop point is the marker's centre.
    drag->setHotSpot(QPoint(drag->pixmap().width() / 2, drag->pixmap().height() / 2));
    // Returns when the drag is over; the plan area's move and drop events run inside this call.
    drag->exec(Qt::MoveAction);
}

// Starts a drag from the list once the pointer has moved far enough with the left button down.
// Presses are only noted and passed on, so the list still selects the row that startListDrag then
// takes.
bool FrmMapping::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstMarker_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            listPress_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        else if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Compares the sum of both distances with the system's threshold: from (20, 20) to
            // (26, 25) is 11, enough for a threshold of 10. A slight shake during a click stays a
            // click.
            if ((mouse->buttons() & Qt::LeftButton)
                && (mouse->position().toPoint() - listPress_).manhattanLength() >= QApplication::startDragDistance()) {
                startListDrag();
                // The move is used up here, or the list would treat it as one of its own as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Asks about unsaved changes first, while the close can still be refused; timer, trace and legend
// are let go only when it goes through.
void FrmMapping::closeEvent(QCloseEvent* event)
{
    if (unsavedChanges()) {
        // When the program ends, a mapping that was never saved is asked about too: the
        // markers placed on it would be gone without a word. Yes then opens the save dialog.
        const bool programEnds = FormRegistry::unloadMode(this) == UnloadMode::MDIForm;
        const std::int32_t answer = AskSaveMapping(true, programEnds);
        // A save that failed or was cancelled keeps the window and its changes as well.
        if (answer == MsgBoxAnswer::Cancel || (answer == MsgBoxAnswer::Yes && unsavedChanges())) {
            event->ignore();
            return;
        }
    }
    tmrBlink_.setEnabled(false);
    // Without this the Disconnected event would run CLear on a window that is about to go.
    keepOnDisconnect_ = true;
    closeTrace();
    keepOnDisconnect_ = false;
    // Deleted here because the legend belongs to the host's window and would stay on screen after
    // this one has closed.
    if (frmColor_) {
        frmColor_->Unload();
        delete frmColor_.data();
    }
    event->accept();
}
