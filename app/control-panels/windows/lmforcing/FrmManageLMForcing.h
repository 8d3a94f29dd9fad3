#pragma once
// Chooses the file of a layer-message forcing in the user parameter folder "LMForcing": for
// saving, a name typed or picked from the list, with a question before an existing file is
// overwritten; for opening, a name picked from the list. The dialog only returns the path:
// the forcing record reads and writes the file.
//
// A listed entry shows the file's name up to its first "." and stays linked to its real
// file, so that "my.forcing.xml", listed as "my", is the file opened or overwritten. A typed
// name that could lead out of the folder is refused with a message.
#include "SettingNameControls.h"

#include <QDialog>

class UserParamAccess;

class FrmManageLMForcing : public QDialog {
    Q_OBJECT
public:
    explicit FrmManageLMForcing(UserParamAccess& settings, QWidget* owner = nullptr);
    ~FrmManageLMForcing() override;

    // Shown modally for saving ("Save layer message forcing") or opening ("Open layer message
    // forcing"); the full path chosen, or an empty text when the user gave up.
    QString OpenSave();
    QString OpenLoad();

    void LstExisting_Click();
    void TxtFileName_Change();
    void CmdAction_Click();
    void CmdCancel_Click();

    QListWidget* LstExisting() const { return controls_.list; }
    QLineEdit* TxtFileName() const { return controls_.name; }
    QPushButton* CmdAction() const { return controls_.action; }
    QPushButton* CmdCancel() const { return controls_.cancel; }
    const QString& Result() const { return result_; }

protected:
    void reject() override;

private:
    QString run(bool save);
    void fillList();

    UserParamAccess& settings_;
    SettingNameControls controls_;
    QString result_;
};
