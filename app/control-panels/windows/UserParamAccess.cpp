/*
 * Supplies freshly loaded settings and reports a missing user folder.
 */
#include "UserParamAccess.h"

#include "DialogService.h"

#include <QAction>
#include <QWidget>

const cOptionsMAnager& StoredUserParamAccess::Options()
{
    // Reloads into the one member, so a reference obtained earlier shows the new values too.
    options_.load();
    return options_;
}

void StoredUserParamAccess::SignalUserPathErreur()
{
    // A null or destroyed window skips the command; the message still appears.
    if (mainWindow_)
        if (auto* options = mainWindow_->findChild<QAction*>(QStringLiteral("MnuToolsOptions")))
            options->trigger();
    MsgBox(QStringLiteral("User parameters directory doesn't exist.") + QStringLiteral("\r\n")
               + QStringLiteral("Create it before using user parameters."),
           MsgBoxStyle::Information | MsgBoxStyle::OkOnly, {}, mainWindow_);
}
