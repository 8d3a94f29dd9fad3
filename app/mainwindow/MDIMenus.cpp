// The main window's menu tree with its initial states, and the commands of its items: the
// phone commands go to the connected phone's services, the toolbox items show and hide their
// panels, and the windows of other libraries open through the window factories (an item
// whose window is not registered stays disabled). The connection commands are in
// MDIConnection.cpp.
#include "MDI.h"

#include "ClsPreferedFileList.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsMobile.h"
#include "DialogPlacement.h"
#include "FctStd.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "FrmAbout.h"
#include "FrmOptions.h"
#include "KeyedToolBar.h"
#include "UsableSize.h"
#include "WindowArrangement.h"
#include "c2G5FRC.h"
#include "c2G5SCN.h"
#include "c2G5SP.h"
#include "c2G5TRC.h"
#include "cDVBHSP.h"
#include "cOptionsMAnager.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Both the creation of the recent-file items and their update loop run to this number, and the
// update indexes lastFile_ with it, so the two must keep using the same constant.
constexpr int kRecentFiles = 5;
// The position in this list is what the speed handler receives: "1:8" is 0, "1:1" is 3 and "Max"
// is 6. Reordering the texts changes what each click passes on.
const char* const kSpeeds[] = {"1:8", "1:4", "1:2", "1:1", "2:1", "4:1", "Max"};

// The height of a window's title bar and upper border: the step of a cascade.
int TitleHeight(const QMdiArea* area)
{
    // The inner widget sits below the title bar and border, so its y position is their height. The
    // first window that has a widget stands for the others; an area without one gives 0.
    for (const QMdiSubWindow* child : area->subWindowList())
        if (child->widget())
            return child->widget()->y();
    return 0;
}

// The size a window of the area needs laid out by a tiling (its least usable size) or by a
// cascade (its whole size, as far as the area holds it).
enum class Need { Least, Whole };

// Lays out the shown windows of the MDI area that are not minimised, taken in `order`, where
// `arrangement` places them (WindowArrangement): each at least at the size it needs, and
// where they overlap, stacked as the arrangement says.
template <class Arrangement>
void ArrangeWindows(QMdiArea* area, QMdiArea::WindowOrder order, Need need, Arrangement arrangement)
{
    // The viewport is the space the windows really share, and it serves both as the limit for
    // their sizes and as the area handed to the arrangement.
    const QSize room = area->viewport()->size();
    QList<QMdiSubWindow*> shown;
    std::vector<WindowArrangement::Frame> frames;
    // shown and frames grow together, one entry per window, so index i means the same window in
    // both and later in the returned places. Hidden and minimised windows are left out and keep
    // their positions.
    for (QMdiSubWindow* child : area->subWindowList(order))
        if (child->isVisible() && !child->isMinimized()) {
            // Brings a maximised window back to its normal state, since a geometry set later is
            // meant for a window in that state.
            child->showNormal();
            shown << child;
            QWidget* form = child->widget();
            if (!form) {
                // A window without an inner widget has no form to measure, so its own size limits
                // are used.
                frames.push_back({child->minimumSizeHint(), child->maximumSize()});
                continue;
            }
            // Its least size as it stands now (its fields may have grown since it opened).
            UsableSize::Apply(form);
            // Measured after Apply() so that it reflects the form's current contents. The whole
            // size is cut to the room but never below the least: whole 1200x900 in a room of
            // 1000x700, with least 400x750, gives 1000x750.
            const QSize least = UsableSize::Least(form);
            const QSize whole = UsableSize::Whole(form).boundedTo(room).expandedTo(least);
            // A tiling starts from the least size and is also told the shown and whole sizes. A
            // cascade asks for the whole size straight away, so that size takes the first place
            // and the extra values are not needed.
            if (need == Need::Least)
                frames.push_back({least, FctStd::LargestSize(form), UsableSize::Shown(form), whole, UsableSize::ListFollows(form)});
            else
                frames.push_back({whole, FctStd::LargestSize(form)});
        }
    // With nothing to lay out the arrangement is not called, so it can count on at least one
    // frame.
    if (shown.isEmpty())
        return;
    const WindowArrangement::Tiled tiled = arrangement(frames, room);
    // Each new place is compared with those before it, so each pair is tested once: four windows
    // take six comparisons.
    bool overlap = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRect& place = tiled.places[static_cast<std::size_t>(i)];
        shown[i]->setGeometry(place);
        for (qsizetype j = 0; j < i; ++j)
            overlap = overlap || place.intersects(tiled.places[static_cast<std::size_t>(j)]);
    }
    // Raising in the given order leaves the last one in front. Without an overlap the stacking
    // order does not matter to the eye and is left as it was.
    if (overlap)
        for (const std::size_t i : tiled.stack)
            shown[static_cast<qsizetype>(i)]->raise();
    // Laid out whole, each window keeps showing all it holds as that grows.
    if (need == Need::Whole)
        for (QMdiSubWindow* child : shown)
            if (child->widget())
                UsableSize::NoteShownWhole(child->widget());
}

} // namespace

// Gives null for a name that was never registered. Many callers use the result directly, so a name
// must be added in buildMenus() before code refers to it.
QAction* MDI::item(const QString& name) const
{
    return items_.value(name);
}

QMenu* MDI::menu(const QString& name) const
{
    return menus_.value(name);
}

// The range test makes a wrong index give null, which MnuFileLastFile_Click() turns into "no path"
// and ignores.
QAction* MDI::MnuFileLastFile(int index) const
{
    return index >= 0 && index < static_cast<int>(lastFile_.size()) ? lastFile_[static_cast<std::size_t>(index)] : nullptr;
}

// The menu owns the new action, while items_ holds a plain pointer for lookup by name. Names must
// be unique: a second item with the same name would replace the first in the lookup, and the
// gating would then miss the first.
QAction* MDI::addItem(QMenu* parent, const QString& name, const QString& caption, std::function<void()> onClick)
{
    QAction* action = parent->addAction(caption);
    action->setObjectName(name);
    // An empty function is allowed and leaves the item without a handler.
    if (onClick)
        connect(action, &QAction::triggered, this, std::move(onClick));
    items_.insert(name, action);
    return action;
}

// A null parent puts the menu in the menu bar, otherwise it becomes a submenu of the given one.
QMenu* MDI::addMenu(QMenu* parent, const QString& name, const QString& caption)
{
    QMenu* submenu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    submenu->setObjectName(name);
    submenu->menuAction()->setObjectName(name);
    menus_.insert(name, submenu);
    // The menu's own action is registered as an item too. This is what lets the gating disable a
    // whole menu such as MnuTrace by name with the same call it uses for single commands.
    items_.insert(name, submenu->menuAction());
    return submenu;
}

// Has to run once, before any gating or list update, because those find their items through the
// maps and vectors filled here. A second run would append the speed and recent-file items again.
void MDI::buildMenus()
{
    // These helpers take the action that addItem() returns, so an item is created and given its
    // initial state in one expression. Items that start disabled wait for a later handler to
    // enable them.
    const auto disabled = [](QAction* a) { a->setEnabled(false); };
    const auto checkable = [](QAction* a) { a->setCheckable(true); };

    QMenu* file = addMenu(nullptr, QStringLiteral("MnuFile"), QStringLiteral("&File"));
    disabled(addItem(file, QStringLiteral("MnuFileConnect"), QStringLiteral("Connect"), [this] { MnuFileConnect_Click(); }));
    addMenu(file, QStringLiteral("MnuFileIMEI"), QStringLiteral("IMEI"));
    ensureIMEIItems(0);
    disabled(addItem(file, QStringLiteral("MnuFileDisconnect"), QStringLiteral("Disconnect"), [this] { MnuFileDisconnect_Click(); }));
    file->addSeparator();
    QMenu* replay = addMenu(file, QStringLiteral("MnuFileReplay"), QStringLiteral("Replay"));
    disabled(addItem(replay, QStringLiteral("MnuFileStartNewRecord"), QStringLiteral("Start new record"),
                     [this] { MnuFileStartNewRecord_Click(); }));
    addItem(replay, QStringLiteral("MnuFileOpenReplay"), QStringLiteral("Open replay..."), [this] { MnuFileOpenReplay_Click(); });
    QMenu* speed = addMenu(replay, QStringLiteral("MnuFileReplaySpeed"), QStringLiteral("Speed"));
    disabled(speed->menuAction());
    for (const char* value : kSpeeds) {
        QAction* speedItem = speed->addAction(QString::fromLatin1(value));
        // The speed items share one object name and are not put in items_, where they would
        // replace one another. They are reached by position through speedValues_.
        speedItem->setObjectName(QStringLiteral("MnuFileReplaySpeedValue"));
        speedItem->setCheckable(true);
        // Taken before the item is appended, so it equals the item's own position. The lambda
        // captures it by value and passes it on at each click.
        const int index = static_cast<int>(speedValues_.size());
        connect(speedItem, &QAction::triggered, this, [this, index] { MnuFileReplaySpeedValue_Click(index); });
        speedValues_.push_back(speedItem);
    }
    file->addSeparator();
    addItem(file, QStringLiteral("MnuFileMapping"), QStringLiteral("Mapping"), [this] { MnuFileMapping_Click(); });
    disabled(addItem(file, QStringLiteral("MnuFileStorage"), QStringLiteral("Storage..."), [this] { MnuFileStorage_Click(); }));
    addItem(file, QStringLiteral("MnuFileExport"), QStringLiteral("Export..."), [this] { MnuFileExport_Click(); });
    file->addSeparator();
    addItem(file, QStringLiteral("MnuFileAlias"), QStringLiteral("Alias..."), [this] { MnuFileAlias_Click(); });
    file->addSeparator();
    QMenu* recent = addMenu(file, QStringLiteral("MnuFileRecentFile"), QStringLiteral("Recent files"));
    disabled(recent->menuAction());
    for (int i = 0; i < kRecentFiles; ++i) {
        // The items are created empty and stay for the life of the menu;
        // PreferedFileList_Updated() fills, shows and hides them as the list changes.
        QAction* last = recent->addAction(QString());
        last->setObjectName(QStringLiteral("MnuFileLastFile"));
        last->setVisible(i == 0);
        connect(last, &QAction::triggered, this, [this, i] { MnuFileLastFile_Click(i); });
        lastFile_.push_back(last);
    }
    QAction* sep2 = file->addSeparator();
    // Separators have no caption to find them by, so this one is registered by name:
    // PreferedFileList_Updated() shows it only while there are recent files.
    sep2->setObjectName(QStringLiteral("MnuFileSep2"));
    sep2->setVisible(false);
    items_.insert(sep2->objectName(), sep2);
    QAction* exitItem = addItem(file, QStringLiteral("MnuFileExit"), QStringLiteral("Exit"), [this] { MnuFileExit_Click(); });
    exitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));

    QMenu* tools = addMenu(nullptr, QStringLiteral("MnuTools"), QStringLiteral("Too&ls"));
    addItem(tools, QStringLiteral("mnuToolsMessageLog"), QStringLiteral("Message log..."), [this] { mnuToolsMessageLog_Click(); });
    disabled(addItem(tools, QStringLiteral("mnuToolsComposer"), QStringLiteral("Message composer..."),
                     [this] { mnuToolsComposer_Click(); }));
    QAction* extractSep = tools->addSeparator();
    extractSep->setObjectName(QStringLiteral("MnuToolsExtractTramellSep"));
    items_.insert(extractSep->objectName(), extractSep);
    addItem(tools, QStringLiteral("MnuToolsExtractTramell"), QStringLiteral("Extract tramell"),
            [this] { MnuToolsExtractTramell_Click(); });
    tools->addSeparator();
    addItem(tools, QStringLiteral("MnuToolsOptions"), QStringLiteral("Options..."), [this] { MnuToolsOptions_Click(); });

    QMenu* trace = addMenu(nullptr, QStringLiteral("MnuTrace"), QStringLiteral("&Trace"));
    addItem(trace, QStringLiteral("MnuTraceOpenAll"), QStringLiteral("Open all"), [this] { MnuTraceOpenAll_Click(); })->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    addItem(trace, QStringLiteral("MnuTraceCloseAll"), QStringLiteral("Close all"), [this] { MnuTraceCloseAll_Click(); })->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    trace->addSeparator();
    // The check mark shows whether the panel is open. A click toggles the mark by itself first,
    // and the panel's show or hide operation then sets it to the real state.
    checkable(addItem(trace, QStringLiteral("MnuTraceConfiguration"), QStringLiteral("Configuration..."),
                      [this] { MnuTraceConfiguration_Click(); }));

    QMenu* forcing = addMenu(nullptr, QStringLiteral("MnuForcing"), QStringLiteral("F&orcing"));
    QAction* forcingGeneral = addItem(forcing, QStringLiteral("MnuForcingGeneral"), QStringLiteral("Show/Hide forcing configuration"),
                                      [this] { MnuForcingGeneral_Click(); });
    forcingGeneral->setCheckable(true);
    forcingGeneral->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    disabled(addItem(forcing, QStringLiteral("MnuForcingDeactivateAll"), QStringLiteral("Deactivate all"),
                     [this] { MnuForcingDeactivateAll_Click(); }));

    QMenu* scanning = addMenu(nullptr, QStringLiteral("MnuScanning"), QStringLiteral("&Scanning"));
    checkable(addItem(scanning, QStringLiteral("MnuScanningGeneral"), QStringLiteral("Show/hide scanning control"),
                      [this] { MnuScanningGeneral_Click(); }));
    disabled(addItem(scanning, QStringLiteral("MnuScanningStop"), QStringLiteral("Stop"), [this] { MnuScanningStop_Click(); }));
    scanning->addSeparator();
    addItem(scanning, QStringLiteral("MnuScanningByBand"), QStringLiteral("By band"), [this] { MnuScanningByBand_Click(); });
    addItem(scanning, QStringLiteral("MnuScanningBySet"), QStringLiteral("By set"), [this] { MnuScanningBySet_Click(); });
    scanning->addSeparator();
    disabled(addItem(scanning, QStringLiteral("MnuScanningWifi"), QStringLiteral("Scanning WiFi"), [this] { MnuScanningWifi_Click(); }));

    QMenu* services = addMenu(nullptr, QStringLiteral("MnuServices"), QStringLiteral("Services"));
    addItem(services, QStringLiteral("MnuServicesRAU"), QStringLiteral("Routing Area Update request"), [this] { MnuServicesRAU_Click(); });
    addItem(services, QStringLiteral("MnuServicesLocUpdate"), QStringLiteral("Location Update request"),
            [this] { MnuServicesLocUpdate_Click(); });
    services->addSeparator();
    addItem(services, QStringLiteral("MnuSPAttachDetach"), QStringLiteral("Attach/Detach"), [this] { MnuSPAttachDetach_Click(); });
    addItem(services, QStringLiteral("MnuSPEvent"), QStringLiteral("Event logger"), [this] { MnuSPEvent_Click(); });
    addItem(services, QStringLiteral("MnuSPPlayRecordVoice"), QStringLiteral("Play/record voice"),
            [this] { MnuSPPlayRecordVoice_Click(); });
    services->addSeparator();
    QMenu* tv = addMenu(services, QStringLiteral("MnuServiceTV"), QStringLiteral("TV"));
    checkable(addItem(tv, QStringLiteral("MnuServicesTVController"), QStringLiteral("Controller"),
                      [this] { MnuServicesTVController_Click(); }));
    disabled(addItem(tv, QStringLiteral("MnuServicesTVStart"), QStringLiteral("Start TV"), [this] { MnuServicesTVStart_Click(); }));
    disabled(addItem(tv, QStringLiteral("MnuServicesTVStop"), QStringLiteral("Stop TV"), [this] { MnuServicesTVStop_Click(); }));

    QMenu* infos = addMenu(nullptr, QStringLiteral("MnuInfoSettings"), QStringLiteral("&Infos && settings"));
    addItem(infos, QStringLiteral("MnuInfoSettingsMobileInfo"), QStringLiteral("Mobile information..."),
            [this] { MnuInfoSettingsMobileInfo_Click(); });
    addItem(infos, QStringLiteral("MnuISMedia"), QStringLiteral("Media..."), [this] { MnuISMedia_Click(); });

    QMenu* window = addMenu(nullptr, QStringLiteral("MnuWindow"), QStringLiteral("&Window"));
    addItem(window, QStringLiteral("MnuWindowTileH"), QStringLiteral("Tile &Horizontally"), [this] { MnuWindowTileH_Click(); });
    addItem(window, QStringLiteral("MnuWindowTileV"), QStringLiteral("Tile &Vertically"), [this] { MnuWindowTileV_Click(); });
    addItem(window, QStringLiteral("MnuWindowCascade"), QStringLiteral("&Cascade"), [this] { MnuWindowCascade_Click(); });
    addItem(window, QStringLiteral("MnuWindowArrangeIcons"), QStringLiteral("&Arrange Icons"),
            [this] { MnuWindowArrangeIcons_Click(); });
    // The list is rebuilt each time the menu is about to open, so windows opened, closed or
    // renamed since then need no tracking.
    connect(window, &QMenu::aboutToShow, this, &MDI::rebuildWindowList);

    QMenu* help = addMenu(nullptr, QStringLiteral("MnuHelp"), QStringLiteral("&?"));
    addItem(help, QStringLiteral("MnuHelpAbout"), QStringLiteral("&About..."), [this] { MnuHelpAbout_Click(); });

    // The markers' context menu of the replay bar, never in the menu bar.
    auto* popupMarker = new QMenu(QStringLiteral("PopupMarker"), this);
    popupMarker->setObjectName(QStringLiteral("MnuPopupMarker"));
    // Registered in menus_ alone, so menu() finds it for the replay bar while no item entry exists
    // for it. The main window is its parent and owns it.
    menus_.insert(popupMarker->objectName(), popupMarker);
    addItem(popupMarker, QStringLiteral("MnuPopupMakerPlay"), QStringLiteral("Play"), [this] { MnuPopupMakerPlay_Click(); });
    popupMarker->addSeparator();
    addItem(popupMarker, QStringLiteral("MnuPopupMarkerGoto"), QStringLiteral("Go to"), [this] { MnuPopupMarkerGoto_Click(); });
}

// Drops the window entries of the previous opening and adds one for each current child window,
// with a separator before them.
void MDI::rebuildWindowList()
{
    QMenu* window = menu(QStringLiteral("MnuWindow"));
    // The property marks the entries added here, so the fixed commands such as tiling are kept.
    // The loop runs over a copy of the action list, which makes removing during it possible.
    for (QAction* action : window->actions())
        if (action->property("childWindow").toBool()) {
            window->removeAction(action);
            // removeAction() takes the entry out of the menu but does not delete it, so without
            // this line old entries would pile up with each opening.
            action->deleteLater();
        }
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList();
    // Leaving before the separator is added avoids a loose line at the end of the menu when no
    // window is open.
    if (children.isEmpty())
        return;
    QAction* separator = window->addSeparator();
    separator->setProperty("childWindow", true);
    for (QMdiSubWindow* child : children) {
        QAction* entry = window->addAction(child->windowTitle());
        entry->setProperty("childWindow", true);
        entry->setCheckable(true);
        // The mark goes to the active child, so at most one entry is checked. Choosing an entry
        // activates its window.
        entry->setChecked(child == mdiArea_->activeSubWindow());
        connect(entry, &QAction::triggered, this, [this, child] { mdiArea_->setActiveSubWindow(child); });
    }
}

// Copies the list into the fixed items. With 2 files, rows 0 and 1 are shown and 2 to 4 hidden;
// with more than 5, the first five are shown. A missing list counts as empty.
void MDI::PreferedFileList_Updated()
{
    const int count = preferedFileList_ ? preferedFileList_->count() : 0;
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction* last = lastFile_[static_cast<std::size_t>(i)];
        if (i < count) {
            // The list counts from 1 and the menu from 0, so row 0 takes Item(1).
            const QString path = preferedFileList_->Item(i + 1);
            last->setData(path);
            // Only the caption gets doubled ampersands, so that "R&D.zf2" shows as written and not
            // with a shortcut letter. The data keeps the real path, which is what the click
            // handler opens.
            last->setText(QString(path).replace(QStringLiteral("&"), QStringLiteral("&&")));
            last->setVisible(true);
        } else {
            // Items past a shortened list are hidden rather than left with old paths.
            last->setData(QString());
            last->setVisible(false);
        }
    }
    item(QStringLiteral("MnuFileSep2"))->setVisible(count > 0);
    item(QStringLiteral("MnuFileRecentFile"))->setEnabled(count > 0);
}

// Passes changed options on to the parts that keep their own copy: the start folder of the file
// dialog, the time stamp format of a connected phone, and the lists in the trace and scanning
// panels.
void MDI::AppOptions_Updated()
{
    cdlg_.InitDir = appOptions_->DefaultTraceFilePath();
    if (objMobile_)
        objMobile_->setTSformat(appOptions_->TSinMS() ? 1 : 0);
    invokePanel(0, "FillTraceConfigList()", [](QObject* c) { QMetaObject::invokeMethod(c, "FillTraceConfigList"); });
    invokePanel(2, "FillFreqSetList()", [](QObject* c) { QMetaObject::invokeMethod(c, "FillFreqSetList"); });
}

// The current connection is released before the dialog opens, and the command stops if that is not
// agreed to or the connector is still not at state 0. Cancelling the dialog therefore leaves the
// program disconnected.
void MDI::MnuFileOpenReplay_Click()
{
    if (ReleaseCurrentConnection() != GoOn || connector_.State() != 0)
        return;
    if (!myZeloConnector_)
        setMyZeloConnector(&connector_);
    cdlg_.DialogTitle = QStringLiteral("Open QUELM Zelo replay file");
    cdlg_.FileName.clear();
    cdlg_.Filter = QStringLiteral("Zelo File (*.zf2)|*.zf2");
    cdlg_.Flags = OpenReplayFlags;
    if (!cdlg_.ShowOpen())
        return;
    const QString path = cdlg_.FileName;
    // The next file dialog starts in this folder. The file is put in the recent list before
    // connecting, so it is listed whatever the connection attempt gives.
    cdlg_.InitDir = FctStd::FolderOfPath(path);
    if (preferedFileList_)
        preferedFileList_->Add(path);
    connectTo(path);
}

void MDI::MnuFileStartNewRecord_Click()
{
    // The log is offered for saving before the new record starts, while it still holds what came
    // before.
    AskToSaveLog();
    connector_.StartRecord();
}

// The path comes from the item's data and not its caption, where ampersands are doubled. A hidden
// or out-of-range item has no path and the click does nothing.
void MDI::MnuFileLastFile_Click(int Index)
{
    const QAction* last = MnuFileLastFile(Index);
    const QString path = last ? last->data().toString() : QString();
    if (path.isEmpty())
        return;
    if (!myZeloConnector_)
        setMyZeloConnector(&connector_);
    // Tested before the connection is released: a file that is gone is dropped from the recent
    // list and the current connection carries on.
    if (!QFileInfo::exists(path)) {
        if (preferedFileList_)
            preferedFileList_->Remove(path);
        return;
    }
    if (ReleaseCurrentConnection() != GoOn || connector_.State() != 0)
        return;
    connectTo(path);
}

void MDI::MnuFileMapping_Click()
{
    // Mapping opens only once the connection has been released and the connector is at state 0; if
    // the release is refused, nothing happens.
    if (ReleaseCurrentConnection() == GoOn && connector_.State() == 0)
        ShowForm(QStringLiteral("FrmMapping"));
}

void MDI::MnuFileStorage_Click()
{
    ShowForm(QStringLiteral("FrmTraceStorage"));
}

void MDI::MnuFileExport_Click()
{
    // The export window chooses its trace file itself and shows itself when one is chosen.
    QWidget* exportWindow = loadForm(QStringLiteral("FrmExport"));
    // Looks for the method in the window's meta-object before calling it, so a window registered
    // under this name without it is loaded and no call is made.
    if (exportWindow && exportWindow->metaObject()->indexOfMethod("OpenQzfFile()") >= 0)
        QMetaObject::invokeMethod(exportWindow, "OpenQzfFile", Qt::DirectConnection);
}

void MDI::mnuToolsMessageLog_Click()
{
    ShowForm(QStringLiteral("FrmMessageLog"));
}

void MDI::mnuToolsComposer_Click()
{
    ShowForm(QStringLiteral("FrmMessageComposer"));
}

void MDI::MnuTraceOpenAll_Click()
{
    // The trace object may be absent, and the command then has no effect. The other phone commands
    // below guard their objects in the same way.
    if (oTrace2G5_)
        oTrace2G5_->ActivateAll();
}

void MDI::MnuTraceCloseAll_Click()
{
    if (oTrace2G5_)
        oTrace2G5_->DeactivateAll();
}

// The show/hide items toggle their panel; the show and hide operations set the check mark.
void MDI::MnuTraceConfiguration_Click()
{
    if (toolbox_.panel(0).visible)
        HideTraceConfiguration();
    else
        ShowTraceConfiguration();
}

void MDI::MnuForcingGeneral_Click()
{
    if (toolbox_.panel(1).visible)
        HideForcingConfiguration();
    else
        ShowForcingConfiguration();
}

void MDI::MnuForcingDeactivateAll_Click()
{
    if (oForcing2G5_)
        oForcing2G5_->DeactivateAll();
}

void MDI::MnuScanningGeneral_Click()
{
    if (toolbox_.panel(2).visible)
        HideScanningManager();
    else
        ShowScanningManager();
}

void MDI::MnuScanningStop_Click()
{
    // The stop goes through the panel's own button handler, so the menu and the button end a scan
    // along the same path.
    invokePanel(2, "SnbScnStop_Click()", [](QObject* c) { QMetaObject::invokeMethod(c, "SnbScnStop_Click"); });
}

// tab is the bare name of a method the scanning panel offers. The panel is shown first and
// enlarged next, so that the chosen tab is visible when it comes up.
void MDI::scanningTab(const char* tab)
{
    if (!toolbox_.panel(2).visible)
        ShowScanningManager();
    // A panel down to its header is enlarged first.
    if (toolbox_.panel(2).height == ToolboxLayout::MinHeight)
        SNBRestoreScanning_Click();
    // The lookup needs the full signature and the call just the name: "ShowScanByBandTab" becomes
    // "ShowScanByBandTab()". The byte array is a named variable so that its characters last
    // through the call.
    const QByteArray signature = QByteArray(tab) + "()";
    invokePanel(2, signature.constData(), [tab](QObject* c) { QMetaObject::invokeMethod(c, tab); });
}

void MDI::MnuScanningByBand_Click()
{
    scanningTab("ShowScanByBandTab");
}

void MDI::MnuScanningBySet_Click()
{
    scanningTab("ShowScanBySetTab");
}

void MDI::MnuScanningWifi_Click()
{
    if (oScanning2G5_)
        oScanning2G5_->StartScanningWifi();
}

void MDI::MnuServicesRAU_Click()
{
    if (oServ_)
        oServ_->RAURequest();
}

void MDI::MnuServicesLocUpdate_Click()
{
    if (oServ_)
        oServ_->LAURequest();
}

void MDI::MnuSPAttachDetach_Click()
{
    ShowForm(QStringLiteral("FrmSPatachDetach"));
}

void MDI::MnuSPEvent_Click()
{
    ShowForm(QStringLiteral("FrmEvent"));
}

void MDI::MnuSPPlayRecordVoice_Click()
{
    ShowForm(QStringLiteral("FrmPlayRecordVoice"));
}

// Works as a switch: a loaded controller is closed, otherwise it is opened. The state is read
// again afterwards, because opening or closing may not have succeeded.
void MDI::MnuServicesTVController_Click()
{
    const QString name = QStringLiteral("FrmDVBHSP");
    if (IsFormLoaded(name))
        UnloadForm(name);
    else
        ShowForm(name);
    // The mark and the button tell whether the controller is open, whatever the click toggled.
    item(QStringLiteral("MnuServicesTVController"))->setChecked(IsFormLoaded(name));
    tbrXPMain_->setButtonChecked(QStringLiteral("Tv"), IsFormLoaded(name));
}

// Sends the request and changes no menu state. The Start and Stop items change when the phone
// reports its new state to oSPDVBH_TVStateChange().
void MDI::MnuServicesTVStart_Click()
{
    if (oSPDVBH_)
        oSPDVBH_->StartStopTV(1);
}

void MDI::MnuServicesTVStop_Click()
{
    if (oSPDVBH_)
        oSPDVBH_->StartStopTV(0);
}

void MDI::MnuInfoSettingsMobileInfo_Click()
{
    ShowForm(QStringLiteral("FrmMIS"));
}

void MDI::MnuISMedia_Click()
{
    ShowForm(QStringLiteral("FrmMedias"));
}

// Works on a file chosen here and leaves the current connection and the recent list untouched. The
// output name is the full path with ".raw" added, so "a.zf2" gives "a.zf2.raw" beside it.
void MDI::MnuToolsExtractTramell_Click()
{
    cdlg_.DialogTitle = QStringLiteral("Open QUELM Zelo replay file");
    cdlg_.FileName.clear();
    cdlg_.Filter = QStringLiteral("Zelo File (*.zf2)|*.zf2");
    cdlg_.Flags = OpenReplayFlags;
    if (!cdlg_.ShowOpen())
        return;
    const QString path = cdlg_.FileName;
    cdlg_.InitDir = FctStd::FolderOfPath(path);
    // A failed extraction is reported as such, with the file that failed and why.
    QString reason;
    if (connector_.ExtractTramell(path, path + QStringLiteral(".raw"), &reason))
        MsgBox(QStringLiteral("Tramell frame have been extracted from ") + path, MsgBoxStyle::Information,
               QStringLiteral("Extract tramell"), this);
    else
        MsgBox(QStringLiteral("Tramell frame could not be extracted from ") + path + QStringLiteral(".\r\n") + reason,
               MsgBoxStyle::Exclamation, QStringLiteral("Extract tramell"), this);
}

// Keeps one options window: a second call brings the open one forward and returns it. Closing
// deletes the window, so frmOptions_ must read null afterwards for the next call to build a new
// one.
FrmOptions* MDI::ShowOptions()
{
    if (!frmOptions_) {
        frmOptions_ = new FrmOptions(*this);
        frmOptions_->setAttribute(Qt::WA_DeleteOnClose);
        // Placement is arranged when the window is created and so before show(). Reopening a
        // window that is still up does not move it.
        DialogPlacement::CentreOnFirstShow(frmOptions_);
    }
    frmOptions_->show();
    frmOptions_->raise();
    frmOptions_->activateWindow();
    return frmOptions_;
}

void MDI::MnuToolsOptions_Click()
{
    ShowOptions();
}

void MDI::MnuHelpAbout_Click()
{
    // Follows the same rule as the options window: one instance, deleted on close and built again
    // on demand.
    if (!frmAbout_) {
        frmAbout_ = new FrmAbout(version_, connector_, this);
        frmAbout_->setAttribute(Qt::WA_DeleteOnClose);
        DialogPlacement::CentreOnFirstShow(frmAbout_);
    }
    frmAbout_->show();
    frmAbout_->raise();
    frmAbout_->activateWindow();
}

// Creation order keeps each window's place the same when the command is repeated, whichever window
// is active. Each window is asked for at its least usable size, since a tiling divides the area
// among them.
void MDI::MnuWindowTileH_Click()
{
    ArrangeWindows(mdiArea_, QMdiArea::CreationOrder, Need::Least, [](const std::vector<WindowArrangement::Frame>& frames, const QSize& area) {
        return WindowArrangement::Tile(frames, area, WindowArrangement::Tiling::Horizontal);
    });
}

void MDI::MnuWindowTileV_Click()
{
    ArrangeWindows(mdiArea_, QMdiArea::CreationOrder, Need::Least, [](const std::vector<WindowArrangement::Frame>& frames, const QSize& area) {
        return WindowArrangement::Tile(frames, area, WindowArrangement::Tiling::Vertical);
    });
}

// The title height is the offset between neighbouring windows and is measured before the layout
// starts.
void MDI::MnuWindowCascade_Click()
{
    // From the window at the back to the one in front, so that each title bar shows.
    const int step = TitleHeight(mdiArea_);
    ArrangeWindows(mdiArea_, QMdiArea::StackingOrder, Need::Whole, [step](const std::vector<WindowArrangement::Frame>& frames, const QSize& area) {
        // Cascade() gives places only, so the stack is filled here with 0, 1, 2 and so on. As the
        // frames come from back to front, raising them in this order keeps the front window in
        // front.
        WindowArrangement::Tiled cascaded{WindowArrangement::Cascade(frames, area, step), {}};
        for (std::size_t i = 0; i < frames.size(); ++i)
            cascaded.stack.push_back(i);
        return cascaded;
    });
}

void MDI::MnuWindowArrangeIcons_Click()
{
    // Minimised children line up along the bottom edge, left to right.
    const QRect area = mdiArea_->viewport()->rect();
    // x is the left edge of the next icon. Three minimised windows 160 wide land at 0, 160 and
    // 320; in an area 700 high, one 30 high is placed at y 670.
    int x = 0;
    for (QMdiSubWindow* child : mdiArea_->subWindowList()) {
        // Windows that are not minimised neither move nor take up width in the row.
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        child->move(x, area.height() - size.height());
        x += size.width();
    }
}
