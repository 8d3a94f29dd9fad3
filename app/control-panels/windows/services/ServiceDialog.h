#pragma once
// The frame of the services dialogs: a modeless dialog owned by the main window, with a fixed
// border and no minimise or maximise button, that restores its layout at its first show and
// saves it when it closes.
#include <QDialog>

class WindowHost;

class ServiceDialog : public QDialog {
    Q_OBJECT
protected:
    ServiceDialog(WindowHost& host, const char* name, const char* caption, bool restoreSize);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool restoreSize_;
    bool layoutRestored_ = false;
};
