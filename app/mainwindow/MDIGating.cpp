// The main window offers a command only when the connected phone can carry it out and the
// window it opens is part of the program: the capability gating of menus, toolbar buttons
// and the toolbox panels' buttons, and the handlers of the phone-state events that change
// menus, buttons, the caption or the status bar.
#include "MDI.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "Cls2G5ServiceState.h"
#include "KeyedToolBar.h"
#include "c2G5IS.h"
#include "c2G5SP.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHSP.h"
#include "cDVBHTRC.h"
#include "cOptionsMAnager.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

// Commands that open a window another library builds: the menu item or main-toolbar
// button, and the window (or side-toolbox panel, by its registration name) it needs.
struct NeedsWindow {
    const char* command;   // a menu item, or a main-toolbar button key
    const char* window;
};

// A command that has no row here counts as needing no window, so a new menu item that opens
// another library's window needs a row or it stays enabled without that window. Several commands
// may share one window, as the scanning items do.
constexpr NeedsWindow kItemsNeedingWindows[] = {
    {"MnuFileStorage", "FrmTraceStorage"},
    {"MnuFileExport", "FrmExport"},
    {"MnuFileMapping", "FrmMapping"},
    {"mnuToolsMessageLog", "FrmMessageLog"},
    {"mnuToolsComposer", "FrmMessageComposer"},
    {"MnuTraceConfiguration", "PnlTraceConfig"},
    {"MnuForcingGeneral", "PnlForcing"},
    {"MnuScanningGeneral", "PnlScanning"},
    {"MnuScanningStop", "PnlScanning"},
    {"MnuScanningByBand", "PnlScanning"},
    {"MnuScanningBySet", "PnlScanning"},
    {"MnuSPAttachDetach", "FrmSPatachDetach"},
    {"MnuSPEvent", "FrmEvent"},
    {"MnuSPPlayRecordVoice", "FrmPlayRecordVoice"},
    {"MnuServicesTVController", "FrmDVBHSP"},
    {"MnuInfoSettingsMobileInfo", "FrmMIS"},
    {"MnuISMedia", "FrmMedias"},
};

constexpr NeedsWindow kButtonsNeedingWindows[] = {
    {"Storage", "FrmTraceStorage"}, {"Mapping", "FrmMapping"},   {"Trace", "PnlTraceConfig"},
    {"Forcing", "PnlForcing"},      {"Scanning", "PnlScanning"}, {"Infos", "FrmMIS"},
    {"Tv", "FrmDVBHSP"},
};

// The toolbox panels' buttons the gating sets, by panel.
constexpr struct {
    // The index is the panel number that PanelContents() and toolbox_.panel() take: 0 for trace, 1
    // for forcing, 2 for scanning.
    int panel;
    const char* name;
} kPanelButtons[] = {{0, "SNBTrcSend"}, {0, "SNBSaveTraceConfig"}, {1, "SNBSendFrc"}, {2, "SnbScnSend"}, {2, "SnbScnStop"}};

// The cast to unsigned comes before the shift so that a negative bitmap brings in zeros from the
// left. With bitmap 36 (binary 100100), bits 2 and 5 give true and the others false. n has to stay
// within 0 to 31.
bool bit(std::int32_t bitmap, int n)
{
    return (static_cast<std::uint32_t>(bitmap) >> n & 1u) != 0;
}

// Searches the table row by row and returns the window of the first match. Null means that the
// command has no row, which the callers read as "needs no window" and not as an error.
template <std::size_t N>
const char* windowOf(const NeedsWindow (&table)[N], const QString& command)
{
    for (const NeedsWindow& row : table)
        if (command == QLatin1String(row.command))
            return row.window;
    return nullptr;
}

} // namespace

// True for a command without a row in the table, otherwise true once the window it needs is
// registered. It looks at the program's windows alone; what the phone supports is the caller's
// part.
bool MDI::CommandAvailable(const QString& itemName) const
{
    const char* window = windowOf(kItemsNeedingWindows, itemName);
    return !window || windows_.IsRegistered(QString::fromLatin1(window));
}

bool MDI::ButtonAvailable(const QString& key) const
{
    const char* window = windowOf(kButtonsNeedingWindows, key);
    return !window || windows_.IsRegistered(QString::fromLatin1(window));
}

// Enabling a menu item goes through here so that a capability cannot switch on a command whose
// window is absent. The name must be one that buildMenus() registered, because item() gives null
// for an unknown name.
void MDI::setCommandEnabled(const QString& itemName, bool on)
{
    item(itemName)->setEnabled(on && CommandAvailable(itemName));
}

void MDI::setButtonEnabled(const QString& key, bool on)
{
    tbrXPMain_->setButtonEnabled(key, on && ButtonAvailable(key));
}

// Switches off what lacks its window and touches nothing else, so commands that are available keep
// the state they had. The menus and the toolbar have to exist before this runs.
void MDI::disableUnavailableCommands()
{
    for (const NeedsWindow& row : kItemsNeedingWindows)
        if (!CommandAvailable(QString::fromLatin1(row.command)))
            item(QString::fromLatin1(row.command))->setEnabled(false);
    for (const NeedsWindow& row : kButtonsNeedingWindows)
        if (!ButtonAvailable(QString::fromLatin1(row.command)))
            tbrXPMain_->setButtonEnabled(QString::fromLatin1(row.command), false);
}

// Finds the panel that holds the button, then searches that panel's contents by object name. The
// result is null for a name outside kPanelButtons and for a panel without contents, so callers
// must test it.
QAbstractButton* MDI::PanelButton(const QString& name) const
{
    for (const auto& row : kPanelButtons)
        if (name == QLatin1String(row.name)) {
            QWidget* contents = PanelContents(row.panel);
            return contents ? contents->findChild<QAbstractButton*>(name) : nullptr;
        }
    return nullptr;
}

// A missing panel is no error: the call then does nothing, which lets the gating run whichever
// panels are present.
void MDI::setPanelButtonEnabled(const QString& name, bool on)
{
    if (QAbstractButton* button = PanelButton(name))
        button->setEnabled(on);
}

// False without a phone object and also for a virtual one, so the commands that need a real phone
// stay off in both cases.
bool MDI::live() const
{
    return objMobile_ && !objMobile_->Virtual();
}

// Recomputes the gating from scratch on each call, in a fixed order: capabilities first, then the
// locks of a running operation, then the panels. A null argument is replaced by a
// default-constructed capabilities object, so the steps below need no null test.
void MDI::oMobileInfo_CapabilitiesChange(ClsMobileCapabilities* capabilities)
{
    ClsMobileCapabilities none;
    const ClsMobileCapabilities& caps = capabilities ? *capabilities : none;
    const auto S = [&caps](std::int32_t type) { return caps.SupportedSubtype(type); };
    const bool isLive = live();
    // While this flag is set the pass only brings menus and buttons back in line: it sends no
    // requests to the phone, does not rebuild panel contents and leaves the toolbox layout as it
    // is.
    const bool refresh = bScanCapabilitiesRefresh_;

    // 1-2. Services and procedures.
    const bool voice = bit(S(8), 5) && bit(S(8), 6) && isLive;
    // Voice needs both bits: a subtype value of 96 (bits 5 and 6) enables it on a live phone,
    // while 32 (bit 5 alone) does not.
    setCommandEnabled(QStringLiteral("MnuSPPlayRecordVoice"), voice);
    if (voice && oServ_ && !refresh)
        oServ_->RequestPlayVoiceStatus();
    setCommandEnabled(QStringLiteral("MnuSPAttachDetach"), bit(S(8), 2) && isLive);
    setCommandEnabled(QStringLiteral("MnuServicesRAU"), bit(S(8), 0) && isLive);
    // The button takes its state from the menu item, so it must be set after it. The two cannot
    // then disagree about whether the request is possible.
    setButtonEnabled(QStringLiteral("RAU"), enabledItem("MnuServicesRAU"));
    setCommandEnabled(QStringLiteral("MnuServicesLocUpdate"), bit(S(8), 1) && isLive);
    setButtonEnabled(QStringLiteral("LAU"), enabledItem("MnuServicesLocUpdate"));
    if (isLive && oServ_ && !refresh)
        oServ_->RequestAttachState();

    // 3. Trace.
    const bool trace = caps.Trace2G5Authorized();
    // Trace commands follow the phone's authorisation alone, so they can be enabled for a virtual
    // phone too. The panel's send and save buttons further down need a live one.
    setCommandEnabled(QStringLiteral("MnuTrace"), trace);
    setButtonEnabled(QStringLiteral("Trace"), trace);
    setCommandEnabled(QStringLiteral("MnuTraceOpenAll"), trace);
    setCommandEnabled(QStringLiteral("MnuTraceCloseAll"), trace);
    if (trace && !refresh)
        invokePanel(0, "BuildTraceConfigTree()", [](QObject* c) { QMetaObject::invokeMethod(c, "BuildTraceConfigTree"); });
    setPanelButtonEnabled(QStringLiteral("SNBTrcSend"), isLive);
    setPanelButtonEnabled(QStringLiteral("SNBSaveTraceConfig"), isLive);

    // 4. Services, phone information.
    setCommandEnabled(QStringLiteral("MnuServices"), S(8) != 0);
    const bool infos = S(4) != 0;
    setCommandEnabled(QStringLiteral("MnuInfoSettings"), infos);
    setButtonEnabled(QStringLiteral("Infos"), infos);
    // A window left open from an earlier phone is closed when the present one does not offer the
    // information it shows.
    if (!infos)
        UnloadForm(QStringLiteral("FrmMIS"));

    // 5. Forcing.
    const bool forcing = S(3) != 0;
    setCommandEnabled(QStringLiteral("MnuForcing"), forcing);
    setButtonEnabled(QStringLiteral("Forcing"), forcing);
    setCommandEnabled(QStringLiteral("MnuForcingDeactivateAll"), forcing);
    if (forcing && !refresh)
        invokePanel(1, "SetupForcingPanel()", [](QObject* c) { QMetaObject::invokeMethod(c, "SetupForcingPanel"); });
    setPanelButtonEnabled(QStringLiteral("SNBSendFrc"), isLive);

    // 6. Scanning.
    const bool scanning = S(5) != 0;
    setCommandEnabled(QStringLiteral("MnuScanning"), scanning);
    setButtonEnabled(QStringLiteral("Scanning"), scanning);
    if (!scanning)
        UnloadForm(QStringLiteral("FrmSpectrum"));
    else if (!refresh)
        invokePanel(2, "SetupScanningPanel()", [](QObject* c) { QMetaObject::invokeMethod(c, "SetupScanningPanel"); });
    // Starts false because the call below may find no panel to ask; sending is then treated as
    // impossible. The direct connection is required, since a queued call cannot hand back a return
    // value.
    bool sendPossible = false;
    invokePanel(2, "ScanSendPossible()", [&sendPossible](QObject* c) {
        QMetaObject::invokeMethod(c, "ScanSendPossible", Qt::DirectConnection, Q_RETURN_ARG(bool, sendPossible));
    });
    setPanelButtonEnabled(QStringLiteral("SnbScnSend"), isLive && sendPossible);
    // Off by default on each pass. The lock for a running scan is applied later in this method, so
    // it has the last word on the scanning controls.
    setPanelButtonEnabled(QStringLiteral("SnbScnStop"), false);

    // 7. Storage and the event logger.
    const bool storage = S(6) != 0 && (caps.SoftwareFeature(0) || caps.SoftwareFeature(4)) && isLive;
    setCommandEnabled(QStringLiteral("MnuFileStorage"), storage);
    // Storage needs a non-zero subtype 6, software feature 0 or 4, and a live phone. The button
    // copies the item and so also follows whether the storage window is registered.
    setButtonEnabled(QStringLiteral("Storage"), enabledItem("MnuFileStorage"));
    setCommandEnabled(QStringLiteral("MnuSPEvent"), bit(S(8), 4));

    // 8. WiFi scanning.
    const bool wifi = caps.WiFi() && isLive;
    setCommandEnabled(QStringLiteral("MnuScanningWifi"), wifi);
    if (!wifi)
        UnloadForm(QStringLiteral("FrmScanWiFi"));

    // 9. TV: the DVB-H receiver is asked for its own capabilities.
    setCommandEnabled(QStringLiteral("MnuServiceTV"), caps.DVBH());
    if (!caps.DVBH())
        setButtonEnabled(QStringLiteral("Tv"), false);   // the DVB-H capabilities enable it
    if (caps.DVBH() && objMobile_ && !refresh) {
        cDVBHIS* dvbh = objMobile_->AIdDVBH()->InfosAndSettings();
        // The pointer comparison keeps the signal from being connected twice to the same object,
        // which would run the handler twice per change. The connection is made before the request
        // so that the answer finds its handler.
        if (oInfoDVBH_ != dvbh) {
            oInfoDVBH_ = dvbh;
            phoneLinks_.push_back(connect(dvbh, &cDVBHIS::CapabilitiesChange, this, &MDI::oInfoDVBH_CapabilitiesChange));
        }
        oInfoDVBH_->RequestCapaBilities();
    }

    // What a running scan or session retrieval locked stays locked until it ends.
    if (scanRunning_)
        lockForScan();
    // The locks have to come after the steps above, which have just enabled by capability what the
    // locks switch off. Applied earlier, they would be overwritten.
    if (retrievingSession_)
        lockForRetrieval();
    if (refresh)
        return;
    // 10. The panels chosen in the options.
    if (appOptions_) {
        // A panel opens by itself only when the options ask for it, the phone supports it, it is
        // still hidden and its contents exist. Panels already open are left alone.
        if (appOptions_->ToolBoxVisible(0) && trace && !toolbox_.panel(0).visible && PanelContents(0))
            ShowTraceConfiguration();
        if (appOptions_->ToolBoxVisible(1) && forcing && !toolbox_.panel(1).visible && PanelContents(1))
            ShowForcingConfiguration();
        if (appOptions_->ToolBoxVisible(2) && scanning && !toolbox_.panel(2).visible && PanelContents(2))
            ShowScanningManager();
        // 11. The default panel takes all the free height.
        const std::int32_t panel = appOptions_->DefaultToolboxPanel() - 1;
        // The option counts panels from 1 and the toolbox from 0: option 2 gives panel 1, forcing.
        // Option 0 gives -1, which fails the range test, so no panel is enlarged.
        if (panel >= 0 && panel < ToolboxLayout::Panels && toolbox_.panel(panel).visible) {
            if (panel == 0)
                SnbRestoreTraceConfig_Click();
            else if (panel == 1)
                SNBRestoreForcing_Click();
            else
                SNBRestoreScanning_Click();
        }
    }
}

// Second half of the TV gating, run when the DVB-H receiver has reported its capabilities. It
// links the receiver's trace and service objects and then decides the TV menu and button.
void MDI::oInfoDVBH_CapabilitiesChange()
{
    if (!oInfoDVBH_ || !objMobile_)
        return;
    invokePanel(0, "BuildDVBHTraceTree()", [](QObject* c) { QMetaObject::invokeMethod(c, "BuildDVBHTraceTree"); });
    // The DVB-H trace support is enough to open the trace panel here, even where the 2G5 trace
    // authorisation did not open it.
    if (!toolbox_.panel(0).visible && appOptions_ && appOptions_->ToolBoxVisible(0) && oInfoDVBH_->TraceSupported()
        && PanelContents(0))
        ShowTraceConfiguration();
    cAIdDVBH& dvbh = *objMobile_->AIdDVBH();
    if (oTraceDVBH_ != dvbh.Trace()) {
        oTraceDVBH_ = dvbh.Trace();
        phoneLinks_.push_back(connect(oTraceDVBH_, &cDVBHTRC::ConfigChange, this, &MDI::ShowDVBHTraceWindows));
    }
    const bool tv = oInfoDVBH_->SoftwareFeature(0);
    // Links the services object once, and only for a receiver with software feature 0. The links
    // come before RequestTVState() so that the reported state reaches its handler.
    if (tv && oSPDVBH_ != dvbh.ServicesAndProcedures()) {
        oSPDVBH_ = dvbh.ServicesAndProcedures();
        phoneLinks_.push_back(connect(oSPDVBH_, &cDVBHSP::TVStateChange, this, &MDI::oSPDVBH_TVStateChange));
        phoneLinks_.push_back(
            connect(oSPDVBH_, &cDVBHSP::NumberOfServiceUpdated, this, &MDI::oSPDVBH_NumberOfServiceUpdated));
    }
    if (tv)
        oSPDVBH_->RequestTVState();
    // This overrides the provisional state given by the phone's DVBH() flag. The button is set
    // second because it reads the menu item.
    setCommandEnabled(QStringLiteral("MnuServiceTV"), tv);
    setButtonEnabled(QStringLiteral("Tv"), enabledItem("MnuServiceTV"));
}

// For a virtual phone the controller window opens by itself when services are reported; with a
// live phone that is left to the user. The loaded test avoids reopening it at each update.
void MDI::oSPDVBH_NumberOfServiceUpdated(std::int32_t number)
{
    Q_UNUSED(number);
    if (!live() && !IsFormLoaded(QStringLiteral("FrmDVBHSP")))
        ShowForm(QStringLiteral("FrmDVBHSP"));
}

// State 1 on a live phone shows the TvOn image, disables Start and enables Stop; state 0 does the
// reverse. Any other value leaves images and items as they are and just repaints. For a virtual
// phone both items stay disabled.
void MDI::oSPDVBH_TVStateChange(std::int32_t state)
{
    if (state == 0 || state == 1) {
        const bool on = state == 1;
        tbrXPMain_->setButtonImage(QStringLiteral("Tv"), on ? QStringLiteral("TvOn") : QStringLiteral("TvOff"));
        item(QStringLiteral("MnuServicesTVStart"))->setEnabled(!on && live());
        item(QStringLiteral("MnuServicesTVStop"))->setEnabled(on && live());
        if (on && oTraceDVBH_)
            oTraceDVBH_->request();
    }
    tbrXPMain_->update();
    control(QStringLiteral("PicTbr"))->update();
}

// The flag is kept besides the lock itself because a capabilities change during the retrieval
// would enable the commands again; the gating reads it and repeats the lock.
void MDI::oStorage_SessionRetrievingStarted(std::int32_t mediaId, std::int32_t sessionId)
{
    Q_UNUSED(mediaId);
    Q_UNUSED(sessionId);
    retrievingSession_ = true;
    lockForRetrieval();
}

// Disabling the Services menu closes off the items under it, but the toolbar buttons are separate
// and need their own lines. Repeating the lock does no harm.
void MDI::lockForRetrieval()
{
    for (const char* name : {"MnuTraceOpenAll", "MnuTraceCloseAll", "MnuServices"})
        item(QString::fromLatin1(name))->setEnabled(false);
    for (const char* key : {"LAU", "RAU", "Storage"})
        tbrXPMain_->setButtonEnabled(QString::fromLatin1(key), false);
    for (const char* name : {"SNBTrcSend", "SNBSendFrc", "SnbScnSend", "SNBSaveTraceConfig"})
        setPanelButtonEnabled(QString::fromLatin1(name), false);
}

// The flag must be cleared before the gating runs, or the gating would lock everything again at
// its end.
void MDI::oStorage_SessionRetrievingCompleted()
{
    retrievingSession_ = false;
    // What the retrieval locked follows the capabilities again (and stays locked while a
    // scan runs), rather than being enabled whatever the phone offers.
    bScanCapabilitiesRefresh_ = true;
    // The refresh flag is set around this direct call, so the commands are recomputed without new
    // requests to the phone.
    oMobileInfo_CapabilitiesChange(oMobileInfo_ ? &oMobileInfo_->Capabilities() : nullptr);
    bScanCapabilitiesRefresh_ = false;
}

void MDI::oStorage_SessionRetrievingCanceled()
{
    oStorage_SessionRetrievingCompleted();
}

// A null report leaves the last text standing. The cast relies on the ServiceState control being a
// label.
void MDI::oTrace2G5_LS2G5ServiceStateChange(const std::shared_ptr<Cls2G5ServiceState>& report)
{
    if (report)
        static_cast<QLabel*>(control(QStringLiteral("ServiceState")))->setText(report->State());
}

// The log window is reached through its meta-object, so its class need not be known here. A window
// without a setScroll(bool) method is shown and otherwise left alone.
void MDI::MyZeloConnector_AcknoledgeDefault()
{
    QWidget* log = ShowForm(QStringLiteral("FrmMessageLog"));
    if (log && log->metaObject()->indexOfMethod("setScroll(bool)") >= 0)
        QMetaObject::invokeMethod(log, "setScroll", Qt::DirectConnection, Q_ARG(bool, false));
}
