#pragma once
// The program's settings as the panels and dialogs of the phone control panels use them: the
// user parameter folders, the default trace configuration, and the report of a missing user
// parameter folder. The program's access reads the stored settings at each use, so that what
// the options window last saved is in force, and reports the missing folder as the options
// window does: it opens that window through the main window's "Options..." command, then says
// what is missing.
#include "cOptionsMAnager.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QWidget;

class UserParamAccess {
public:
    virtual ~UserParamAccess() = default;

    // The settings in force.
    virtual const cOptionsMAnager& Options() = 0;
    // Shows the options window, then the message that the user parameter folder is missing.
    virtual void SignalUserPathErreur() = 0;

    // 0 and the subfolder of `kind`, or -1 when the user parameter folder does not exist.
    std::int32_t BuildUserParamPath(std::int32_t kind, QString& path) { return Options().BuildUserParamPath(kind, path); }
    // Before a save into the subfolder of `kind`: empty, or why the subfolder is not there.
    QString PrepareUserParamFolder(std::int32_t kind) { return Options().PrepareUserParamFolder(kind); }
};

class StoredUserParamAccess final : public UserParamAccess {
public:
    // `mainWindow`: the window whose "MnuToolsOptions" command opens the options window and
    // that owns the message box; null for none.
    explicit StoredUserParamAccess(QWidget* mainWindow) : mainWindow_(mainWindow) {}

    const cOptionsMAnager& Options() override;
    void SignalUserPathErreur() override;

private:
    QPointer<QWidget> mainWindow_;
    cOptionsMAnager options_;
};
