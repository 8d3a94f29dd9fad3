// The main window's share of a scan's state: while the phone scans, the commands that would
// disturb it are locked (and stay locked whenever the capabilities are applied again
// meanwhile) and the trace panel's configuration list is frozen; once it stops, the
// capabilities decide again what is enabled. The scanning panel does the rest itself (its
// options, bands and Stop, the progress window of a scan no view follows).
#include "MDI.h"

#include "ClsMobile.h"
#include "FormRegistry.h"
#include "UctlGridCombo.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"

#include <QAbstractButton>
#include <QAction>

namespace {

constexpr int kTracePanel = 0;
constexpr std::int32_t kScanning = 1;

} // namespace

void MDI::setTraceConfigListEnabled(bool on)
{
    QWidget* panel = PanelContents(kTracePanel);
    if (auto* list = panel ? panel->findChild<UctlGridCombo*>(QStringLiteral("UctlCbTraceConfig")) : nullptr) {
        list->setEnabled(on);
        list->setAlwaysOn(on);
    }
}

void MDI::lockForScan()
{
    for (const char* name : {"MnuTraceOpenAll", "MnuTraceCloseAll", "MnuServicesLocUpdate", "MnuServicesRAU",
                             "MnuSPPlayRecordVoice", "MnuSPAttachDetach", "MnuFileStorage"})
        item(QString::fromLatin1(name))->setEnabled(false);
    for (const char* key : {"LAU", "RAU", "Storage"})
        setButtonEnabled(QString::fromLatin1(key), false);
    for (const char* name : {"SNBTrcSend", "SNBSaveTraceConfig", "SNBSendFrc"})
        setPanelButtonEnabled(QString::fromLatin1(name), false);
    setPanelButtonEnabled(QStringLiteral("SnbScnStop"), live());
    item(QStringLiteral("MnuScanningStop"))->setEnabled(live());
}

void MDI::oScanning2G5_StatusChange(std::int32_t State)
{
    scanRunning_ = State == kScanning;
    if (scanRunning_) {
        lockForScan();
        UnloadForm(QStringLiteral("FrmPlayRecordVoice"));
        UnloadForm(QStringLiteral("FrmSPatachDetach"));
        setTraceConfigListEnabled(false);
        // The scan's view, when this program started the scan.
        if (oScanning2G5_ && oScanning2G5_->ShowScanningWindow()) {
            const std::int32_t mode = oScanning2G5_->Mode();
            const QString view = mode == 3 ? QStringLiteral("FrmScanWiFi") : QStringLiteral("FrmSpectrum");
            if ((mode >= 1 && mode <= 3) && !IsFormLoaded(view))
                ShowForm(view);
        }
    } else {
        setTraceConfigListEnabled(true);
        bScanCapabilitiesRefresh_ = true;
        oMobileInfo_CapabilitiesChange(oMobileInfo_ ? &oMobileInfo_->Capabilities() : nullptr);
        bScanCapabilitiesRefresh_ = false;
        QAbstractButton* stop = PanelButton(QStringLiteral("SnbScnStop"));
        item(QStringLiteral("MnuScanningStop"))->setEnabled(stop && stop->isEnabled());
    }
    // Last: while the spectrum view is zoomed it has the phone rescan its range, and "Send"
    // waits for a scan's end (the view, bound after this window, still reads zoomed then).
    if (FormRegistry::global().flag(QStringLiteral("FrmSpectrum"), "Zoomed"))
        setPanelButtonEnabled(QStringLiteral("SnbScnSend"), !scanRunning_ && live() && !retrievingSession_);
}
