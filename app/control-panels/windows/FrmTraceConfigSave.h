#pragma once
// "Save trace setting": saves the trace configuration the connected phone last reported under
// a name, as a file of the "TraceConfig" user parameter folder. The dialog offers the names of
// the existing files, refuses a name that could not be a file of that folder, asks before it
// overwrites a file, and leaves the writing to the phone object, which then announces the
// saved name.
#include "SettingNameControls.h"

#include <QDialog>
#include <QPointer>

class ClsMobile;
class ClsQuelmZeloConnector;
class UserParamAccess;

class FrmTraceConfigSave : public QDialog {
    Q_OBJECT
public:
    FrmTraceConfigSave(ClsQuelmZeloConnector& connector, UserParamAccess& settings, QWidget* owner = nullptr);
    ~FrmTraceConfigSave() override;

    void LstExisting_Click();
    void TxtFileName_Change();
    void CmdSave_Click();
    void CmdCancel_Click();

    QListWidget* LstExisting() const { return controls_.list; }
    QLineEdit* TxtFileName() const { return controls_.name; }
    QPushButton* CmdSave() const { return controls_.action; }
    QPushButton* CmdCancel() const { return controls_.cancel; }

private:
    void refuse(const QString& reason);

    UserParamAccess& settings_;
    QPointer<ClsMobile> phone_;
    SettingNameControls controls_;
};
