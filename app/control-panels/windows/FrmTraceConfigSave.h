#pragma once
// "Save trace setting": saves the trace configuration the connected phone last reported under
// a name, as a file of the "TraceConfig" user parameter folder. The dialog offers the names of
// the existing files, refuses a name that could not be a file of that folder, asks before it
// overwrites a file, and leaves the writing to the phone object, which then announces the
// saved name.
#include <QDialog>
#include <QHash>
#include <QPointer>

class ClsMobile;
class ClsQuelmZeloConnector;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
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

    QListWidget* LstExisting() const { return lstExisting_; }
    QLineEdit* TxtFileName() const { return txtFileName_; }
    QPushButton* CmdSave() const { return cmdSave_; }
    QPushButton* CmdCancel() const { return cmdCancel_; }

private:
    // The file a name stands for: the listed file of that name, or a new one in the folder.
    QString pathOf(const QString& folder, const QString& name) const;
    void refuse(const QString& reason);

    UserParamAccess& settings_;
    QPointer<ClsMobile> phone_;
    QListWidget* lstExisting_;
    QLabel* label1_;
    QLineEdit* txtFileName_;
    QPushButton* cmdCancel_;
    QPushButton* cmdSave_;
    QHash<QString, QString> listedFiles_;
};
