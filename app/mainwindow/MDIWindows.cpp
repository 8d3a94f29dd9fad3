// The windows the main window opens through the window factories: each registered window is
// made on first use, placed by its kind (a child of the MDI area, or a dialog owned by this
// window and opened over it) and kept in the FormRegistry under its name.
#include "MDI.h"

#include "DialogPlacement.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "KeyedToolBar.h"
#include "UsableSize.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// The menu item with a check mark and the main toolbar's button shown pressed while their
// window is loaded, however it was opened or closed.
const struct {
    const char* window;
    const char* item;
    const char* button;
} kCheckedWhileLoaded[] = {
    {"FrmDVBHSP", "MnuServicesTVController", "Tv"},
};

// Fits a sub-window into the MDI area at its first show: its window has applied its design or
// stored layout by then (children are shown first), and its texts are fitted. Its frame gets
// its least usable size as its least size, and a window that got no stored size opens whole.
class FitOnFirstShow final : public QObject {
public:
    explicit FitOnFirstShow(QMdiSubWindow* sub) : QObject(sub) { sub->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* sub = static_cast<QMdiSubWindow*>(watched);
            sub->removeEventFilter(this);
            QWidget* form = sub->widget();
            if (form && !(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
                UsableSize::SetOpeningSize(form, sub->size());
                UsableSize::Apply(form);
                if (!FctStd::SizeRestored(form))
                    FctStd::ResizeInside(form, sub->size().expandedTo(UsableSize::Whole(form)));
            }
            FctStd::KeepInside(form);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void MDI::registerForms()
{
    FormRegistry& forms = FormRegistry::global();
    for (const QString& name : windows_.Names()) {
        const WindowFactories::Entry* entry = windows_.Find(name);
        if (entry->kind == WindowKind::Panel)
            continue;   // the side toolbox makes its panels itself
        forms.registerForm(name, [this, name] { return makeForm(name); });
        registeredForms_ << name;
    }
}

QWidget* MDI::makeForm(const QString& name)
{
    const WindowFactories::Entry* entry = windows_.Find(name);
    if (!entry)
        return nullptr;
    QWidget* form = entry->make(*this);
    if (!form)
        return nullptr;
    if (entry->kind == WindowKind::MdiChild) {
        const bool sized = form->testAttribute(Qt::WA_Resized);
        const QSize made = form->size();
        QMdiSubWindow* sub = mdiArea_->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // The area gives a new frame its window's size hint, which a window that places its
        // controls itself does not have: the frame would hold it as a bare title bar. The
        // frame holds the window at the size it was made with; its stored or default layout
        // and the fitting into the area follow at its first show.
        if (sized)
            sub->resize(made.grownBy(sub->contentsMargins()));
        new FitOnFirstShow(sub);
    } else {
        // Owned by this window: above it and out of the task bar, never modal here.
        form->setParent(this, Qt::Dialog);
        form->setWindowModality(Qt::NonModal);
    }
    for (const auto& row : kCheckedWhileLoaded)
        if (name == QLatin1String(row.window)) {
            QAction* mark = item(QString::fromLatin1(row.item));
            const QString button = QString::fromLatin1(row.button);
            mark->setChecked(true);
            tbrXPMain_->setButtonChecked(button, true);
            connect(form, &QObject::destroyed, mark, [mark] { mark->setChecked(false); });
            KeyedToolBar* toolbar = tbrXPMain_;
            connect(form, &QObject::destroyed, toolbar, [toolbar, button] { toolbar->setButtonChecked(button, false); });
        }
    return form;
}

QWidget* MDI::loadForm(const QString& name)
{
    const WindowFactories::Entry* entry = windows_.Find(name);
    if (!entry)
        return nullptr;
    FormRegistry& forms = FormRegistry::global();
    if (QWidget* loaded = forms.find(name))
        return loaded;
    QWidget* form = forms.load(name);
    // A dialog opens over this window unless it restores a place of its own; it is placed
    // once the registry, which holds it now, has handled its show as well.
    if (form && entry->kind == WindowKind::Dialog) {
        if (!FctStd::HasStoredPosition(form))
            DialogPlacement::CentreOnFirstShow(form);
        DialogPlacement::CancelOnEscape(form);
    }
    return form;
}

QWidget* MDI::ShowForm(const QString& name)
{
    if (!loadForm(name))
        return nullptr;
    return FormRegistry::global().show(name);
}

void MDI::UnloadForm(const QString& name)
{
    FormRegistry& forms = FormRegistry::global();
    if (forms.IsFormLoaded(name))
        forms.unload(name);
}

bool MDI::IsFormLoaded(const QString& name) const
{
    return FormRegistry::global().IsFormLoaded(name);
}
