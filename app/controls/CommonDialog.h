#pragma once
// A common dialog object that keeps its settings between uses, as a window's shared file
// dialog does: title, file name, filter, default extension, initial folder, flags, colour.
// Each Show call goes through the dialog service in use and returns false when the user
// cancels (the settings then stay as they were).
#include "DialogService.h"

class CommonDialog {
public:
    explicit CommonDialog(QWidget* owner = nullptr) : owner_(owner) {}

    QString DialogTitle;
    QString FileName;
    QString Filter;
    QString DefaultExt;
    QString InitDir;
    std::uint32_t Flags = 0;
    std::uint32_t Color = 0;   // &H00BBGGRR

    bool ShowOpen() { return showFile(FileDialogRequest::Open); }
    bool ShowSave() { return showFile(FileDialogRequest::Save); }
    bool ShowColor();

private:
    bool showFile(FileDialogRequest::Kind kind);

    QWidget* owner_;
};
