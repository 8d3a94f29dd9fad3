// The toolbar strip: the main toolbar and the replay toolbar, built once at load, and the
// dispatch of the main toolbar's clicks and drop-down arrows.
#include "MDI.h"

#include "KeyedToolBar.h"

#include <QHBoxLayout>
#include <QMenu>

namespace {

// One button of a toolbar. key is the name the click and drop-down handlers compare, and image is
// a picture name that addButtons looks up in the image list. style and width go unchanged to
// KeyedToolBar::AddButton.
struct ButtonRow {
    const char* key;
    const char* toolTip;
    const char* image;
    int style;
    int width;
    bool separatorAfter;
};

// Row order is the order of the buttons on the bar. A key must also stand in kClickOrder and have
// a branch in TbrXPMain_Click, or a click on its button does nothing.
constexpr ButtonRow kMainButtons[] = {
    {"Connect", "Connect to Quelm test tool", "Connect", 24, 0, false},
    {"Disconnect", "Disconnect", "Disconnect", 16, 0, true},
    {"Frozen", "Freeze", "Unfrozen", 16, 0, true},
    {"Storage", "Storage", "Storage", 16, 0, true},
    {"Mapping", "Mapping", "Mapping", 16, 0, true},
    {"Trace", "Trace configuration", "Config", 26, 0, true},
    {"Forcing", "Forcing configuration", "Forcing", 18, 0, true},
    {"Scanning", "Scanning", "Scanning", 18, 0, true},
    {"RAU", "Routing Area Update request", "RAU", 16, 0, false},
    {"LAU", "Location Area Update request", "LAU", 16, 0, true},
    {"Infos", "Mobile Information and settings", "MIS", 16, 0, true},
    {"Tv", "DVB-H", "TvOff", 26, 0, false},
};

// InitTbr walks these rows twice: once to add the buttons, then again by key to set which of them
// start enabled.
constexpr ButtonRow kReplayButtons[] = {
    {"StartNewRecord", "Start new record", "StartNewRecord", 16, 0, true},
    {"OpenReplay", "Open replay", "Open", 24, 0, true},
    {"Play", "Play", "Play", 16, 0, false},
    {"Pause", "Pause", "Pause", 16, 245, false},
    {"Stop", "Stop", "Stop", 16, 0, false},
    {"GetNextFrame", "Get next frame", "GetNextFrame", 0, 0, true},
    {"Audio", "Audio", "AudioOff", 16, 0, false},
};

// Taking the table by array reference lets the compiler deduce N, so both tables share this code
// without passing a length that could go stale.
template <std::size_t N>
void addButtons(KeyedToolBar& toolbar, const ImageList& images, const ButtonRow (&rows)[N])
{
    for (const ButtonRow& row : rows) {
        // AddButton gets an index one below what IndexOf returns: a picture found at 5 is passed
        // as 4.
        toolbar.AddButton(QString::fromLatin1(row.toolTip), images.IndexOf(QString::fromLatin1(row.image)) - 1, row.width,
                          QString(), row.style, QString::fromLatin1(row.key));
        if (row.separatorAfter)
            toolbar.AddSeparator();
    }
}

// The keys of the main toolbar in the order a click is matched against them.
const char* const kClickOrder[] = {"Connect", "Disconnect", "Frozen", "Mapping", "RAU", "LAU",
                                   "Forcing", "Scanning", "Trace", "Storage", "Infos", "Tv"};

} // namespace

// Meant to run once, since a second call would add another pair of toolbars to the strip. The
// PicTbr control must already have a QHBoxLayout, because its layout is cast without a check, and
// imlTbrHot_ must already hold the pictures, because they are looked up while the buttons are
// added.
void MDI::InitTbr()
{
    QWidget* strip = control(QStringLiteral("PicTbr"));
    tbrXPMain_ = new KeyedToolBar(QStringLiteral("TbrXPMain"), imlTbrHot_, strip);
    tbrReplay_ = new KeyedToolBar(QStringLiteral("cTbrReplay"), imlTbrHot_, strip);
    addButtons(*tbrXPMain_, imlTbrHot_, kMainButtons);
    addButtons(*tbrReplay_, imlTbrHot_, kReplayButtons);
    // The comparison is the enabled state itself: it is true for OpenReplay alone, so the other
    // replay buttons start disabled.
    for (const ButtonRow& row : kReplayButtons)
        tbrReplay_->setButtonEnabled(QString::fromLatin1(row.key), QLatin1String(row.key) == QLatin1String("OpenReplay"));
    // The two toolbars share one row of the strip, the main one first.
    auto* row = static_cast<QHBoxLayout*>(strip->layout());
    row->addWidget(tbrXPMain_);
    row->addWidget(tbrReplay_);
    // The stretch takes up the spare width, which keeps both toolbars packed at the left.
    row->addStretch();
    connect(tbrXPMain_, &KeyedToolBar::ButtonClick, this, &MDI::TbrXPMain_Click);
    connect(tbrXPMain_, &KeyedToolBar::ButtonDropDown, this, &MDI::TbrXPMain_DropDown);
    connect(tbrReplay_, &KeyedToolBar::ButtonClick, this, &MDI::TbrReplay_Click);
    // Of the replay buttons only OpenReplay has a menu to drop, the recent files. An arrow click
    // at another position is ignored.
    connect(tbrReplay_, &KeyedToolBar::ButtonDropDown, this, [this](int position) {
        if (tbrReplay_->Key(position) == QStringLiteral("OpenReplay"))
            menu(QStringLiteral("MnuFileRecentFile"))->popup(tbrReplay_->ArrowScreenPosition(position));
    });
}

// Turns the clicked position into a key, then runs the command for that key. A position that
// belongs to none of the listed keys leaves key unset, so no branch is taken.
void MDI::TbrXPMain_Click(int position)
{
    QString key;
    for (const char* candidate : kClickOrder)
        if (tbrXPMain_->Position(QString::fromLatin1(candidate)) == position) {
            key = QString::fromLatin1(candidate);
            break;
        }
    if (key == QStringLiteral("Connect"))
        MnuFileConnect_Click();
    else if (key == QStringLiteral("Disconnect"))
        MnuFileDisconnect_Click();
    else if (key == QStringLiteral("Frozen")) {
        // Unlike the panel buttons below, this one goes by the window's own frozen_ state and not
        // by the button's pressed state.
        if (frozen_)
            Unfreeze();
        else
            Freeze();
    } else if (key == QStringLiteral("Mapping"))
        MnuFileMapping_Click();
    else if (key == QStringLiteral("RAU"))
        MnuServicesRAU_Click();
    else if (key == QStringLiteral("LAU"))
        MnuServicesLocUpdate_Click();
    // The panel buttons have toggled their pressed state already: it tells what to do.
    else if (key == QStringLiteral("Forcing")) {
        // The Show and Hide functions set the button's checked state again themselves. That keeps
        // it right when they are called from elsewhere, such as the close button in the panel's
        // header.
        if (tbrXPMain_->ButtonChecked(key))
            ShowForcingConfiguration();
        else
            HideForcingConfiguration();
    } else if (key == QStringLiteral("Scanning")) {
        if (tbrXPMain_->ButtonChecked(key))
            ShowScanningManager();
        else
            HideScanningManager();
    } else if (key == QStringLiteral("Trace")) {
        if (tbrXPMain_->ButtonChecked(key))
            ShowTraceConfiguration();
        else
            HideTraceConfiguration();
    } else if (key == QStringLiteral("Storage"))
        MnuFileStorage_Click();
    else if (key == QStringLiteral("Infos"))
        MnuInfoSettingsMobileInfo_Click();
    else if (key == QStringLiteral("Tv"))
        MnuServicesTVController_Click();
}

// Opens the menu that belongs to the arrow's button, just under the button itself where
// ArrowScreenPosition puts it. Keys without a menu leave popup null and nothing opens.
void MDI::TbrXPMain_DropDown(int position)
{
    const QString key = tbrXPMain_->Key(position);
    QMenu* popup = nullptr;
    if (key == QStringLiteral("Connect"))
        popup = menu(QStringLiteral("MnuFileIMEI"));
    else if (key == QStringLiteral("Trace"))
        popup = menu(QStringLiteral("MnuTrace"));
    else if (key == QStringLiteral("Tv"))
        popup = menu(QStringLiteral("MnuServiceTV"));
    if (popup)
        popup->popup(tbrXPMain_->ArrowScreenPosition(position));
}
