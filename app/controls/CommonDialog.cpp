/*
 * Hands the stored settings to the dialog service and writes back just the chosen value, which the
 * next Show call then starts from.
 */
#include "CommonDialog.h"

bool CommonDialog::showFile(FileDialogRequest::Kind kind)
{
    const auto chosen = dialogs().fileDialog({kind, DialogTitle, FileName, Filter, DefaultExt, InitDir, Flags, owner_});
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

bool CommonDialog::ShowColor()
{
    const auto chosen = dialogs().colorDialog({Color, owner_});
    if (!chosen)
        return false;
    Color = *chosen;
    return true;
}
