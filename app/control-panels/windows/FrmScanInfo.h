#pragma once
// "Scanning info": the small window shown while a scan that no scan view follows runs, naming
// the scan and offering "Stop". The scanning panel shows it when such a scan starts and
// unloads it when the scan ends; the main window unloads it at a disconnection.
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class c2G5SCN;

class FrmScanInfo : public QDialog {
    Q_OBJECT
public:
    // `scanning`: the connected phone's scanning service; its running scan names the window's text.
    FrmScanInfo(c2G5SCN* scanning, QWidget* owner = nullptr);

    void CmdStop_Click();

    QLabel* LblMsg() const { return lblMsg_; }
    QPushButton* CmdStop() const { return cmdStop_; }

private:
    QPointer<c2G5SCN> scanning_;
    QLabel* lblMsg_;
    QPushButton* cmdStop_;
};
