/*
 * Ties a dialog's layout to its show and close events, through FctStd. The flag layoutRestored_
 * keeps a later show of the same object from overwriting the layout it has by then.
 */
#include "ServiceDialog.h"

#include "FctStdLayout.h"
#include "WindowFactories.h"

#include <QCloseEvent>
#include <QShowEvent>

ServiceDialog::ServiceDialog(WindowHost& host, const char* name, const char* caption, bool restoreSize)
    : QDialog(host.HostWindow(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                                     | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      restoreSize_(restoreSize)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(QString::fromLatin1(caption));
}

void ServiceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!layoutRestored_) {
        layoutRestored_ = true;
        FctStd::RestoreFormLayout(this, restoreSize_);
    }
}

void ServiceDialog::closeEvent(QCloseEvent* event)
{
    // Saved first, because QDialog's handler rejects, and so hides, a dialog that is still
    // visible.
    FctStd::SaveFormLayout(this);
    QDialog::closeEvent(event);
}
