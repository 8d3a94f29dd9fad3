#include "FrmTraceConfigSave.h"

#include "AppError.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStdFiles.h"
#include "Twips.h"
#include "UserParamAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const QString kTitle = QStringLiteral("Save trace setting");

} // namespace

FrmTraceConfigSave::FrmTraceConfigSave(ClsQuelmZeloConnector& connector, UserParamAccess& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      settings_(settings), phone_(connector.ConnectedZelo())
{
    setObjectName(QStringLiteral("FrmTraceConfigSave"));
    setWindowTitle(kTitle);
    setModal(false);

    lstExisting_ = new QListWidget(this);
    lstExisting_->setObjectName(QStringLiteral("LstExisting"));
    Twips::setGeometry(lstExisting_, 120, 120, 3615, 1620);
    label1_ = new QLabel(QStringLiteral("Name"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setTextFormat(Qt::PlainText);
    Twips::setGeometry(label1_, 120, 1860, 600, 255);
    txtFileName_ = new QLineEdit(this);
    txtFileName_->setObjectName(QStringLiteral("TxtFileName"));
    Twips::setGeometry(txtFileName_, 720, 1830, 3015, 315);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("CmdCancel"));
    cmdCancel_->setAutoDefault(false);
    Twips::setGeometry(cmdCancel_, 1320, 2280, 1155, 375);
    cmdSave_ = new QPushButton(QStringLiteral("Save"), this);
    cmdSave_->setObjectName(QStringLiteral("CmdSave"));
    cmdSave_->setEnabled(false);
    Twips::setGeometry(cmdSave_, 2580, 2280, 1155, 375);
    setFixedSize(Twips::toPixelsX(3855), Twips::toPixelsY(2775));

    connect(lstExisting_, &QListWidget::itemClicked, this, &FrmTraceConfigSave::LstExisting_Click);
    connect(txtFileName_, &QLineEdit::textChanged, this, &FrmTraceConfigSave::TxtFileName_Change);
    connect(cmdSave_, &QPushButton::clicked, this, &FrmTraceConfigSave::CmdSave_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &FrmTraceConfigSave::CmdCancel_Click);

    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0)
        return;
    if (const auto files = FctStd::ListFiles(folder, QStringLiteral(".xml"))) {
        for (const FctStd::ListedFile& file : *files) {
            lstExisting_->addItem(file.Name);
            listedFiles_.insert(file.Name, file.Path);
        }
    }
}

FrmTraceConfigSave::~FrmTraceConfigSave() = default;

void FrmTraceConfigSave::LstExisting_Click()
{
    if (QListWidgetItem* item = lstExisting_->currentItem())
        txtFileName_->setText(item->text());
}

void FrmTraceConfigSave::TxtFileName_Change()
{
    cmdSave_->setEnabled(!txtFileName_->text().isEmpty());
}

QString FrmTraceConfigSave::pathOf(const QString& folder, const QString& name) const
{
    const auto it = listedFiles_.constFind(name);
    if (it != listedFiles_.constEnd())
        return *it;
    return QDir(folder).filePath(name + QStringLiteral(".xml"));
}

void FrmTraceConfigSave::refuse(const QString& reason)
{
    MsgBox(reason, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, kTitle, this);
    txtFileName_->setFocus();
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
    const QString name = txtFileName_->text().trimmed();
    if (name.isEmpty()) {
        refuse(QStringLiteral("Enter the name of the trace setting."));
        return;
    }
    const QString path = pathOf(folder, name);
    if (!FctStd::IsSafeFileName(name)
        || QFileInfo(path).absoluteDir().absolutePath() != QDir(folder).absolutePath()) {
        refuse(QStringLiteral("A trace setting name cannot hold \"\\\", \"/\", \":\", \"..\" or control characters."));
        return;
    }
    if (QFileInfo::exists(path)
        && MsgBox(QStringLiteral("File already exists.") + QStringLiteral("\r\n") + QStringLiteral("Overwrite ?"),
                  MsgBoxStyle::Question | MsgBoxStyle::YesNo, kTitle, this)
               != MsgBoxAnswer::Yes)
        return;
    if (!phone_) {
        refuse(QStringLiteral("No phone is connected."));
        return;
    }
    try {
        phone_->SaveTraceConfig(path);
    } catch (const AppError& error) {
        refuse(error.description());
        return;
    }
    close();
}

void FrmTraceConfigSave::CmdCancel_Click()
{
    close();
}
