/*
 * Asks for a name and has the connected phone write its trace configuration to a file of that name
 * in the user parameter folder. The shared controls object supplies the list, the name box and the
 * buttons, and the handlers here mostly pass events on to it. CmdSave_Click checks folder, name,
 * overwriting and phone in that order before anything is written, and the window closes only after
 * a successful save or on Cancel.
 */
#include "FrmTraceConfigSave.h"

#include "AppError.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "UserParamAccess.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const QString kFrmTraceConfigSaveTitle = QStringLiteral("Save trace setting");

} // namespace

FrmTraceConfigSave::FrmTraceConfigSave(ClsQuelmZeloConnector& connector, UserParamAccess& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      settings_(settings), phone_(connector.ConnectedZelo()),
      controls_(*this, QStringLiteral("CmdSave"), QStringLiteral("Save"))
{
    setObjectName(QStringLiteral("FrmTraceConfigSave"));
    setWindowTitle(kFrmTraceConfigSaveTitle);
    setModal(false);

    connect(controls_.list, &QListWidget::itemClicked, this, &FrmTraceConfigSave::LstExisting_Click);
    connect(controls_.name, &QLineEdit::textChanged, this, &FrmTraceConfigSave::TxtFileName_Change);
    connect(controls_.action, &QPushButton::clicked, this, &FrmTraceConfigSave::CmdSave_Click);
    connect(controls_.cancel, &QPushButton::clicked, this, &FrmTraceConfigSave::CmdCancel_Click);

    QString folder;
    // If the folder path cannot be built, the window opens with nothing listed, and the failure is
    // reported when saving is tried.
    if (settings_.BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) == 0)
        controls_.List(folder);
}

FrmTraceConfigSave::~FrmTraceConfigSave() = default;

void FrmTraceConfigSave::LstExisting_Click()
{
    controls_.TakeListed();
}

void FrmTraceConfigSave::TxtFileName_Change()
{
    controls_.NameChanged();
}

// Reports a refusal and returns the focus to the name box; the window stays open with the name as
// typed, so the user can correct it and try again.
void FrmTraceConfigSave::refuse(const QString& reason)
{
    MsgBox(reason, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, kFrmTraceConfigSaveTitle, this);
    controls_.name->setFocus();
}

void FrmTraceConfigSave::CmdSave_Click()
{
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0) {
        settings_.SignalUserPathErreur();
        return;
    }
    // The name becomes a file of the folder: blanks around it are not part of it, and it may
    // not lead anywhere else.
    const QString name = controls_.name->text().trimmed();
    if (name.isEmpty()) {
        refuse(QStringLiteral("Enter the name of the trace setting."));
        return;
    }
    const QString path = controls_.PathOf(folder, name);
    // An empty path is how PathOf rejects a name, so it must be tested before the path is used.
    if (path.isEmpty()) {
        refuse(QStringLiteral("A trace setting name cannot hold \"\\\", \"/\", \":\", \"..\" or control characters."));
        return;
    }
    // Any answer but Yes leaves the existing file alone and the window open.
    if (QFileInfo::exists(path)
        && MsgBox(QStringLiteral("File already exists.") + QStringLiteral("\r\n") + QStringLiteral("Overwrite ?"),
                  MsgBoxStyle::Question | MsgBoxStyle::YesNo, kFrmTraceConfigSaveTitle, this)
               != MsgBoxAnswer::Yes)
        return;
    // The QPointer is tested here, after the question, because the phone object may have gone
    // while the window was open.
    if (!phone_) {
        refuse(QStringLiteral("No phone is connected."));
        return;
    }
    if (const QString problem = settings_.PrepareUserParamFolder(cOptionsMAnager::TraceConfig); !problem.isEmpty()) {
        refuse(QStringLiteral("The trace setting could not be written to %1 : %2").arg(path, problem));
        return;
    }
    // An AppError raised while writing becomes a message with its description; other exceptions
    // pass through.
    try {
        phone_->SaveTraceConfig(path);
    } catch (const AppError& error) {
        refuse(QStringLiteral("The trace setting could not be written to %1 : %2").arg(path, error.description()));
        return;
    }
    close();
}

void FrmTraceConfigSave::CmdCancel_Click()
{
    close();
}
