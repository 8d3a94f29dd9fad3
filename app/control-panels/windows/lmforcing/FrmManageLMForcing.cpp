/*
 * Runs one dialog in two modes, saving and opening, and hands the caller a path instead of
 * touching the forcing file itself. Both entry points go through run, which resets the controls,
 * refills the list and blocks in exec. The action button checks the name and stores the full path
 * in result_ before it closes the dialog; giving up clears result_, so an empty text is the sign
 * of no choice.
 */
#include "FrmManageLMForcing.h"

#include "DialogService.h"
#include "UserParamAccess.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Doubles as the mode flag: CmdAction_Click compares the button's caption with it to decide
// whether to ask before overwriting, so the caption and this text must stay the same.
const QString kSave = QStringLiteral("Save");

} // namespace

FrmManageLMForcing::FrmManageLMForcing(UserParamAccess& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      settings_(settings), controls_(*this, QStringLiteral("CmdAction"))
{
    setObjectName(QStringLiteral("FrmManageLMForcing"));
    connect(controls_.list, &QListWidget::itemClicked, this, &FrmManageLMForcing::LstExisting_Click);
    connect(controls_.name, &QLineEdit::textChanged, this, &FrmManageLMForcing::TxtFileName_Change);
    connect(controls_.action, &QPushButton::clicked, this, &FrmManageLMForcing::CmdAction_Click);
    connect(controls_.cancel, &QPushButton::clicked, this, &FrmManageLMForcing::CmdCancel_Click);
}

FrmManageLMForcing::~FrmManageLMForcing() = default;

QString FrmManageLMForcing::OpenSave()
{
    return run(true);
}

QString FrmManageLMForcing::OpenLoad()
{
    return run(false);
}

QString FrmManageLMForcing::run(bool save)
{
    setWindowTitle(save ? QStringLiteral("Save layer message forcing") : QStringLiteral("Open layer message forcing"));
    controls_.name->clear();
    controls_.name->setEnabled(save);
    controls_.action->setText(save ? kSave : QStringLiteral("Open"));
    // Set after the name is cleared, because clearing a non-empty name emits textChanged and so
    // runs NameChanged first.
    controls_.action->setEnabled(false);
    fillList();
    result_.clear();
    exec();
    return result_;
}

void FrmManageLMForcing::fillList()
{
    QString folder;
    // On failure the list is still rebuilt, from an empty folder text; the message is left to
    // CmdAction_Click.
    if (settings_.BuildUserParamPath(cOptionsMAnager::LMForcing, folder) != 0)
        folder.clear();
    controls_.List(folder);
}

void FrmManageLMForcing::LstExisting_Click()
{
    controls_.TakeListed();
}

void FrmManageLMForcing::TxtFileName_Change()
{
    controls_.NameChanged();
}

void FrmManageLMForcing::CmdAction_Click()
{
    result_.clear();
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::LMForcing, folder) != 0) {
        settings_.SignalUserPathErreur();
        // The dialog stays open with an empty result, as it does after a refused name or when
        // overwriting is declined.
        return;
    }
    const QString path = controls_.PathOf(folder, controls_.name->text());
    if (path.isEmpty()) {
        MsgBox(QStringLiteral("A layer message forcing name cannot hold \"\\\", \"/\", \":\", \"..\" or control characters."),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, windowTitle(), this);
        return;
    }
    const bool save = controls_.action->text() == kSave;
    if (save && QFileInfo::exists(path)
        && MsgBox(QStringLiteral("File Already exists.") + QStringLiteral("\r\n") + QStringLiteral("Overwrite ?"),
                  MsgBoxStyle::Exclamation | MsgBoxStyle::YesNo, QStringLiteral("File exits"), this)
               != MsgBoxAnswer::Yes)
        return;
    result_ = path;
    done(QDialog::Accepted);
}

void FrmManageLMForcing::CmdCancel_Click()
{
    reject();
}

void FrmManageLMForcing::reject()
{
    // Cancel, Escape and the close box give no path.
    result_.clear();
    QDialog::reject();
}
