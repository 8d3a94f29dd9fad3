// The main window's connection handling: the connect and disconnect commands, the release
// prompt, the connector's events, the binding to the connected phone's objects, the reset
// after a disconnection, the save-log prompt and the IMEI submenu.
#include "MDI.h"

#include "ApplicationIds.h"
#include "ClsMobile.h"
#include "ClsPreferedFileList.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "CommonTexts.h"
#include "DialogPlacement.h"
#include "EventWait.h"
#include "FctStd.h"
#include "FormRegistry.h"
#include "FrmConnectTo.h"
#include "KeyedToolBar.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cOptionsMAnager.h"

#include <QLabel>
#include <QMenu>

namespace {

// Both Connect calls here pass this value, the one in connectTo and the automatic one on plugging,
// so a connection is opened the same way from either path.
constexpr std::int32_t kMDIConnectionParse = 1;
// Floor for the IMEI submenu: with no phone plugged the items are still created, so
// UpdateIMEIButtonMenu can write imei_[0] without testing for it.
constexpr int kIMEIItems = 8;

// The dialogs bound to a connection, unloaded when it ends.
const char* const kConnectionDialogs[] = {"FrmSPatachDetach", "FrmTraceStorage", "FrmMIS", "FrmDVBHSP", "FrmEvent"};

} // namespace

// Asks connector_ rather than objMobile_, so the answer follows the connector's present phone
// whether or not bindPhone has run. Without a phone it is an empty string, which callers pass on
// or compare as it is.
QString MDI::connectedIMEI() const
{
    const ClsMobile* phone = connector_.ConnectedZelo();
    return phone ? phone->AId2G5()->InfosAndSettings()->rawIMEI() : QString();
}

// Moves the window's event links from one connector to another. Only myZeloConnector_ changes:
// connector_ is a fixed reference, so state and phone counts can still be read while the window is
// bound to nothing and receives no events.
void MDI::setMyZeloConnector(ClsQuelmZeloConnector* connector)
{
    if (connector == myZeloConnector_)
        return;
    // The stored handles cut exactly the links made below and leave other connections between the
    // two objects in place.
    for (const QMetaObject::Connection& link : connectorLinks_)
        disconnect(link);
    connectorLinks_.clear();
    myZeloConnector_ = connector;
    if (!connector)
        return;
    using C = ClsQuelmZeloConnector;
    connectorLinks_ = {
        connect(connector, &C::Connected, this, &MDI::MyZeloConnector_Connected),
        connect(connector, &C::Disconnected, this, &MDI::myZeloConnector_Disconnected),
        connect(connector, &C::ConnectedZeloUnplugged, this, &MDI::MyZeloConnector_ConnectedZeloUnplugged),
        connect(connector, &C::ZeloPlugged, this, &MDI::myZeloConnector_ZeloPlugged),
        connect(connector, &C::ZeloUnplugged, this, &MDI::myZeloConnector_ZeloUnplugged),
        connect(connector, &C::ServerClosed, this, &MDI::myZeloConnector_ServerClosed),
        connect(connector, &C::SystemError, this, &MDI::myZeloConnector_SystemError),
        connect(connector, &C::Recording, this, &MDI::MyZeloConnector_recording),
        connect(connector, &C::Warning, this, &MDI::MyZeloConnector_Warning),
        connect(connector, &C::AcknoledgeDefault, this, &MDI::MyZeloConnector_AcknoledgeDefault),
        connect(connector, &C::FrameTime, this, &MDI::frameTimeArrived),
    };
}

// Events run during the wait, so this window's own handlers, the reset after a disconnection among
// them, can run before it returns. Callers must read the state again afterwards rather than rely
// on what they read before.
void MDI::waitForDisconnection()
{
    // ended_ is part of the test because the server can close during the wait and end the program
    // from inside it; there is then no port left to wait for.
    const auto done = [this] { return connector_.State() == 0 || ended_; };
    if (!WaitUntil(done, DisconnectionWaitMs, clock_))
        // The server never reported the port closed: a lost server is found and reported
        // (Disconnected, then ServerClosed); a silent one leaves the connection as it is.
        connector_.TryToAccessToServer();
}

// Clears the way for a new connection. An open port is asked about, closed and waited for; only
// without one is a loaded mapping window asked about and unloaded. GoOn means that the user agreed
// or had nothing to decide, not that the port is closed: it is also returned when the wait ran
// out.
int MDI::ReleaseCurrentConnection()
{
    if (connector_.State() == 1) {
        const ClsMobile* phone = connector_.ConnectedZelo();
        const QString prompt = phone && phone->Virtual()
            ? QStringLiteral("Halvex 4 is in replay mode.") + kCrLf + QStringLiteral("The current file will be closed.")
                + QStringLiteral("Continue ?")
            : QStringLiteral("Halvex 4 is already connected to an Zelo.") + kCrLf
                + QStringLiteral("The current connection will be closed.") + QStringLiteral("Continue ?");
        if (MsgBox(prompt, MsgBoxStyle::Question | MsgBoxStyle::YesNo, {}, this) != MsgBoxAnswer::Yes)
            return Stop;
        connector_.Disconnect(connectedIMEI(), kAid2G5);
        // Disconnect only requests the closing. Waiting here lets the Disconnected event and its
        // reset run before the caller opens the next connection, whose display they would
        // otherwise wipe.
        waitForDisconnection();
        return GoOn;
    }
    FormRegistry& forms = FormRegistry::global();
    if (forms.IsFormLoaded(QStringLiteral("FrmMapping"))) {
        if (MsgBox(QStringLiteral("The current mapping file will be closed.") + QStringLiteral("Continue ?"),
                   MsgBoxStyle::Question | MsgBoxStyle::YesNo, {}, this)
            != MsgBoxAnswer::Yes)
            return Stop;
        forms.unload(QStringLiteral("FrmMapping"));
    }
    return GoOn;
}

// Common end of the connect commands. On success the wait pointer outlasts this method, and
// MyZeloConnector_Connected takes it away.
void MDI::connectTo(const QString& imeiOrPath)
{
    // An export may have set the binding to null; without this the Connected event would reach no
    // handler and the window would never bind the phone.
    if (!myZeloConnector_)
        setMyZeloConnector(&connector_);
    setCursor(Qt::WaitCursor);
    // A refused open raises no Connected, which would restore the pointer (the connector has
    // told why it was refused).
    if (!myZeloConnector_->Connect(kAid2G5, imeiOrPath, kMDIConnectionParse))
        unsetCursor();
}

// The release question comes first whatever the number of phones. With two or more plugged the
// choice is left to the dialog; otherwise the connection is opened directly, and only this path
// looks at the answer.
void MDI::MnuFileConnect_Click()
{
    if (!myZeloConnector_)
        setMyZeloConnector(&connector_);
    const int answer = ReleaseCurrentConnection();
    if (connector_.count() >= 2) {
        openConnectTo();
        return;
    }
    // The state is tested along with the answer because GoOn can follow a wait that ran out with
    // the port still open.
    if (connector_.State() == 0 && answer == GoOn)
        connectTo(QStringLiteral("0"));
}

// Index is the zero-based position in the submenu, and the item's data holds the raw IMEI that
// UpdateIMEIButtonMenu stored there.
void MDI::IMEI_Click(int Index)
{
    const QAction* imeiItem = IMEI(Index);
    const QString tag = imeiItem ? imeiItem->data().toString() : QString();
    // Empty for the "not connected" entry and for an index outside the submenu. Leaving here keeps
    // such a click from asking the user to close the current connection.
    if (tag.isEmpty())
        return;
    if (ReleaseCurrentConnection() != GoOn)
        return;
    connectTo(tag);
}

void MDI::MnuFileAlias_Click()
{
    openConnectTo();
}

// The dialog lives on the stack and runs modally, so it is gone when this returns. Its placement
// is arranged before exec, which shows it.
void MDI::openConnectTo()
{
    FrmConnectTo dialog(*this);
    DialogPlacement::CentreOnFirstShow(&dialog);
    dialog.exec();
}

// Asks nothing and does not wait: the menus and toolbars change when the Disconnected event
// arrives.
void MDI::MnuFileDisconnect_Click()
{
    connector_.Disconnect(connectedIMEI(), kAid2G5);
}

// Needs a connected phone, since the pointer is used without a test, and an empty phoneLinks_:
// links added to an older set would deliver each event twice. MyZeloConnector_Connected meets both
// by calling releasePhoneServices just before. The pointers are borrowed from the phone's objects
// and must not be deleted here.
void MDI::bindPhone()
{
    objMobile_ = connector_.ConnectedZelo();
    cAId2G5& aid = *objMobile_->AId2G5();
    oServ_ = aid.ServicesAndProcedures();
    oTrace2G5_ = aid.Trace();
    oForcing2G5_ = aid.Forcing();
    oScanning2G5_ = aid.Scanning();
    oMobileInfo_ = aid.InfosAndSettings();
    oStorage_ = aid.Storage();
    phoneLinks_.push_back(connect(oMobileInfo_, &c2G5IS::IMEIChange, this, &MDI::oMobileInfo_IMEIChange));
    phoneLinks_.push_back(
        connect(oMobileInfo_, &c2G5IS::CapabilitiesChange, this, &MDI::oMobileInfo_CapabilitiesChange));
    // The report windows follow every configuration the phone reports (the trace panel's
    // tree follows it on its own).
    phoneLinks_.push_back(connect(oTrace2G5_, &c2G5TRC::ConfigChange, this, &MDI::ShowTraceWindows));
    phoneLinks_.push_back(
        connect(oTrace2G5_, &c2G5TRC::LS2G5ServiceStateChange, this, &MDI::oTrace2G5_LS2G5ServiceStateChange));
    phoneLinks_.push_back(
        connect(oStorage_, &c2G5Storage::SessionRetrievingStarted, this, &MDI::oStorage_SessionRetrievingStarted));
    phoneLinks_.push_back(
        connect(oStorage_, &c2G5Storage::SessionRetrievingCompleted, this, &MDI::oStorage_SessionRetrievingCompleted));
    phoneLinks_.push_back(
        connect(oStorage_, &c2G5Storage::SessionRetrievingCanceled, this, &MDI::oStorage_SessionRetrievingCanceled));
    phoneLinks_.push_back(connect(oScanning2G5_, &c2G5SCN::StatusChange, this, &MDI::oScanning2G5_StatusChange));
    phoneLinks_.push_back(connect(oStorage_, &c2G5Storage::MarkerReached, this, &MDI::oStorage_MarkerReached));
}

// Undoes bindPhone, and clears the three DVBH pointers, which bindPhone does not set. It can run
// when nothing is bound. objMobile_ and objReplay_ are left as they are.
void MDI::releasePhoneServices()
{
    for (const QMetaObject::Connection& link : phoneLinks_)
        disconnect(link);
    phoneLinks_.clear();
    oMobileInfo_ = nullptr;
    oTrace2G5_ = nullptr;
    oForcing2G5_ = nullptr;
    oScanning2G5_ = nullptr;
    oServ_ = nullptr;
    oStorage_ = nullptr;
    oTraceDVBH_ = nullptr;
    oInfoDVBH_ = nullptr;
    oSPDVBH_ = nullptr;
    // Both flags describe what the released phone was doing, so they must not carry over to the
    // next one.
    retrievingSession_ = false;
    scanRunning_ = false;
}

// Binds the window to the new phone, then shows it either as a replayed file or as a live phone.
// The menu items are settled first and the toolbar buttons copied from them at the end.
void MDI::MyZeloConnector_Connected(const QString& sIMEI, std::int32_t AID)
{
    Q_UNUSED(AID);
    // A connection opened during an export is not the window's own: its display and bindings stay
    // untouched and only the pointer is restored.
    if (!exportInProgress_) {
        tbrXPMain_->setButtonEnabled(QStringLiteral("Frozen"), true);
        item(QStringLiteral("MnuFileDisconnect"))->setEnabled(true);
        setCommandEnabled(QStringLiteral("mnuToolsComposer"), true);
        // Drops whatever an earlier connection left bound, so that bindPhone starts with no links.
        releasePhoneServices();
        bindPhone();
        objMobile_->setTSformat(appOptions_ && appOptions_->TSinMS() ? 1 : 0);
        auto* image = static_cast<QLabel*>(control(QStringLiteral("ImgConnect2G5")));
        QAction* connectItem = item(QStringLiteral("MnuFileConnect"));
        if (objMobile_->Virtual()) {
            // A replayed file occupies no phone, so one plugged phone is enough to offer Connect.
            // The live branch needs two, as one is already in use: with a count of 1, Connect is
            // enabled here and disabled there.
            connectItem->setEnabled(connector_.count() >= 1);
            setPicture(image, QStringLiteral("ToFile"));
            objReplay_ = &connector_.Replay();
            ShowReplayControls();
            static_cast<QLabel*>(control(QStringLiteral("LblStartTime")))->setText(objReplay_->StartTime());
            static_cast<QLabel*>(control(QStringLiteral("LblEndDateTime")))->setText(objReplay_->EndTime());
            QString path;
            // Looking up the replay by its port handle can throw. The path then stays empty and
            // the caption ends after its last dash, while the rest of the handler still runs.
            try {
                path = connector_.MyVorn().ReplayOf(objMobile_->portHandle(kAid2G5)).FilePath();
            } catch (const std::exception&) {
                // The port closed meanwhile; its Disconnected follows.
            }
            setWindowTitle(BuildCaption() + QStringLiteral(" - ") + path);
            LoadReplayMarkers();
        } else {
            connectItem->setEnabled(connector_.count() >= 2);
            setPicture(image, QStringLiteral("ToMobile"));
            HideReplayControls();
            for (QAction* imeiItem : imei_)
                if (imeiItem->data().toString() == sIMEI) {
                    // The connected phone's entry is ticked and disabled, so that it cannot be
                    // chosen again while it is in use.
                    imeiItem->setChecked(true);
                    imeiItem->setEnabled(false);
                }
        }
        image->show();
        // The buttons copy the state of their menu items, so these lines must stay after both
        // branches have set Connect.
        tbrXPMain_->setButtonEnabled(QStringLiteral("Disconnect"), item(QStringLiteral("MnuFileDisconnect"))->isEnabled());
        tbrXPMain_->setButtonEnabled(QStringLiteral("Connect"), connectItem->isEnabled());
        // Stays off until ResetConnectionUI offers it again at the end of the connection.
        item(QStringLiteral("MnuFileExport"))->setEnabled(false);
    }
    // Outside the export test, because connectTo sets the wait pointer whatever the connection is
    // for.
    unsetCursor();
}

// Frees the entry that MyZeloConnector_Connected ticked and disabled, then runs the reset with
// cause 0, the one that shows no message of its own.
void MDI::myZeloConnector_Disconnected(const QString& sIMEI, std::int32_t AID)
{
    Q_UNUSED(AID);
    for (QAction* imeiItem : imei_)
        if (imeiItem->data().toString() == sIMEI) {
            imeiItem->setChecked(false);
            imeiItem->setEnabled(true);
        }
    ToDoAtDisconnection(0);
}

// Cause 1 makes the reset tell the user which phone was unplugged. The queued call has this window
// as its context, so Qt drops it if the window is destroyed first.
void MDI::MyZeloConnector_ConnectedZeloUnplugged(const QString& sIMEI)
{
    Q_UNUSED(sIMEI);
    // The connector can report the unplugging before the server's end of the port, which is
    // already queued: the reset runs after it, so that it sees the connection closed.
    if (connector_.State() != 0)
        QMetaObject::invokeMethod(this, [this] { ToDoAtDisconnection(1); }, Qt::QueuedConnection);
    else
        ToDoAtDisconnection(1);
}

void MDI::myZeloConnector_ZeloPlugged(const QString& sIMEI)
{
    Q_UNUSED(sIMEI);
    // Comes before the automatic connection because MyZeloConnector_Connected finds the entry to
    // tick by its stored IMEI, which a newly plugged phone only gets here.
    UpdateIMEIButtonMenu();
    // Never replaces an open connection, and needs the option to be on. It takes the first phone
    // in the connector's list, numbered from 1, which need not be the one just plugged.
    if (connector_.State() == 0 && appOptions_ && appOptions_->Autoconnect() && connector_.count() >= 1)
        myZeloConnector_->Connect(kAid2G5, connector_.rawIMEI(1), kMDIConnectionParse);
}

// Only the menu follows here; losing the connected phone is handled by
// MyZeloConnector_ConnectedZeloUnplugged.
void MDI::myZeloConnector_ZeloUnplugged(const QString& sIMEI)
{
    Q_UNUSED(sIMEI);
    UpdateIMEIButtonMenu();
}

void MDI::myZeloConnector_ServerClosed()
{
    // Keeps the message and the ending from running a second time once the program has ended.
    if (ended_)
        return;
    // Must precede endProgram: it tells the user why the program stops and can offer to save the
    // session's recording.
    ToDoAtDisconnection(2);
    endProgram();
}

// Every code but 9 is ignored. For 9 the toolbar button and the menu item are disabled together,
// so that neither way of opening a replay stays available.
void MDI::myZeloConnector_SystemError(std::int32_t lError)
{
    if (lError != 9)
        return;
    tbrReplay_->setButtonEnabled(QStringLiteral("OpenReplay"), false);
    item(QStringLiteral("MnuFileOpenReplay"))->setEnabled(false);
    MsgBox(QStringLiteral("ZeloFileTollkit DLL is missing.") + kCrLf + QStringLiteral("Replay feature is disabled."),
           MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, this);
}

// State 0 starts the recording display and 1 ends it.
void MDI::MyZeloConnector_recording(std::int32_t State)
{
    auto* lblTime = static_cast<QLabel*>(control(QStringLiteral("LblTime")));
    QWidget* imgState = control(QStringLiteral("ImgState"));
    if (State == 0) {
        setPicture(static_cast<QLabel*>(imgState), QStringLiteral("Recording"));
        imgState->show();
        // Set to zero before the timer starts, so that the time of an earlier recording is not
        // carried into this one.
        recordClock_ = 0;
        lblTime->setText(QStringLiteral("00:00:00"));
        lblTime->show();
        tmrTime_.setEnabled(true);
    } else if (State == 1) {
        imgState->hide();
        lblTime->hide();
        tmrTime_.setEnabled(false);
        lblTime->setText(QStringLiteral("--:--:--"));
    } else {
        // An unknown state must leave here: the lines below would take it for "not recording" and
        // disable the new-record commands.
        return;
    }
    tbrReplay_->setButtonEnabled(QStringLiteral("StartNewRecord"), State == 0);
    item(QStringLiteral("MnuFileStartNewRecord"))->setEnabled(State == 0);
}

void MDI::MyZeloConnector_Warning(const QString& sCause)
{
    MsgBox(sCause, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, QStringLiteral("Zelo connection"), this);
}

void MDI::oMobileInfo_IMEIChange(const QString& rawIMEI)
{
    Q_UNUSED(rawIMEI);
    // A replayed file is left out because rebuilding the caption would lose the file path that
    // MyZeloConnector_Connected added to it.
    if (objMobile_ && !objMobile_->Virtual())
        setWindowTitle(BuildCaption(false));
}

// Common end of a connection. Cause 0 is a closed port, 1 an unplugged phone and 2 a closed
// server. The window is reset before any message appears, so the user never sees a message over
// controls that still look connected. Cause 2 skips the IMEI menu, as its caller ends the program
// next.
void MDI::ToDoAtDisconnection(std::int32_t Cause)
{
    ResetConnectionUI();
    HideReplayControls();
    Unfreeze();
    ClsMobile* phone = connector_.ConnectedZelo();
    if (Cause == 0) {
        UpdateIMEIButtonMenu();
    } else if (Cause == 1) {
        // The phone may already be gone; the product name is then empty and the message is still
        // shown.
        const c2G5IS* infos = phone ? phone->AId2G5()->InfosAndSettings() : nullptr;
        const QString product = infos ? infos->ProductName() : QString();
        MsgBox(product + QStringLiteral(" (") + connector_.Label(connectedIMEI()) + QStringLiteral(") unplugged."),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, QStringLiteral("Connection"), this);
        UpdateIMEIButtonMenu();
    } else if (Cause == 2) {
        MsgBox(QStringLiteral("Quelm Vorn Server is closed !") + kCrLf + QStringLiteral("Halvex4 has to be restarted."),
               MsgBoxStyle::Critical | MsgBoxStyle::OkOnly, QStringLiteral("Zelo connection"), this);
    }
    // The session of a live phone is offered for keeping while its recording is still there.
    if (phone && !phone->Virtual() && !connector_.RecordingFile().isEmpty())
        AskToSaveLog();
    // Last, so that the phone's events can still reach their handlers while the dialogs above are
    // open.
    releasePhoneServices();
}

// Puts the display back to "no connection" without touching the phone's objects, which
// releasePhoneServices handles.
void MDI::ResetConnectionUI()
{
    HideTraceConfiguration();
    HideForcingConfiguration();
    HideScanningManager();
    // Does nothing when the trace panel has no contents or they do not offer this operation; the
    // result is deliberately not used.
    invokePanel(0, "ClearTraceConfigTree()", [](QObject* c) { QMetaObject::invokeMethod(c, "ClearTraceConfigTree"); });
    setWindowTitle(BuildCaption());
    tbrXPMain_->setButtonEnabled(QStringLiteral("Frozen"), false);
    FormRegistry& forms = FormRegistry::global();
    for (const char* name : kConnectionDialogs)
        if (forms.IsFormLoaded(QString::fromLatin1(name)))
            forms.unload(QString::fromLatin1(name));
    QAction* disconnectItem = item(QStringLiteral("MnuFileDisconnect"));
    disconnectItem->setEnabled(false);
    tbrXPMain_->setButtonEnabled(QStringLiteral("Disconnect"), disconnectItem->isEnabled());
    QAction* connectItem = item(QStringLiteral("MnuFileConnect"));
    // No phone is in use any more, so a single plugged one is enough to offer Connect.
    connectItem->setEnabled(connector_.count() >= 1);
    tbrXPMain_->setButtonEnabled(QStringLiteral("Connect"), connectItem->isEnabled());
    control(QStringLiteral("ImgConnect2G5"))->hide();
    control(QStringLiteral("ImgFRC"))->hide();
    // The last service state goes with the connection: a live phone's goes with its trace
    // configuration, a replayed file's (whose phone declared nothing) goes here.
    static_cast<QLabel*>(control(QStringLiteral("ServiceState")))->clear();
    item(QStringLiteral("mnuToolsComposer"))->setEnabled(false);
    // Enabling goes through setCommandEnabled, so that a command whose window is not registered
    // stays disabled; disabling, as in the line above, needs no such check.
    setCommandEnabled(QStringLiteral("MnuFileExport"), true);
    for (const char* name : {"SNBTrcSend", "SNBSaveTraceConfig", "SNBSendFrc", "SnbScnSend"})
        setPanelButtonEnabled(QString::fromLatin1(name), false);
}

// Ends the recording in one of two ways: EndRecord with false discards it, with true keeps it
// under the chosen name. The loop is left only by a successful save or a cancelled dialog.
void MDI::AskToSaveLog()
{
    if (MsgBox(QStringLiteral("Do you want to log the session ?"), MsgBoxStyle::Question | MsgBoxStyle::YesNo,
               QStringLiteral("Trace recording"), this)
        != MsgBoxAnswer::Yes) {
        connector_.EndRecord(false, QString());
        return;
    }
    // A keep that fails loses nothing: the recording stays and the user chooses again;
    // only a cancelled dialog discards it.
    for (;;) {
        // The dialog object is shared with other commands, so its fields are set on every round.
        // Clearing the name also keeps one that has just failed from being offered again.
        cdlg_.FileName.clear();
        cdlg_.DefaultExt = QStringLiteral(".zf2");
        cdlg_.Filter = QStringLiteral("Zelo File (*.zf2)|*.zf2");
        cdlg_.DialogTitle = QStringLiteral("Save Log");
        cdlg_.Flags = SaveLogFlags;
        if (!cdlg_.ShowSave()) {
            connector_.EndRecord(false, QString());
            return;
        }
        const QString name = cdlg_.FileName;
        QString reason;
        if (connector_.EndRecord(true, name, &reason)) {
            if (preferedFileList_)
                preferedFileList_->Add(name);
            // Set only after a successful save. Other windows read this folder through
            // DialogFolder, so their file dialogs can start there too.
            cdlg_.InitDir = FctStd::FolderOfPath(name);
            return;
        }
        MsgBox(QStringLiteral("The session log could not be saved as ") + name + QStringLiteral(": ") + reason
                   + QStringLiteral(".") + kCrLf + QStringLiteral("It is kept until it is saved under another name or discarded."),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, QStringLiteral("Trace recording"), this);
    }
}

// Only adds items and never removes any, so existing positions stay valid. A count of 3 gives 8
// items; a later count of 10 adds positions 8 and 9.
void MDI::ensureIMEIItems(int count)
{
    QMenu* submenu = menu(QStringLiteral("MnuFileIMEI"));
    while (IMEICount() < std::max(count, kIMEIItems)) {
        // A copy of the position goes into the click handler, so each item keeps reporting its own
        // place as the submenu grows.
        const int index = IMEICount();
        QAction* imeiItem = submenu->addAction(QStringLiteral("IMEI"));
        imeiItem->setObjectName(QStringLiteral("IMEI"));
        imeiItem->setCheckable(true);
        // Only the first item shows at once, as the "not connected" entry; UpdateIMEIButtonMenu
        // reveals the others as phones need them.
        imeiItem->setVisible(index == 0);
        connect(imeiItem, &QAction::triggered, this, [this, index] { IMEI_Click(index); });
        imei_.push_back(imeiItem);
    }
}

// Null for an index outside the submenu, which callers have to test.
QAction* MDI::IMEI(int index) const
{
    return index >= 0 && index < IMEICount() ? imei_[static_cast<std::size_t>(index)] : nullptr;
}

// Works in two passes: the first returns the submenu to a lone "not connected" entry, the second
// fills one entry per plugged phone. With two phones, entries 0 and 1 are filled and 2 to 7 stay
// hidden; with none, "not connected" remains and the submenu is disabled.
void MDI::UpdateIMEIButtonMenu()
{
    // The submenu grows with the plugged phones, so that every one of them can be chosen.
    const int plugged = connector_.count();
    // Must precede the passes below, which index imei_ up to the number of plugged phones without
    // testing.
    ensureIMEIItems(plugged);
    imei_[0]->setChecked(false);
    imei_[0]->setData(QString());
    imei_[0]->setText(QStringLiteral("not connected"));
    imei_[0]->setEnabled(true);
    for (int i = 1; i < IMEICount(); ++i) {
        imei_[static_cast<std::size_t>(i)]->setVisible(false);
        imei_[static_cast<std::size_t>(i)]->setChecked(false);
    }
    const QString connected = connectedIMEI();
    for (int i = 1; i <= plugged; ++i) {
        // The connector numbers its phones from 1 and the submenu its entries from 0, so phone 1
        // replaces the "not connected" entry.
        QAction* imeiItem = imei_[static_cast<std::size_t>(i - 1)];
        const QString raw = connector_.rawIMEI(i);
        // The label comes first and the connector's IMEI text stands in when there is none. A
        // label "A&B" with raw IMEI 123 gives the text "A&&B (123)", which the menu shows as "A&B
        // (123)".
        QString label = connector_.Label(raw);
        if (label.isEmpty())
            label = connector_.IMEI(i);
        // "&" in an alias is shown, never taken as an access key.
        imeiItem->setText(QString(label + QStringLiteral(" (") + raw + QStringLiteral(")")).replace(QStringLiteral("&"), QStringLiteral("&&")));
        imeiItem->setData(raw);
        imeiItem->setVisible(true);
        imeiItem->setEnabled(true);
        imeiItem->setChecked(connector_.State() != 0 && connected == raw);
    }
    item(QStringLiteral("MnuFileIMEI"))->setEnabled(plugged >= 1);
    QAction* connectItem = item(QStringLiteral("MnuFileConnect"));
    // With a connection open another phone is needed: a count of 1 disables Connect and 2 enables
    // it. With the port closed, 1 is enough.
    connectItem->setEnabled(connector_.State() == 1 ? plugged > 1 : plugged >= 1);
    // The menu can be refreshed while the toolbar pointer is still null; the item's state is set
    // either way.
    if (tbrXPMain_)
        tbrXPMain_->setButtonEnabled(QStringLiteral("Connect"), connectItem->isEnabled());
    item(QStringLiteral("MnuFileAlias"))->setEnabled(plugged >= 1);
}
