/*
 * Sends clipboard calls to the installed service, or to the system clipboard while `current` is
 * null. The pointer is borrowed, so a service must outlive its installation; handing back the
 * previous one lets ScopedClipboard objects nest.
 */
#include "ClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class SystemClipboard final : public ClipboardService {
public:
    void Clear() override { QGuiApplication::clipboard()->clear(); }
    void SetText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
    QString GetText() const override { return QGuiApplication::clipboard()->text(); }
};

ClipboardService* current = nullptr;

} // namespace

ClipboardService& clipboard()
{
    static SystemClipboard system;
    return current ? *current : system;
}

ClipboardService* setClipboardService(ClipboardService* service)
{
    ClipboardService* previous = current;
    current = service;
    return previous;
}
