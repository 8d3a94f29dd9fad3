#include "FrmManageLMForcing.h"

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

const QString kSave = QStringLiteral("Save");

} // namespace

FrmManageLMForcing::FrmManageLMForcing(UserParamAccess& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      settings_(settings)
{
    setObjectName(QStringLiteral("FrmManageLMForcing"));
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
    cmdAction_ = new QPushButton(this);
    cmdAction_->setObjectName(QStringLiteral("CmdAction"));
    cmdAction_->setEnabled(false);
    Twips::setGeometry(cmdAction_, 2580, 2280, 1155, 375);
    setFixedSize(Twips::toPixelsX(3855), Twips::toPixelsY(2775));

    connect(lstExisting_, &QListWidget::itemClicked, this, &FrmManageLMForcing::LstExisting_Click);
    connect(txtFileName_, &QLineEdit::textChanged, this, &FrmManageLMForcing::TxtFileName_Change);
    connect(cmdAction_, &QPushButton::clicked, this, &FrmManageLMForcing::CmdAction_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &FrmManageLMForcing::CmdCancel_Click);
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
    txtFileName_->clear();
    txtFileName_->setEnabled(save);
    cmdAction_->setText(save ? kSave : QStringLiteral("Open"));
    cmdAction_->setEnabled(false);
    fillList();
    result_.clear();
    exec();
    return result_;
}

void FrmManageLMForcing::fillList()
{
    lstExisting_->clear();
    listedFiles_.clear();
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::LMForcing, folder) != 0)
        return;
    if (const auto files = FctStd::ListFiles(folder, QStringLiteral(".xml"))) {
        for (const FctStd::ListedFile& file : *files) {
            lstExisting_->addItem(file.Name);
            // Two files agreeing up to their first "." share an entry name: the first listed keeps it.
            if (!listedFiles_.contains(file.Name))
                listedFiles_.insert(file.Name, file.Path);
        }
    }
}

void FrmManageLMForcing::LstExisting_Click()
{
    if (QListWidgetItem* item = lstExisting_->currentItem())
        txtFileName_->setText(item->text());
}

void FrmManageLMForcing::TxtFileName_Change()
{
    cmdAction_->setEnabled(!txtFileName_->text().isEmpty());
}

void FrmManageLMForcing::CmdAction_Click()
{
    result_.clear();
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::LMForcing, folder) != 0) {
        settings_.SignalUserPathErreur();
        return;
    }
    const QString name = txtFileName_->text();
    const auto listed = listedFiles_.constFind(name);
    const QString path = listed != listedFiles_.constEnd() ? *listed : QDir(folder).filePath(name + QStringLiteral(".xml"));
    if (!FctStd::IsSafeFileName(name) || QFileInfo(path).absoluteDir().absolutePath() != QDir(folder).absolutePath()) {
        MsgBox(QStringLiteral("A layer message forcing name cannot hold \"\\\", \"/\", \":\", \"..\" or control characters."),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, windowTitle(), this);
        return;
    }
    const bool save = cmdAction_->text() == kSave;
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
