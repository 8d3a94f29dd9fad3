#include "DialogPlacement.h"

#include "ApplicationFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdint>

namespace DialogPlacement {
namespace {

class CentreAtFirstShow final : public QObject {
public:
    explicit CentreAtFirstShow(QWidget* dialog) : QObject(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = static_cast<QWidget*>(watched);
        dialog->removeEventFilter(this);
        // The dialog handles its show first (a window restores or fits its size there), and
        // is placed before the system shows it.
        QCoreApplication::sendEvent(dialog, event);
        CentreOverOwner(dialog);
        deleteLater();
        return true;
    }
};

bool IsEscape(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
}

bool IsCloseOrCancel(const QAbstractButton* button)
{
    const QString caption = button->text().remove(QLatin1Char('&'));
    return caption == QLatin1String("Close") || caption == QLatin1String("Cancel");
}

class EscapePressesCancel final : public QObject {
public:
    explicit EscapePressesCancel(QWidget* dialog) : QObject(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!IsEscape(event))
            return false;
        // Key presses a control leaves come up to its window: only those reach here.
        for (QAbstractButton* button : static_cast<QWidget*>(watched)->findChildren<QAbstractButton*>())
            if (IsCloseOrCancel(button) && button->isVisible() && button->isEnabled()) {
                button->click();
                return true;
            }
        return false;
    }
};

class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!IsEscape(event))
            return false;
        static_cast<QWidget*>(watched)->close();
        return true;
    }
};

// Activates each window as it shows, and gives the activation back as it hides to the window
// that had it before (or, when that one is gone or hidden, to the shown window its owner
// belongs to): where no window manager runs, a hidden window leaves the keyboard to nobody.
class FocusOnShow final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!takesFocus(*window))
            return false;
        if (type == QEvent::Show) {
            if (QWidget* had = QApplication::activeWindow(); had && had != window)
                before_.insert(window, had);
            ++shown_;
            window->activateWindow();
        } else {
            giveBack(*window);
        }
        return false;
    }

private:
    static bool takesFocus(const QWidget& window)
    {
        const Qt::WindowType type = window.windowType();
        return window.isWindow() && (type == Qt::Window || type == Qt::Dialog)
               && !window.testAttribute(Qt::WA_ShowWithoutActivating)
               && !window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    }

    void giveBack(QWidget& window)
    {
        const QPointer<QWidget> had = before_.take(&window);
        QWidget* next = had && had->isVisible() ? had.data() : ShownOwner(window.parentWidget());
        if (!next || next == &window || !keeps(next, &window))
            return;
        // Asked once the window is gone: Qt moves the activation of a modal window that hides
        // to the window behind it, which the system is never told of, and the system then
        // takes it from both.
        QMetaObject::invokeMethod(
            this,
            [this, next = QPointer<QWidget>(next), hidden = QPointer<QWidget>(&window), shown = shown_] {
                if (next && next->isVisible() && shown == shown_ && keeps(next, hidden))
                    next->activateWindow();
            },
            Qt::QueuedConnection);
    }

    // Nobody but the hidden window and the one that gets the keyboard back has it: another
    // window that took it meanwhile keeps it.
    static bool keeps(const QWidget* next, const QWidget* hidden)
    {
        const QWidget* active = QApplication::activeWindow();
        return !active || active == hidden || active == next;
    }

    // The window that was active when each shown window took the activation.
    QHash<const QWidget*, QPointer<QWidget>> before_;
    // Windows shown so far: one shown after a window hid takes the activation rather than the
    // window that had it before.
    std::uint64_t shown_ = 0;
};

} // namespace

QWidget* ShownOwner(QWidget* owner)
{
    for (QWidget* w = owner; w; w = w->parentWidget())
        if (w->isVisible())
            return w->window();
    return nullptr;
}

void CentreOverOwner(QWidget* dialog)
{
    const QWidget* owner = dialog->parentWidget() ? ShownOwner(dialog->parentWidget()) : nullptr;
    const QScreen* screen = owner ? owner->screen() : dialog->screen();
    if (!screen)
        return;
    const QRect bounds = screen->availableGeometry();
    const QPoint centre = owner ? owner->frameGeometry().center() : bounds.center();
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(centre);
    // Kept inside the screen, its top left corner first when it is larger than the screen.
    const int left = std::max(bounds.left(), std::min(frame.left(), bounds.right() - frame.width() + 1));
    const int top = std::max(bounds.top(), std::min(frame.top(), bounds.bottom() - frame.height() + 1));
    dialog->move(left, top);
}

void CentreOnFirstShow(QWidget* dialog)
{
    new CentreAtFirstShow(dialog);
}

void CancelOnEscape(QWidget* dialog)
{
    if (!qobject_cast<QDialog*>(dialog))
        new EscapePressesCancel(dialog);
}

void CloseOnEscape(QWidget* window)
{
    new EscapeCloses(window);
}

void FocusWindowsAsTheyShow()
{
    InstallOnTheApplicationOnce<FocusOnShow>();
}

} // namespace DialogPlacement
