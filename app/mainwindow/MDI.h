#pragma once
// The program's main window: the MDI frame of every report window, with the menu bar, the
// toolbar strip (main and replay toolbars), the "Windows frozen" band, the replay bar and
// the status strip. It follows the program's one connector through the connection's life
// (connect, replay, disconnect, phones plugged and unplugged, server lost, recording),
// binds itself to the connected phone's service objects and resets everything bound to a
// connection when it ends.
//
// The window's own life (load, Init, caption, frozen flag, record clock, closing) is in
// MDI.cpp, the connection handling in MDIConnection.cpp, the menus and their commands in
// MDIMenus.cpp, the toolbars in MDIToolbars.cpp, the replay controls in MDIReplay.cpp, the
// capability gating and phone-state events in MDIGating.cpp, the report windows that follow
// the trace configuration in MDIReportWindows.cpp, the side toolbox in MDIToolbox.cpp, and
// the windows of other libraries, opened through the window factories, in MDIWindows.cpp.
#include "CommonDialog.h"
#include "ImageList.h"
#include "ProgramVersion.h"
#include "Timer.h"
#include "ToolboxLayout.h"
#include "WindowFactories.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClsMArker;
class ClsMobile;
class ClsPreferedFileList;
class ClsQuelmZeloConnector;
class ClsReplay;
class FrmAbout;
class FrmOptions;
class KeyedToolBar;
class QHBoxLayout;
class QLabel;
class QMdiArea;
class QMenu;
class QAbstractButton;
class ClsMobileCapabilities;
class Cls2G5ServiceState;
class QToolButton;
class UctlPanel;
class UctlSplitter;
class c2G5FRC;
class c2G5IS;
class c2G5SCN;
class c2G5SP;
class c2G5Storage;
class c2G5TRC;
class cDVBHIS;
class cDVBHSP;
class cDVBHTRC;
class cOptionsMAnager;

// What the main window runs on besides the connector.
struct MDIEnvironment {
    hclock::Clock* clock = nullptr;    // timers and the bounded waits; null: the real clock
    QStringList arguments;             // the command line without the program's name
    ProgramVersion version = ProgramVersion::current();
    // Ends the program at once (File > Exit once the mapping window is closed, server lost);
    // null: leave the event loop.
    std::function<void()> endProgram;
    // The windows the menus, buttons, trace subtypes and toolbox open; null: the program's.
    WindowFactories* windows = nullptr;
};

class MDI : public QMainWindow, public WindowHost {
    Q_OBJECT
public:
    using Environment = MDIEnvironment;

    // Release answers (the message-box codes of Yes and No).
    static constexpr int GoOn = 6;
    static constexpr int Stop = 7;
    // How long a wait for the connector to report its port closed may last.
    static constexpr std::int64_t DisconnectionWaitMs = 5000;
    static constexpr std::int64_t RecordClockIntervalMs = 500;
    static constexpr std::uint32_t OpenReplayFlags = 3152909;   // 0x301C0D
    static constexpr std::uint32_t SaveLogFlags = 3148814;      // 0x300C0E

    // The window is built hidden; FctStd::Main loads it (MDIForm_Load), resets it and shows it.
    explicit MDI(ClsQuelmZeloConnector& connector, Environment environment = {}, QWidget* parent = nullptr);
    ~MDI() override;

    // ---- life cycle
    void MDIForm_Load();
    void Init();
    // The caption: "Halvex 4" (with the version for an alpha build), then " - " and the
    // connected live phone's label. The pause flag changes nothing in it.
    QString BuildCaption(bool bPause = false) const;
    bool Frozen() const override { return frozen_; }
    void Freeze();
    void Unfreeze();
    // Calls CLear on every loaded window but this one that offers it (an invokable "CLear").
    void CLear();
    void TmrTime_Timer();
    // A drop of files on the window: the first one counts, when it ends in "zf2" in any case.
    void MDIForm_OLEDragDrop(const QStringList& files);
    void MDIForm_QueryUnload();
    void MDIForm_Unload();
    // Closes the mapping window first (Cancel to its question keeps the program running).
    void MnuFileExit_Click();

    // ---- connection
    int ReleaseCurrentConnection();
    void ToDoAtDisconnection(std::int32_t Cause);
    void AskToSaveLog();
    void ResetConnectionUI();
    void UpdateIMEIButtonMenu();
    void MnuFileConnect_Click();
    void MnuFileDisconnect_Click();
    void MnuFileAlias_Click();
    void IMEI_Click(int Index);

    // ---- toolbars
    void InitTbr();
    void TbrXPMain_Click(int position);
    void TbrXPMain_DropDown(int position);

    // ---- capability gating and phone-state events
    void oMobileInfo_CapabilitiesChange(ClsMobileCapabilities* capabilities);
    // Set while the capabilities are applied again after a scan or a session retrieval:
    // only the enabled states are derived again.
    bool bScanCapabilitiesRefresh() const { return bScanCapabilitiesRefresh_; }
    void setbScanCapabilitiesRefresh(bool on) { bScanCapabilitiesRefresh_ = on; }
    void oInfoDVBH_CapabilitiesChange();
    void oSPDVBH_NumberOfServiceUpdated(std::int32_t number);
    void oSPDVBH_TVStateChange(std::int32_t state);
    void oStorage_SessionRetrievingStarted(std::int32_t mediaId, std::int32_t sessionId);
    void oStorage_SessionRetrievingCompleted();
    void oStorage_SessionRetrievingCanceled();
    // 1: the phone scans; any other state: it stopped.
    void oScanning2G5_StatusChange(std::int32_t State);
    void oTrace2G5_LS2G5ServiceStateChange(const std::shared_ptr<Cls2G5ServiceState>& report);
    void MyZeloConnector_AcknoledgeDefault();
    // False when the command's window (or panel) is not registered: it then stays disabled.
    bool CommandAvailable(const QString& itemName) const;
    bool ButtonAvailable(const QString& key) const;
    // A button of a toolbox panel's contents by its control name (nullptr when absent).
    QAbstractButton* PanelButton(const QString& name) const;

    // ---- report windows following the phone's trace configuration
    void ShowTraceWindows(std::int32_t traceType, std::int32_t bitmap);
    void ShowDVBHTraceWindows(std::int32_t traceType, std::int32_t bitmap);
    void ShowLayerMessageWindows(std::int32_t bitmap);
    void ShowQoSWindows(std::int32_t bitmap);
    void ShowLayerStateWindows(std::int32_t bitmap);
    void ShowRadioLinkWindows(std::int32_t bitmap);
    void ShowLocationWindow(std::int32_t bitmap);
    void ShowDVBHL1Windows(std::int32_t bitmap);

    // ---- menu commands
    void MnuFileStorage_Click();
    void MnuFileExport_Click();
    void mnuToolsMessageLog_Click();
    void mnuToolsComposer_Click();
    void MnuTraceOpenAll_Click();
    void MnuTraceCloseAll_Click();
    void MnuTraceConfiguration_Click();
    void MnuForcingGeneral_Click();
    void MnuForcingDeactivateAll_Click();
    void MnuScanningGeneral_Click();
    void MnuScanningStop_Click();
    void MnuScanningByBand_Click();
    void MnuScanningBySet_Click();
    void MnuScanningWifi_Click();
    void MnuServicesRAU_Click();
    void MnuServicesLocUpdate_Click();
    void MnuSPAttachDetach_Click();
    void MnuSPEvent_Click();
    void MnuSPPlayRecordVoice_Click();
    void MnuServicesTVController_Click();
    void MnuServicesTVStart_Click();
    void MnuServicesTVStop_Click();
    void MnuInfoSettingsMobileInfo_Click();
    void MnuISMedia_Click();
    void MnuFileOpenReplay_Click();
    void MnuFileStartNewRecord_Click();
    void MnuFileLastFile_Click(int Index);
    void MnuFileMapping_Click();
    void MnuToolsExtractTramell_Click();
    void MnuToolsOptions_Click();
    // The one options window, shown modeless with this window as owner (loaded when needed).
    FrmOptions* ShowOptions();
    void MnuHelpAbout_Click();
    void MnuWindowTileH_Click();
    void MnuWindowTileV_Click();
    void MnuWindowCascade_Click();
    void MnuWindowArrangeIcons_Click();
    void PreferedFileList_Updated();
    void AppOptions_Updated();
    void AppOptions_AudioModeChange();

    // ---- side toolbox: three stacked panels (0 trace, 1 forcing, 2 scanning)
    void ShowTraceConfiguration();
    void ShowForcingConfiguration();
    void ShowScanningManager();
    void HideTraceConfiguration();
    void HideForcingConfiguration();
    void HideScanningManager();
    void ShowToolbox();
    void HideToolbox();
    void MAJResizing();
    void UctlSplitterToolbox_NewTop(int Index, int Top);
    void UctlSplitterVertical_NewLeft(int Left);
    void SnbRestoreTraceConfig_Click();
    void SNBRestoreForcing_Click();
    void SNBRestoreScanning_Click();
    void PicToolbox_Resize();
    void Pnl_resize(int Index);
    const ToolboxLayout& Toolbox() const { return toolbox_; }
    UctlPanel* Pnl(int Index) const { return pnl_[static_cast<std::size_t>(Index)]; }
    UctlSplitter* UctlSplitterToolbox(int Index) const { return splitters_[static_cast<std::size_t>(Index)]; }
    // The contents a panel's window library registered (nullptr when none is).
    QWidget* PanelContents(int Index) const { return contents_[static_cast<std::size_t>(Index)]; }
    QToolButton* RestoreButton(int Index) const { return restore_[static_cast<std::size_t>(Index)]; }
    QToolButton* CloseButton(int Index) const { return close_[static_cast<std::size_t>(Index)]; }

    // ---- windows opened through the window factories
    // The window of that name, made and placed by its kind when not loaded, then shown;
    // nullptr when no window of that name is registered.
    QWidget* ShowForm(const QString& name);
    // Unloads the window of that name as the program's unload; nothing when it is not loaded.
    void UnloadForm(const QString& name);
    bool IsFormLoaded(const QString& name) const;
    const WindowFactories& Windows() const { return windows_; }

    // ---- WindowHost
    QWidget* HostWindow() override { return this; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    hclock::Clock& Clock() override { return clock_; }
    QString DialogFolder() const override { return cdlg_.InitDir; }

    // ---- replay controls: the replay toolbar, the replay bar with its cursor, markers,
    // transport buttons and speed knob, the speed menu, the marker popup and the status fields
    void ShowReplayControls();
    void HideReplayControls();
    // Places one image per marker frame of the open trace file on the progress bar and makes
    // the sounds of its vocal markers.
    void LoadReplayMarkers();
    // The replay toolbar's buttons (by position), which the bar's transport buttons share.
    void TbrReplay_Click(int position);
    void MnuFileReplaySpeedValue_Click(int Index);
    // X in the knob's own twips; only a move with the left button held counts.
    void PicCurseurSpeed_MouseMove(short Button, float X);
    // The replay clock and the cursor for a frame `ms` milliseconds into the file, at once.
    void MyZeloConnector_FrameTime(std::int32_t ms);
    // The connector's frame time: the clock and the cursor follow the last one at the next
    // pass of the event loop, once however many frames a burst delivered.
    void frameTimeArrived(std::int32_t ms);
    // The cursor drag: X in the cursor's own twips, `pointer` the mouse on the screen in pixels.
    void UpnlReplayCursor_MouseDown(short Button, float X, const QPoint& pointer);
    void UpnlReplayCursor_MouseMove(short Button, float X, const QPoint& pointer);
    void UpnlReplayCursor_MouseUp();
    void ImgMarker_Click(int Index);
    void MnuPopupMakerPlay_Click();
    void MnuPopupMarkerGoto_Click();
    void oStorage_MarkerReached(const std::shared_ptr<ClsMArker>& TheMarker);
    void PicReplay_Paint();
    void PicReplay_Resize();
    // The marker images (element i stands for marker frame i) and the frames they stand for.
    int ImgMarkerCount() const;
    QWidget* ImgMarker(int Index) const;
    const std::vector<std::int32_t>& MarkerFramePositions() const { return markerFramePositions_; }
    const ClsMArker* SelectedMarker() const { return selectedMarker_.get(); }
    // The cursor's left edge in twips, as the handlers computed it.
    double CursorLeft() const { return cursorLeft_; }

    // ---- members other windows use
    cOptionsMAnager* AppOptions() const { return appOptions_.get(); }
    ClsPreferedFileList* PreferedFileList() const { return preferedFileList_.get(); }
    ClsQuelmZeloConnector* MyZeloConnector() const { return myZeloConnector_; }
    // Binds the window to a connector's events, or (null) to none while an export borrows it.
    void setMyZeloConnector(ClsQuelmZeloConnector* connector) override;
    bool bExportInProgress() const { return exportInProgress_; }
    void setbExportInProgress(bool on) override { exportInProgress_ = on; }
    CommonDialog& Cdlg() { return cdlg_; }
    const ImageList& ImlTbrHot() const { return imlTbrHot_; }
    KeyedToolBar* TbrXPMain() const { return tbrXPMain_; }
    KeyedToolBar* cTbrReplay() const { return tbrReplay_; }
    QMdiArea* mdiArea() const { return mdiArea_; }
    // A menu item (or a menu's title) by its control name; null for an unknown name.
    QAction* item(const QString& name) const;
    QMenu* menu(const QString& name) const;
    // The IMEI submenu's items (at least eight) and the five recent-file items.
    QAction* IMEI(int index) const;
    int IMEICount() const { return static_cast<int>(imei_.size()); }
    QAction* MnuFileLastFile(int index) const;
    // Status-strip and band widgets by control name: "ImgConnect2G5", "ImgFRC", "ImgState",
    // "LblTime", "PicRefreshTop", "PicReplay", "LblStartTime", "LblEndDateTime", "LblNbFrame".
    QWidget* control(const QString& name) const;
    // The image key a status image shows ("" for none).
    static QString pictureKey(const QWidget* image);
    // A mapping file named on the command line, kept for the mapping window.
    QString PendingMappingFile() const { return pendingMappingFile_; }
    bool ProgramEnded() const { return ended_; }

    // ---- the connected phone's objects
    ClsMobile* ObjMobile() const { return objMobile_; }
    ClsReplay* ObjReplay() const { return objReplay_; }
    c2G5IS* oMobileInfo() const { return oMobileInfo_; }
    c2G5TRC* oTrace2G5() const { return oTrace2G5_; }
    c2G5FRC* oForcing2G5() const { return oForcing2G5_; }
    c2G5SCN* oScanning2G5() const { return oScanning2G5_; }
    c2G5SP* oServ() const { return oServ_; }
    c2G5Storage* oStorage() const { return oStorage_; }
    cDVBHIS* oInfoDVBH() const { return oInfoDVBH_; }
    cDVBHTRC* oTraceDVBH() const { return oTraceDVBH_; }
    cDVBHSP* oSPDVBH() const { return oSPDVBH_; }

    // ---- handlers of the connector's events
    void MyZeloConnector_Connected(const QString& sIMEI, std::int32_t AID);
    void myZeloConnector_Disconnected(const QString& sIMEI, std::int32_t AID);
    void MyZeloConnector_ConnectedZeloUnplugged(const QString& sIMEI);
    void myZeloConnector_ZeloPlugged(const QString& sIMEI);
    void myZeloConnector_ZeloUnplugged(const QString& sIMEI);
    void myZeloConnector_ServerClosed();
    void myZeloConnector_SystemError(std::int32_t lError);
    void MyZeloConnector_recording(std::int32_t State);
    void MyZeloConnector_Warning(const QString& sCause);
    void oMobileInfo_IMEIChange(const QString& rawIMEI);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWindow();
    // The replay bar, and the replay fields of the status strip added to its row.
    QWidget* buildReplayBar(QWidget* parent);
    void buildReplayStatus(QWidget* strip, QHBoxLayout* row);
    void bindReplayEvents();
    void setReplayStatus(const char* picture, const char* text);
    void placeCursor(double left);
    // The open trace file's start and end seconds (-1 unknown), read when it connected.
    std::int64_t replaySpan() const;
    QString replayFolder() const;
    void buildToolbox(QWidget* body);
    void setCommandEnabled(const QString& itemName, bool on);
    void setButtonEnabled(const QString& key, bool on);
    bool enabledItem(const char* itemName) const { return item(QString::fromLatin1(itemName))->isEnabled(); }
    // Disables the commands whose windows are not registered (at load).
    void disableUnavailableCommands();
    void setPanelButtonEnabled(const QString& name, bool on);
    void setTraceConfigListEnabled(bool on);
    bool live() const;
    void showOrUnload(const char* window, bool shown);
    void lockForRetrieval();
    // Locks what a running scan must not be disturbed by, and offers its Stop.
    void lockForScan();
    void scanningTab(const char* tab);
    void layoutBody();
    // The toolbox's width in pixels: the chosen one, widened to what the open panels'
    // contents need to show their texts whole.
    int toolboxWidth() const;
    void ShowPanel(int Index);
    void HidePanel(int Index);
    // Places the toolbox's splitters and panels after the layout model.
    void applyToolbox();
    // Runs an operation a panel's contents offer (by its signature); false when they do not.
    bool invokePanel(int Index, const char* signature, const std::function<void(QObject*)>& call) const;
    void buildMenus();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, std::function<void()> onClick = {});
    QMenu* addMenu(QMenu* parent, const QString& name, const QString& caption);
    void ensureIMEIItems(int count);
    void setPicture(QLabel* image, const QString& key);
    // The connected phone's information object ("" IMEI without a phone object).
    QString connectedIMEI() const;
    void connectTo(const QString& imeiOrPath);
    // Waits, letting events run, until the connector reports no connection (at most
    // DisconnectionWaitMs); then a silent server is probed.
    void waitForDisconnection();
    void bindPhone();
    void releasePhoneServices();
    // Stores the recent files and the layout, then ends the program at once.
    void endProgram();
    // Closes the mapping window as the main window's end does, before anything else of the
    // end: its question about unsaved changes comes first, and its Cancel (false) leaves the
    // program as it was.
    bool mappingClosed();
    void storeRecentFilesAndLayout();
    void openConnectTo();
    void rebuildWindowList();
    // Hands the registered windows to the FormRegistry, made and placed by this window.
    void registerForms();
    QWidget* makeForm(const QString& name);
    // The window of that name, made and placed by its kind when not loaded; nullptr when no
    // window of that name is registered.
    QWidget* loadForm(const QString& name);

    ClsQuelmZeloConnector& connector_;
    ClsQuelmZeloConnector* myZeloConnector_ = nullptr;
    std::vector<QMetaObject::Connection> connectorLinks_;
    hclock::Clock& clock_;
    QStringList arguments_;
    ProgramVersion version_;
    std::function<void()> endProgram_;
    WindowFactories& windows_;
    QStringList registeredForms_;

    std::unique_ptr<cOptionsMAnager> appOptions_;
    std::unique_ptr<ClsPreferedFileList> preferedFileList_;
    bool frozen_ = false;
    std::int32_t recordClock_ = 0;
    bool exportInProgress_ = false;
    bool bScanCapabilitiesRefresh_ = false;
    bool retrievingSession_ = false;
    bool scanRunning_ = false;
    bool ended_ = false;
    bool unloaded_ = false;
    QString pendingMappingFile_;

    ClsMobile* objMobile_ = nullptr;
    ClsReplay* objReplay_ = nullptr;
    c2G5IS* oMobileInfo_ = nullptr;
    c2G5TRC* oTrace2G5_ = nullptr;
    c2G5FRC* oForcing2G5_ = nullptr;
    c2G5SCN* oScanning2G5_ = nullptr;
    c2G5SP* oServ_ = nullptr;
    c2G5Storage* oStorage_ = nullptr;
    cDVBHIS* oInfoDVBH_ = nullptr;
    cDVBHTRC* oTraceDVBH_ = nullptr;
    cDVBHSP* oSPDVBH_ = nullptr;
    std::vector<QMetaObject::Connection> phoneLinks_;

    ImageList imlTbrHot_;
    CommonDialog cdlg_;
    hclock::Timer tmrTime_;
    hclock::Timer tmrTimeOutCde_;
    KeyedToolBar* tbrXPMain_ = nullptr;
    KeyedToolBar* tbrReplay_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* picToolbox_ = nullptr;
    UctlSplitter* splitterVertical_ = nullptr;
    ToolboxLayout toolbox_;
    std::int32_t toolboxWidthTwips_ = 2000;
    std::array<UctlSplitter*, 3> splitters_{};
    std::array<UctlPanel*, 3> pnl_{};
    std::array<UctlPanel*, 3> headers_{};
    std::array<QToolButton*, 3> restore_{};
    std::array<QToolButton*, 3> close_{};
    std::array<QWidget*, 3> contents_{};
    QHash<QString, QAction*> items_;
    QHash<QString, QMenu*> menus_;
    QHash<QString, QWidget*> controls_;
    std::vector<QAction*> imei_;
    std::vector<QAction*> lastFile_;
    std::vector<QAction*> speedValues_;
    struct ReplayBar;
    std::unique_ptr<ReplayBar> bar_;
    std::vector<std::int32_t> markerFramePositions_;
    std::shared_ptr<ClsMArker> selectedMarker_;
    double cursorLeft_ = 0;
    double cursorGrabX_ = 0;
    std::optional<std::int32_t> frameTimeWaiting_;
    std::int64_t replayStart_ = -1;
    std::int64_t replayEnd_ = -1;
    bool replayEventsBound_ = false;
    QPointer<FrmOptions> frmOptions_;
    QPointer<FrmAbout> frmAbout_;
};
