#pragma once
// Stand-ins for windows that other window libraries register: each notes how it was closed
// and, like a report window, switches its trace subtypes off on the user's close.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "WindowFactories.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace mainwindowtest {

class FakeWindow : public QWidget {
    Q_OBJECT
public:
    struct Subtype {
        std::int32_t type;
        std::int32_t subtype;
    };

    FakeWindow(WindowHost& host, std::vector<Subtype> own = {}) : host_(host), own_(std::move(own)) {}

    Q_INVOKABLE void CLear() { ++cleared; }
    Q_INVOKABLE void setScroll(bool on) { scroll = on; }
    Q_INVOKABLE void OpenQzfFile() { ++opened; }

    WindowHost& host() { return host_; }
    int cleared = 0;
    int opened = 0;
    bool scroll = true;
    static inline std::vector<UnloadMode> closes;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        const UnloadMode mode = FormRegistry::unloadMode(this);
        closes.push_back(mode);
        // The user's close switches the window's own subtypes off; the program's sends nothing.
        ClsMobile* phone = host_.Connector().ConnectedZelo();
        if (mode == UnloadMode::FormControlMenu && phone)
            for (const Subtype& s : own_)
                phone->AId2G5()->Trace()->ChangeConfig(s.type, s.subtype, false);
        event->accept();
    }

private:
    WindowHost& host_;
    std::vector<Subtype> own_;
};

// A side-toolbox panel's contents: its buttons by their control names, and a record of the
// operations the main window called on it.
class FakePanel : public FakeWindow {
    Q_OBJECT
public:
    FakePanel(WindowHost& host, std::initializer_list<const char*> buttons) : FakeWindow(host)
    {
        for (const char* name : buttons)
            (new QPushButton(QString::fromLatin1(name), this))->setObjectName(QString::fromLatin1(name));
    }

    Q_INVOKABLE void BuildTraceConfigTree() { calls.push_back("BuildTraceConfigTree"); }
    Q_INVOKABLE void BuildDVBHTraceTree() { calls.push_back("BuildDVBHTraceTree"); }
    Q_INVOKABLE void ClearTraceConfigTree() { calls.push_back("ClearTraceConfigTree"); }
    Q_INVOKABLE void SetupForcingPanel() { calls.push_back("SetupForcingPanel"); }
    Q_INVOKABLE void SetupScanningPanel() { calls.push_back("SetupScanningPanel"); }
    Q_INVOKABLE void ShowScanByBandTab() { calls.push_back("ShowScanByBandTab"); }
    Q_INVOKABLE void ShowScanBySetTab() { calls.push_back("ShowScanBySetTab"); }
    Q_INVOKABLE void SnbScnStop_Click() { calls.push_back("SnbScnStop_Click"); }
    Q_INVOKABLE void oForcing2G5_StateChange(int subtype, int state)
    {
        calls.push_back("StateChange " + std::to_string(subtype) + "=" + std::to_string(state));
    }
    Q_INVOKABLE bool ScanSendPossible() { return true; }

    std::vector<std::string> calls;
};

// The windows the main window's commands open, the report windows and the three panels.
inline const std::vector<const char*> kCommandWindows = {
    "FrmTraceStorage", "FrmExport", "FrmMapping", "FrmMessageLog", "FrmMessageComposer", "FrmSPatachDetach",
    "FrmEvent", "FrmPlayRecordVoice", "FrmDVBHSP", "FrmMIS", "FrmMedias"};
inline const std::vector<const char*> kReportWindows = {
    "FrmLM", "FrmLM2G5RLCBlockHeaders", "FrmQoSGSM", "FrmDataTransfer", "FrmAMR", "FrmLS2G5MAC", "FrmLS2G5RLC",
    "FrmLS2G5RR", "FrmLS2G5LLC", "FrmLSMM", "FrmLSGMM", "FrmLSSM", "FrmSNDCP", "FrmLS2G5GARC",
    "FrmRL2G5Layer1Report", "FrmSnr", "FrmBAList", "FrmRLWifi", "FrmLocation", "FrmDVBHL1"};

inline void registerPanels(WindowFactories& windows)
{
    windows.Register(WindowFactories::TracePanel, WindowKind::Panel,
                     [](WindowHost& host) { return new FakePanel(host, {"SNBTrcSend", "SNBSaveTraceConfig"}); });
    windows.Register(WindowFactories::ForcingPanel, WindowKind::Panel,
                     [](WindowHost& host) { return new FakePanel(host, {"SNBSendFrc"}); });
    windows.Register(WindowFactories::ScanningPanel, WindowKind::Panel,
                     [](WindowHost& host) { return new FakePanel(host, {"SnbScnSend", "SnbScnStop"}); });
}

// Registers a fake window under each name, of one kind.
template <class Names>
void registerFakes(WindowFactories& windows, const Names& names, WindowKind kind)
{
    for (const char* name : names)
        windows.Register(QString::fromLatin1(name), kind, [](WindowHost& host) { return new FakeWindow(host); });
}
inline void registerFakes(WindowFactories& windows, std::initializer_list<const char*> names, WindowKind kind)
{
    registerFakes<std::initializer_list<const char*>>(windows, names, kind);
}

// Every window and panel the main window opens.
inline void registerAll(WindowFactories& windows)
{
    registerFakes(windows, kCommandWindows, WindowKind::Dialog);
    registerFakes(windows, kReportWindows, WindowKind::MdiChild);
    registerPanels(windows);
}

} // namespace mainwindowtest
