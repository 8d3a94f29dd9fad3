#pragma once
// The catalogue of the program's windows that the main window opens: each window library
// registers a factory per window under the window's name, with the kind of place the window
// takes, and the main window's menus, toolbar buttons, trace subtypes and side toolbox open
// them through it. A command whose window is not registered stays disabled.
//
// A window library offers one registration function and does nothing else with the main
// window; the program calls every such function before the main window loads
// (RegisterProgramWindows, app/mainwindow):
//
//     void RegisterReportWindows(WindowFactories& windows)
//     {
//         windows.Register("FrmLM", WindowKind::MdiChild, [](WindowHost& host) { return new FrmLM(host); });
//         windows.Register("FrmMIS", WindowKind::Dialog, [](WindowHost& host) { return new FrmMIS(host); });
//     }
//
// The main window makes a window on first use, places it by its kind and keeps it in the
// FormRegistry under its name (loaded, shown, unloaded by the program or closed by the user,
// as FormRegistry describes). A report window tells the program's unload from the user's
// close there, and switches its own trace subtypes off only on the user's close.
//
// Operations the main window calls on a window, when the window offers them as invokable
// methods (Q_INVOKABLE) of these names: "CLear()" (empty the contents), "OpenQzfFile()"
// (FrmExport), "setScroll(bool)" (FrmMessageLog), "OpenMapping(QString)" (FrmMapping). The
// side-toolbox panels (WindowKind::Panel) may offer: the trace panel "BuildTraceConfigTree()",
// "BuildDVBHTraceTree()", "ClearTraceConfigTree()", "FillTraceConfigList()"; the forcing panel
// "SetupForcingPanel()", "oForcing2G5_StateChange(int,int)"; the scanning panel
// "SetupScanningPanel()", "ShowScanByBandTab()", "ShowScanBySetTab()", "SnbScnStop_Click()",
// "FillFreqSetList()", "ClearGrdFreq()" and "bool ScanSendPossible()". The main window shows
// the report windows itself from every configuration the phone reports, so the trace panel
// only updates its tree. A panel's buttons carry their control names ("SNBTrcSend",
// "SNBSaveTraceConfig", "SNBSendFrc", "SnbScnSend", "SnbScnStop") and the main window enables
// them from the phone's capabilities.
#include "Clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class ClsQuelmZeloConnector;
class QWidget;

enum class WindowKind {
    MdiChild,  // a child of the main window's MDI area, without owner (report and log windows)
    Dialog,    // a top-level window owned by the main window, shown modeless
    Panel,     // the contents of a side-toolbox panel, made once when the main window loads
};

// What a window gets from the main window that opens it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The main window: the owner of dialogs.
    virtual QWidget* HostWindow() = 0;
    // The program's one connector; its connected phone holds the services windows use.
    virtual ClsQuelmZeloConnector& Connector() = 0;
    // True while the views are frozen: report windows skip their redraw.
    virtual bool Frozen() const = 0;
    // The program's clock: the windows' timers and bounded waits run on it.
    virtual hclock::Clock& Clock() { return hclock::realClock(); }
    // The folder the program's file dialogs start in ("" when none is set).
    virtual QString DialogFolder() const { return {}; }
    // The export window borrows the program's connector. Null: the main window stops
    // following the connector's events until its next connect or open command.
    virtual void setMyZeloConnector(ClsQuelmZeloConnector* connector) { (void)connector; }
    // While set, the main window ignores the connector's Connected event.
    virtual void setbExportInProgress(bool on) { (void)on; }
};

class WindowFactories {
public:
    using Factory = std::function<QWidget*(WindowHost&)>;

    struct Entry {
        WindowKind kind = WindowKind::MdiChild;
        Factory make;
    };

    // The side-toolbox panels' registration names, top to bottom.
    static inline const QString TracePanel = QStringLiteral("PnlTraceConfig");
    static inline const QString ForcingPanel = QStringLiteral("PnlForcing");
    static inline const QString ScanningPanel = QStringLiteral("PnlScanning");

    // The program's catalogue, filled before the main window loads.
    static WindowFactories& global();

    // Registers (or replaces) the window of that name; an empty factory registers nothing.
    void Register(const QString& name, WindowKind kind, Factory make);
    bool IsRegistered(const QString& name) const;
    // The entry of that name; nullptr when none is registered.
    const Entry* Find(const QString& name) const;
    QStringList Names() const;
    void Clear() { entries_.clear(); }

private:
    std::map<QString, Entry> entries_;
};
