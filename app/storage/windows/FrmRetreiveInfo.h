#pragma once
// "Retreiving in progress": the progress of the session being retrieved, object by object
// and in total, with a Cancel that asks the phone to stop. It closes itself when the phone
// reports the session completed or canceled; Cancel alone does not close it.
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class WindowHost;
class c2G5Storage;

class FrmRetreiveInfo final : public QDialog {
    Q_OBJECT
public:
    explicit FrmRetreiveInfo(WindowHost& host, QWidget* owner);

    // The top line, set before the dialog is shown.
    void SetInfo(const QString& text);
    void CmdCancel_Click();

private:
    QPointer<c2G5Storage> oStrorage_;
    QLabel* lblInfo_;
    QLabel* lblObject_;
    QProgressBar* pgbObject_;
    QProgressBar* pgbTotal_;
};
