#include "DialogPlacement.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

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

// Activates each window as it shows.
class FocusOnShow final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && (type == Qt::Window || type == Qt::Dialog)
            && !window->testAttribute(Qt::WA_ShowWithoutActivating)
            && !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
            window->activateWindow();
        return false;
    }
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
    // One filter for the application object, which goes with it.
    static QPointer<FocusOnShow> focus;
    if (focus || !QCoreApplication::instance())
        return;
    focus = new FocusOnShow;
    focus->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(focus);
}

} // namespace DialogPlacement
