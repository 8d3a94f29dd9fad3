/*
 * Keeps a list of loaded windows by name and drops a window from it once its close is accepted or
 * it is destroyed. load() and adopt() both go through track(), which puts the registry's event
 * filter on the window. A close, from unload() or from the user, then reaches eventFilter(), and
 * an accepted one leads to forget(). While unload() runs, a map shared within the file holds its
 * mode, where unloadMode() looks it up.
 */
#include "FormRegistry.h"

#include "TextFit.h"

#include <QCloseEvent>
#include <QHash>
#include <QMdiSubWindow>

namespace {

// Windows being unloaded by the program, with the mode given.
QHash<const QWidget*, UnloadMode>& closing()
{
    static QHash<const QWidget*, UnloadMode> modes;
    return modes;
}

} // namespace

FormRegistry& FormRegistry::global()
{
    static FormRegistry registry;
    return registry;
}

void FormRegistry::registerForm(const QString& name, Factory make)
{
    factories_[name] = std::move(make);
}

QWidget* FormRegistry::load(const QString& name)
{
    if (QWidget* form = find(name))
        return form;
    const auto f = factories_.find(name);
    if (f == factories_.end() || !f->second)
        return nullptr;
    QWidget* form = f->second();
    if (!form)
        return nullptr;
    form->setAttribute(Qt::WA_DeleteOnClose);
    track(name, form);
    return form;
}

QWidget* FormRegistry::show(const QString& name)
{
    QWidget* form = load(name);
    if (!form)
        return nullptr;
    // A window inside an MDI sub-window stays invisible until that sub-window is shown too.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        sub->show();
    form->show();
    return form;
}

void FormRegistry::adopt(const QString& name, QWidget* form)
{
    // Tracking the same window again under its name would list it twice.
    if (form && find(name) != form)
        track(name, form);
}

void FormRegistry::track(const QString& name, QWidget* form)
{
    form->setObjectName(name);
    form->installEventFilter(this);
    connect(form, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    loaded_.emplace_back(name, form);
}

void FormRegistry::forget(const QObject* form)
{
    // By the time destroyed is sent the QPointer reads null, so the null test drops a deleted
    // window; the pointer test serves one that has closed but still exists.
    std::erase_if(loaded_, [form](const auto& entry) { return entry.second.isNull() || entry.second == form; });
}

QWidget* FormRegistry::find(const QString& name) const
{
    for (const auto& [n, form] : loaded_)
        if (n == name && form)
            return form;
    return nullptr;
}

bool FormRegistry::flag(const QString& name, const char* property) const
{
    const QWidget* form = find(name);
    return form && form->property(property).toBool();
}

bool FormRegistry::IsFormLoaded(const QString& name) const
{
    return find(name) != nullptr;
}

QStringList FormRegistry::loadedNames() const
{
    QStringList names;
    for (const auto& [n, form] : loaded_)
        if (form)
            names << n;
    return names;
}

bool FormRegistry::unload(const QString& name, UnloadMode mode)
{
    QWidget* form = find(name);
    return form && unload(form, mode);
}

bool FormRegistry::unload(QWidget* form, UnloadMode mode)
{
    const QPointer<QWidget> guard(form);
    // Entered before the close, because the window's closeEvent asks for the mode while the close
    // is running.
    closing().insert(form, mode);
    auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    const bool closed = sub ? sub->close() : form->close();
    closing().remove(form);
    if (closed && guard)
        forget(form);
    return closed;
}

UnloadMode FormRegistry::unloadMode(const QWidget* form)
{
    // A close that unload() did not start has no entry here and so counts as the user's.
    return closing().value(form, UnloadMode::FormControlMenu);
}

bool FormRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // Once the window has taken its place and size, its texts are fitted to the font in use.
        watched->event(event);
        if (auto* form = qobject_cast<QWidget*>(watched))
            TextFit::Fit(form);
        return true;
    }
    if (event->type() != QEvent::Close)
        return false;
    // Let the window decide first, then forget it at once when it accepted, so that it reads
    // as unloaded from here on even though Qt deletes it only later.
    const QPointer<QObject> guard(watched);
    watched->event(event);
    if (guard && event->isAccepted())
        forget(watched);
    // The window has already handled the event above; returning true stops Qt from delivering it a
    // second time.
    return true;
}
