#pragma once
// The controls that the dialogs naming a setting file of a user parameter folder share, laid
// out alike in each: the list of the folder's settings ("LstExisting"), the "Name" label, the
// name box ("TxtFileName"), "Cancel" ("CmdCancel") and the button that acts on the name,
// enabled only while there is a name. Also the link from a name to its file: a listed entry
// shows the file's name up to its first "." and stays linked to its real file, and a typed
// name that could lead out of the folder stands for no file at all.
#include <QHash>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class SettingNameControls {
public:
    // Lays the controls out on `dialog`; the action button gets `actionName` as its objectName
    // and `actionCaption` as its text. Picking a listed entry puts its name in the name box.
    SettingNameControls(QDialog& dialog, const QString& actionName, const QString& actionCaption = {});

    // Lists the ".xml" files of `folder` in place of what was listed (nothing for an empty
    // folder name); of two files sharing an entry name the first listed keeps it.
    void List(const QString& folder);
    // Puts the picked entry's name in the name box.
    void TakeListed();
    // Enables the action button while the name box holds a name.
    void NameChanged();
    // The file `name` stands for in `folder`: the listed file of that entry, else a new
    // "<name>.xml" there; empty when the name could not be a file of that folder.
    QString PathOf(const QString& folder, const QString& name) const;

    QListWidget* const list;
    QLabel* const label;
    QLineEdit* const name;
    QPushButton* const cancel;
    QPushButton* const action;

private:
    QHash<QString, QString> listed_;
};
