/*
 * Lays out the controls for naming a setting file and turns a name into a file path. List fills
 * the list box and the name-to-path table together, and PathOf consults that table, so List has to
 * run for the same folder first if existing files are to be found under their real paths. No
 * signal is connected here: the owning dialog has to route its events to TakeListed and
 * NameChanged.
 */
#include "SettingNameControls.h"

#include "FctStdFiles.h"
#include "Twips.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

SettingNameControls::SettingNameControls(QDialog& dialog, const QString& actionName, const QString& actionCaption)
    : list(new QListWidget(&dialog)), label(new QLabel(QStringLiteral("Name"), &dialog)), name(new QLineEdit(&dialog)),
      cancel(new QPushButton(QStringLiteral("Cancel"), &dialog)), action(new QPushButton(actionCaption, &dialog))
{
    list->setObjectName(QStringLiteral("LstExisting"));
    Twips::setGeometry(list, 120, 120, 3615, 1620);
    label->setObjectName(QStringLiteral("Label1"));
    label->setTextFormat(Qt::PlainText);
    Twips::setGeometry(label, 120, 1860, 600, 255);
    name->setObjectName(QStringLiteral("TxtFileName"));
    Twips::setGeometry(name, 720, 1830, 3015, 315);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    cancel->setAutoDefault(false);
    Twips::setGeometry(cancel, 1320, 2280, 1155, 375);
    action->setObjectName(actionName);
    // The name box starts empty, so the button starts disabled, as NameChanged would leave it.
    action->setEnabled(false);
    Twips::setGeometry(action, 2580, 2280, 1155, 375);
    dialog.setFixedSize(Twips::toPixelsX(3855), Twips::toPixelsY(2775));
}

void SettingNameControls::List(const QString& folder)
{
    list->clear();
    listed_.clear();
    if (folder.isEmpty())
        return;
    if (const auto files = FctStd::ListFiles(folder, QStringLiteral(".xml"))) {
        for (const FctStd::ListedFile& file : *files) {
            list->addItem(file.Name);
            if (!listed_.contains(file.Name))
                listed_.insert(file.Name, file.Path);
        }
    }
}

void SettingNameControls::TakeListed()
{
    if (QListWidgetItem* item = list->currentItem())
        name->setText(item->text());
}

void SettingNameControls::NameChanged()
{
    action->setEnabled(!name->text().isEmpty());
}

QString SettingNameControls::PathOf(const QString& folder, const QString& entry) const
{
    const auto it = listed_.constFind(entry);
    const QString path = it != listed_.constEnd() ? *it : QDir(folder).filePath(entry + QStringLiteral(".xml"));
    // Both the name and the resulting folder are checked, for listed entries too. A new entry "a"
    // becomes "a.xml" in the folder, while "../a" leads to the folder above and gives an empty
    // path.
    if (!FctStd::IsSafeFileName(entry) || QFileInfo(path).absoluteDir().absolutePath() != QDir(folder).absolutePath())
        return {};
    return path;
}
