#pragma once
// The export window ("Export to..."): a trace file, the report kinds ticked in a tree, the
// destination folder and the time-stamp form; OK exports the file into one CSV file per
// kind (TraceExportRun), Cancel stops the export, the status bar shows the state and the
// progress. The main window's "Export..." calls OpenQzfFile.
//
// The window plays the file on a connector of its own, on the server of the program's
// connector: what follows the program's connection (its phone object, the report windows and
// the message log bound to it, the replay bar) sees nothing of an export, and an export costs
// the same whatever windows are open.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class ClsQuelmZeloConnector;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TraceExportRun;
class UctlLine;

class FrmExport : public QDialog {
    Q_OBJECT
public:
    explicit FrmExport(ClsQuelmZeloConnector& connector, QWidget* owner = nullptr);
    ~FrmExport() override;

    // Lets the user choose the trace file, then shows the window modally (returns when it
    // closes). A cancelled file dialog changes nothing.
    Q_INVOKABLE void OpenQzfFile();
    void InitTvw();
    bool AnyNodeChecked() const;
    // Tick state of a node: false/true, and what it shows (0 empty, 1 tick, 2 grey tick).
    static bool NodeChecked(const QTreeWidgetItem* node);
    static int NodeMark(const QTreeWidgetItem* node);
    void TvwTraceConfig_NodeClick(QTreeWidgetItem* node);
    TraceExportRun& Run() { return *run_; }

    // Modal showing is skipped by tests, which drive the window shown modeless.
    void setShowModal(bool modal) { showModal_ = modal; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void cmdOk_Click();
    void CmdCancel_Click();
    void SNBchangeDestinationDir_Click();
    void ShowNodeCheck(QTreeWidgetItem* node);
    void CheckSubtree(QTreeWidgetItem* node);
    void UpdateParentCheck(QTreeWidgetItem* node);
    static void setNode(QTreeWidgetItem* node, bool checked, int mark);
    void exportEnded();

    std::unique_ptr<ClsQuelmZeloConnector> connector_;   // outlives the run bound to it
    std::unique_ptr<TraceExportRun> run_;
    bool showModal_ = true;
    QString initDir_;   // where the file dialog opens
    QLabel* LblSourceFile;
    QLineEdit* TxtSourceFile;
    QToolButton* SNBOpenQzfFile;
    QLabel* LblDestinationDir;
    QLineEdit* TxtDestinationDir;
    QToolButton* SNBchangeDestinationDir;
    UctlLine* Uln;
    QLabel* Label1;
    QRadioButton* OptTSFormatTDMA;
    QRadioButton* OptTSformatTime;
    UctlLine* UctlLine1;
    QTreeWidget* TvwTraceConfig;
    QPushButton* CmdCancel;
    QPushButton* CmdOK;
    QStatusBar* SbrExport;
    QLabel* panelState_;
    QLabel* panelProgress_;
};

