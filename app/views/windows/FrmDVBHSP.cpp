/*
 * Joins a toolbar, a service list and a volume slider to two objects of the phone: oSPDVBH_ for
 * the TV and its services, oISDVBH_ for the AV path, mute and volume. User actions end in a call
 * to one of them, and their signals come back to the handlers that update the window. TV state 1
 * with an empty list starts a chain: the service count is requested, then the details of each
 * service, then the play state. The handlers share tvState_, playingRow_ and dragOrigin_, which is
 * 0 or more while the volume cursor is dragged.
 */
#include "FrmDVBHSP.h"

#include "AirText.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ControlPictures.h"
#include "FrmToolTip.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHSP.h"

#include <QActionGroup>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Column 0 of each service row keeps the service's index under this role. Playing a service and
// marking the playing row both go by it, not by the row number.
constexpr int TagRole = Qt::UserRole;
// The furthest left edge the cursor can have, 990 - 210 = 780 twips, which stands for volume 100.
constexpr int Track = FrmDVBHSP::TrackWidth - FrmDVBHSP::CursorWidth;   // w
constexpr int kVolumeTipWidth = 1200; // twips: room for "Volume 100%"

// The key becomes the action's object name, which button() searches for, and is also what
// Tbr_ButtonPressed compares. Push is a plain button, Check can be checked on its own, and AvGroup
// buttons exclude one another.
struct ButtonDef {
    const char* key;   // nullptr: a separator
    const char* image;
    const char* tip;
    enum Kind { Push, AvGroup, Check } kind;
};

// The pictures of `Iml`: the style's standard pictures stand in for the toolbar's images; the
// service types and the TV's state are tiles.
void FillPictures(ImageList& list, const QStyle& style)
{
    static const struct {
        const char* image;
        QStyle::StandardPixmap pixmap;
    } kStandard[] = {
        {"StartStop", QStyle::SP_ComputerIcon},       {"PlayService", QStyle::SP_MediaPlay},
        {"StopService", QStyle::SP_MediaStop},        {"NormalScreen", QStyle::SP_TitleBarNormalButton},
        {"FullScreen", QStyle::SP_TitleBarMaxButton}, {"AVExternal", QStyle::SP_DriveNetIcon},
        {"AudioOff", QStyle::SP_MediaVolumeMuted},    {"AudioOn", QStyle::SP_MediaVolume},
    };
    // These keys are matched against the text of Service.sType(), so they must keep the same
    // spelling.
    static const struct {
        const char* image;
        QRgb colour;
        const char* mark;
    } kServiceTypes[] = {{"TV", 0xFF1E5AA8, "TV"}, {"Radio", 0xFF8B3A8B, "R"}, {"Data", 0xFF8B6914, "D"}};
    for (const auto& p : kStandard)
        list.Add(QString::fromLatin1(p.image), style.standardIcon(p.pixmap).pixmap(16, 16));
    for (const auto& p : kServiceTypes)
        list.Add(QString::fromLatin1(p.image), ControlPictures::Tile(p.colour, p.mark));
    ControlPictures::AddTvPictures(list);
}

const ButtonDef kButtons[] = {
    {"StartStop", "StartStop", "Start/stop TV", ButtonDef::Push},
    {nullptr, nullptr, nullptr, ButtonDef::Push},
    {"PlayService", "PlayService", "Play service", ButtonDef::Push},
    {"StopService", "StopService", "Stop service", ButtonDef::Push},
    {nullptr, nullptr, nullptr, ButtonDef::Push},
    {"AVNormalScreen", "NormalScreen", "Normal screen", ButtonDef::AvGroup},
    {"AVFullScreen", "FullScreen", "Full screen", ButtonDef::AvGroup},
    {"AVExternal", "AVExternal", "External output (composite PAL video)", ButtonDef::AvGroup},
    {nullptr, nullptr, nullptr, ButtonDef::Push},
    {"Mute", "AudioOff", "Mute", ButtonDef::Check},
};

// The position in this array is the path number used with the phone, both in SetAVPath and in
// AVPathChange: 0, 1 and 2 in this order.
const char* const kAvPaths[] = {"AVNormalScreen", "AVFullScreen", "AVExternal"};

} // namespace

// Members are initialised in the order the class declares them. The volume holder, the track and
// the cursor must stay in that order there, since each is the parent of the next.
FrmDVBHSP::FrmDVBHSP(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmDVBHSP", "DVB-H Controller", 8, 0, CloseRule::None, FrozenTest::None}, parent),
      tbr_(new QToolBar(this)), lvwService_(new QTreeWidget(this)), picVolume_(new QWidget(this)),
      upnlVolume_(new UctlPanel(picVolume_)), picCurseurVolume_(new QLabel(upnlVolume_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbr_->setObjectName(QStringLiteral("Tbr"));
    tbr_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbr_->setIconSize(QSize(16, 16));
    // The pictures must be in the list before the loop below asks for them by key.
    FillPictures(Iml_, *style());
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const ButtonDef& def : kButtons) {
        if (!def.key) {
            tbr_->addSeparator();
            continue;
        }
        QAction* action = tbr_->addAction(QString::fromLatin1(def.key));
        action->setObjectName(QString::fromLatin1(def.key));
        action->setToolTip(QString::fromLatin1(def.tip));
        action->setProperty("image", QString::fromLatin1(def.image));
        action->setIcon(QIcon(Iml_.Picture(QString::fromLatin1(def.image))));
        // Buttons start disabled; the handlers enable them when the phone's answers arrive.
        action->setEnabled(false);
        if (def.kind != ButtonDef::Push)
            action->setCheckable(true);
        if (def.kind == ButtonDef::AvGroup)
            group->addAction(action);
        const QString key = QString::fromLatin1(def.key);
        // The triggered signal comes from a user's action and not from setChecked, so a handler
        // that checks a button to show the phone's answer does not send a command back.
        connect(action, &QAction::triggered, this, [this, key] { Tbr_ButtonPressed(key); });
    }
    // The volume slider, the toolbar's last holder.
    picVolume_->setObjectName(QStringLiteral("PicVolume"));
    Twips::setWidth(picVolume_, 1050);
    Twips::setHeight(picVolume_, 240);
    picVolume_->setFixedSize(picVolume_->size());
    upnlVolume_->setObjectName(QStringLiteral("UpnlVolume"));
    Twips::setGeometry(upnlVolume_, 30, 67, TrackWidth, TrackHeight);
    picCurseurVolume_->setObjectName(QStringLiteral("PicCurseurVolume"));
    picCurseurVolume_->setToolTip(QStringLiteral("Volume"));
    picCurseurVolume_->setAutoFillBackground(true);
    picCurseurVolume_->setBackgroundRole(QPalette::Dark);
    picCurseurVolume_->setCursor(Qt::SizeHorCursor);
    Twips::setGeometry(picCurseurVolume_, 0, 0, CursorWidth, TrackHeight);
    // Hidden until the TV is reported on or a volume arrives.
    picCurseurVolume_->hide();
    // The label and the track have no mouse handling of their own here; eventFilter passes their
    // mouse events to the slider methods.
    picCurseurVolume_->installEventFilter(this);
    upnlVolume_->installEventFilter(this);
    QAction* volume = tbr_->addWidget(picVolume_);
    volume->setObjectName(QStringLiteral("Volume"));
    layout->addWidget(tbr_);

    lvwService_->setObjectName(QStringLiteral("LvwService"));
    lvwService_->setRootIsDecorated(false);
    lvwService_->setColumnCount(4);
    lvwService_->setHeaderLabels({QStringLiteral("Num"), QStringLiteral("Name"), QStringLiteral("To air"), QString()});
    for (int c = 0; c < 4; ++c)
        lvwService_->setColumnWidth(c, Twips::toPixelsX(1440));
    lvwService_->setEnabled(false);
    connect(lvwService_, &QTreeWidget::itemDoubleClicked, this, [this] { LvwService_DblClick(); });
    layout->addWidget(lvwService_, 1);
    setTvIcon(QStringLiteral("TvOff"));

    if (ClsMobile* phone = host.Connector().ConnectedZelo())
        if (cAIdDVBH* aid = phone->AIdDVBH()) {
            oISDVBH_ = aid->InfosAndSettings();
            oSPDVBH_ = aid->ServicesAndProcedures();
        }
    if (oSPDVBH_) {
        connect(oSPDVBH_, &cDVBHSP::TVStateChange, this, &FrmDVBHSP::oSPDVBH_TVStateChange);
        connect(oSPDVBH_, &cDVBHSP::NumberOfServiceUpdated, this, &FrmDVBHSP::oSPDVBH_NumberOfServiceUpdated);
        connect(oSPDVBH_, &cDVBHSP::ServiceDetailsUpdated, this, [this](const std::shared_ptr<cDVBHService>& s) {
            if (s)
                oSPDVBH_ServiceDetailsUpdated(*s);
        });
        // Playing and buffering differ just in the text shown in the last column, so both go to
        // markPlaying.
        connect(oSPDVBH_, &cDVBHSP::ServicePlay, this,
                [this](std::int32_t id) { markPlaying(id, QStringLiteral("Playing...")); });
        connect(oSPDVBH_, &cDVBHSP::ServiceBuffering, this,
                [this](std::int32_t id) { markPlaying(id, QStringLiteral("Buffering...")); });
        connect(oSPDVBH_, &cDVBHSP::ServiceStop, this, &FrmDVBHSP::oSPDVBH_ServiceStop);
    }
    if (oISDVBH_) {
        connect(oISDVBH_, &cDVBHIS::AVPathChange, this, &FrmDVBHSP::oISDVBH_AVPathChange);
        connect(oISDVBH_, &cDVBHIS::MuteChange, this, &FrmDVBHSP::oISDVBH_MuteChange);
        connect(oISDVBH_, &cDVBHIS::VolumeChange, this, &FrmDVBHSP::oISDVBH_VolumeChange);
    }
    // Asked last, when the handlers are connected, so that the answer finds them in place.
    if (oSPDVBH_)
        oSPDVBH_->RequestTVState();
}

// The handlers use this to decide whether to enable controls that send. It is false with no phone
// connected and for a virtual one.
bool FrmDVBHSP::active() const
{
    ClsMobile* phone = host().Connector().ConnectedZelo();
    return phone && !phone->Virtual();
}

QAction* FrmDVBHSP::button(const char* key) const
{
    return tbr_->findChild<QAction*>(QString::fromLatin1(key));
}

// One percent is 7.8 twips of the 780: x = 390 gives 50, x = 3 gives 0 (0.38) and x = 4 gives 1
// (0.51).
int FrmDVBHSP::VolumeOf(int x)
{
    return static_cast<int>(std::nearbyint(x * 100.0 / Track));
}

// Rounding to whole twips is much finer than one percent, so a volume survives the way there and
// back: 33 gives 257 (257.4), and 257 gives 33 again (32.95).
int FrmDVBHSP::PositionOf(int volume)
{
    return static_cast<int>(std::nearbyint(Track * volume / 100.0));
}

void FrmDVBHSP::setTvIcon(const QString& image)
{
    setWindowIcon(QIcon(Iml_.Picture(image)));
}

void FrmDVBHSP::placeCursor(int x)
{
    cursorX_ = x;
    Twips::setLeft(picCurseurVolume_, x);
}

void FrmDVBHSP::moveCursorTo(int x)
{
    placeCursor(x);
    upnlVolume_->Box(0, 0, static_cast<float>(x), static_cast<float>(TrackHeight), BoxColour);
}

// --- the services and procedures ---------------------------------------------------------

void FrmDVBHSP::oSPDVBH_TVStateChange(std::int32_t TVState)
{
    const bool on = active();
    if (TVState == 0) {
        lvwService_->clear();
        lvwService_->setEnabled(false);
        for (const char* key : {"Mute", "StopService", "PlayService", "AVNormalScreen", "AVFullScreen", "AVExternal"})
            button(key)->setEnabled(false);
        picCurseurVolume_->hide();
        upnlVolume_->CLear();
        tvState_ = 0;
        // The list has just been emptied, so an old row number would point at nothing, or later at
        // another service.
        playingRow_ = -1;
        setTvIcon(QStringLiteral("TvOff"));
    } else if (TVState == 1) {
        lvwService_->setEnabled(on);
        // A repeated report of state 1 does not load the services again once the list has rows.
        // Switching off empties it, so the next start does load them.
        if (lvwService_->topLevelItemCount() == 0)
            oSPDVBH_->RequestNumberOfService();
        // The answers reach the mute, volume and AV path handlers. Mute is not enabled in this
        // branch but when one of those answers allows it.
        if (oISDVBH_) {
            oISDVBH_->RequestMuteMode();
            oISDVBH_->RequestVolume();
            oISDVBH_->RequestAVPathMode();
        }
        picCurseurVolume_->show();
        picCurseurVolume_->setEnabled(on);
        button("PlayService")->setEnabled(on);
        tvState_ = 1;
        for (const char* key : kAvPaths)
            button(key)->setEnabled(on);
        setTvIcon(QStringLiteral("TvOn"));
    } else if (TVState == 2) {
        // State 2 is just remembered. As it is not 0, pressing StartStop then asks for the TV to
        // stop.
        tvState_ = 2;
    }
    button("StartStop")->setEnabled(on);
}

void FrmDVBHSP::oSPDVBH_NumberOfServiceUpdated(std::int32_t Number)
{
    // The rows are rebuilt from the detail answers, so the old ones go first, and the playing mark
    // with them. With a count of 0 the loop sends nothing and the list stays empty.
    lvwService_->clear();
    playingRow_ = -1;
    // The requests go out one after the other without letting other events run between
    // them: sending never waits, and a second count or a close cannot break into the loop.
    for (std::int32_t index = 0; index < Number; ++index)
        oSPDVBH_->RequestServiceDetails(index);
    // Requested after the details, because markPlaying can mark a row only once it is in the list.
    oSPDVBH_->RequestServiceState();
}

void FrmDVBHSP::oSPDVBH_ServiceDetailsUpdated(const cDVBHService& Service)
{
    // Giving the list as parent appends the row at the end and makes the list its owner.
    auto* row = new QTreeWidgetItem(lvwService_);
    row->setText(0, Service.Number());
    // A type without a picture of its own ("Unknown", "***") shows none.
    row->setIcon(0, QIcon(Iml_.Picture(Service.sType())));
    row->setData(0, TagRole, Service.Index());
    row->setText(1, AirText::Visible(Service.ServiceName()));
    row->setText(2, Service.ToAirProperty());
}

void FrmDVBHSP::markPlaying(std::int32_t ServiceID, const QString& text)
{
    // The bounds test covers both -1 and a row number the list no longer has. The old mark is
    // cleared first, so that one row at most carries a text.
    if (playingRow_ >= 0 && playingRow_ < lvwService_->topLevelItemCount())
        lvwService_->topLevelItem(playingRow_)->setText(3, QString());
    // The row whose tag is the index: rows need not have arrived in index order.
    playingRow_ = -1;
    for (int r = 0; r < lvwService_->topLevelItemCount(); ++r)
        if (lvwService_->topLevelItem(r)->data(0, TagRole).toInt() == ServiceID) {
            // If the service with index 2 arrived first, it sits in row 0, and 0 is what is kept
            // here.
            playingRow_ = r;
            lvwService_->topLevelItem(r)->setText(3, text);
            break;
        }
    // Done even when no row matched, so a service that is missing from the list can still be
    // stopped.
    button("StopService")->setEnabled(active());
}

void FrmDVBHSP::oSPDVBH_ServiceStop()
{
    if (playingRow_ >= 0 && playingRow_ < lvwService_->topLevelItemCount())
        lvwService_->topLevelItem(playingRow_)->setText(3, QString());
    playingRow_ = -1;
    button("StopService")->setEnabled(false);
}

// --- the infos and settings ---------------------------------------------------------------

void FrmDVBHSP::oISDVBH_AVPathChange(std::int32_t AVpath)
{
    // These limits are those of kAvPaths; another number would index outside it.
    if (AVpath < 0 || AVpath > 2)
        return;
    // The action group is exclusive, so checking this button unchecks the other two.
    button(kAvPaths[AVpath])->setChecked(true);
    // Path 2 is the external output; mute and the volume cursor are disabled for it.
    const bool screen = AVpath != 2;
    button("Mute")->setEnabled(screen);
    picCurseurVolume_->setEnabled(screen);
}

void FrmDVBHSP::oISDVBH_MuteChange(bool MuteState)
{
    QAction* mute = button("Mute");
    mute->setEnabled(active());
    mute->setChecked(MuteState);
    // The picture follows the reported state, not the click. Its key is kept in the property, from
    // which the icon is then taken.
    mute->setProperty("image", MuteState ? QStringLiteral("AudioOff") : QStringLiteral("AudioOn"));
    mute->setIcon(QIcon(Iml_.Picture(mute->property("image").toString())));
    tbr_->update();
}

void FrmDVBHSP::oISDVBH_VolumeChange(std::int32_t Volume)
{
    // isHidden tells whether the cursor itself was hidden. isVisible would also be false while the
    // window is not yet on screen.
    if (picCurseurVolume_->isHidden()) {
        picCurseurVolume_->show();
        picCurseurVolume_->setEnabled(active());
    }
    // During a drag the answer is ignored, so that the cursor does not jump away from the mouse.
    // Otherwise the value is limited to the track: 120 counts as 100 and puts the cursor at 780.
    if (dragOrigin_ < 0)
        moveCursorTo(PositionOf(std::clamp(Volume, 0, 100)));
}

// --- the user's actions -------------------------------------------------------------------

void FrmDVBHSP::Tbr_ButtonPressed(const QString& key)
{
    if (key == QLatin1String("StartStop")) {
        // State 0 sends 1 to start; any other state, 2 included, sends 0 to stop.
        if (oSPDVBH_)
            oSPDVBH_->StartStopTV(tvState_ == 0 ? 1 : 0);
    } else if (key == QLatin1String("PlayService")) {
        LvwService_DblClick();
    } else if (key == QLatin1String("StopService")) {
        // A first argument of 0 stops, while LvwService_DblClick passes 1 with the service's index
        // to play.
        if (oSPDVBH_)
            oSPDVBH_->PlayService(0, 0);
    } else if (key == QLatin1String("Mute")) {
        // A checkable action has already changed over when it signals, so isChecked gives the
        // state the user wants.
        if (oISDVBH_)
            oISDVBH_->SetMuteMode(button("Mute")->isChecked() ? 1 : 0);
    } else {
        // The remaining keys are the AV paths; a key that is not in the table sends nothing.
        for (int path = 0; path < 3; ++path)
            if (key == QLatin1String(kAvPaths[path]) && oISDVBH_)
                oISDVBH_->SetAVPath(path);
    }
}

void FrmDVBHSP::LvwService_DblClick()
{
    // Nothing to play without a selected row.
    QTreeWidgetItem* row = lvwService_->currentItem();
    // In Qt an item can be current without being selected, so both are tested. The PlayService
    // button comes here too, with no row clicked.
    if (!row || !row->isSelected() || !oSPDVBH_)
        return;
    oSPDVBH_->PlayService(1, row->data(0, TagRole).toInt());
}

void FrmDVBHSP::PicCurseurVolume_MouseDown(Qt::MouseButton button, int x)
{
    if (button != Qt::LeftButton)
        return;
    // Where inside the cursor it was grabbed. Being 0 or more, it also marks the drag as running
    // for the move and volume handlers.
    dragOrigin_ = x;
    if (!frmToolTip_)
        frmToolTip_ = new FrmToolTip(this);
    frmToolTip_->tooltipText()->setText(QStringLiteral("Volume"));
    frmToolTip_->resize(Twips::toPixelsX(kVolumeTipWidth), frmToolTip_->height());
    frmToolTip_->move(QCursor::pos() + QPoint(-4, -23));
    frmToolTip_->show();
}

void FrmDVBHSP::PicCurseurVolume_MouseMove(Qt::MouseButtons buttons, int x)
{
    if (!(buttons & Qt::LeftButton) || dragOrigin_ < 0)
        return;
    // x is measured from the cursor, which itself moves, so x - dragOrigin_ is the step still to
    // make. Grabbed at 50 with the cursor at 300, x = 80 gives 330, which is volume 42. The clamp
    // keeps the left edge between 0 and 780.
    const int left = std::clamp(CursorX() + x - dragOrigin_, 0, Track);
    moveCursorTo(left);
    if (frmToolTip_) {
        // arg replaces %1 and leaves the last percent sign as text.
        frmToolTip_->tooltipText()->setText(QStringLiteral("Volume %1%").arg(VolumeOf(left)));
        frmToolTip_->move(QCursor::pos().x() - frmToolTip_->width() / 2, frmToolTip_->y());
    }
}

void FrmDVBHSP::PicCurseurVolume_MouseUp()
{
    // Deleting is harmless when there is no tip, and the QPointer turns null, so the next press
    // makes a new one.
    delete frmToolTip_.data();
    // Cleared before the volume is sent, so that the phone's answer can place the cursor again.
    dragOrigin_ = -1;
    if (oISDVBH_)
        oISDVBH_->SetVolume(VolumeOf(CursorX()));
}

void FrmDVBHSP::UpnlVolume_MouseUp(Qt::MouseButton button, int x)
{
    // The cursor's enabled state stands for the whole slider, since the handlers do not disable
    // the track itself.
    if (button != Qt::LeftButton || !picCurseurVolume_->isEnabled())
        return;
    int left;
    // The cursor is centred on the click, half its width being 105. Past 885 it goes to 780,
    // before 105 it goes to 0, and a click at 495 puts it at 390, volume 50.
    if (x > TrackWidth - CursorWidth / 2)
        left = Track;
    else if (x < CursorWidth / 2)
        left = 0;
    else
        left = x - CursorWidth / 2;
    // The cursor goes there at once; the box follows when the phone answers with the volume.
    placeCursor(left);
    if (oISDVBH_)
        oISDVBH_->SetVolume(VolumeOf(left));
}

bool FrmDVBHSP::eventFilter(QObject* watched, QEvent* event)
{
    // The cast gives null for events that are not mouse events; these take the base class's way.
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return ReportWindow::eventFilter(watched, event);
    // Mouse positions come in pixels relative to the watched widget, while the slider methods
    // reckon in twips.
    const int x = Twips::toTwipsX(static_cast<int>(std::lround(mouse->position().x())));
    if (watched == picCurseurVolume_) {
        if (event->type() == QEvent::MouseButtonPress)
            PicCurseurVolume_MouseDown(mouse->button(), x);
        else if (event->type() == QEvent::MouseMove)
            PicCurseurVolume_MouseMove(mouse->buttons(), x);
        else if (event->type() == QEvent::MouseButtonRelease)
            PicCurseurVolume_MouseUp();
        else
            return false;
        // True ends the handling here, so the label does not get the event as well.
        return true;
    }
    if (watched == upnlVolume_ && event->type() == QEvent::MouseButtonRelease)
        UpnlVolume_MouseUp(mouse->button(), x);
    return ReportWindow::eventFilter(watched, event);
}
