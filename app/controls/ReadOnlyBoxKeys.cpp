#include "ReadOnlyBoxKeys.h"

#include "ApplicationFilter.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include <algorithm>

namespace ReadOnlyBoxKeys {
namespace {

// The property that marks an editable box leaving the shortcuts of its window to them.
constexpr char kLeavesShortcuts[] = "leavesShortcutsToItsWindow";

// A read-only line box, or one marked so. (A read-only text box of several lines takes no
// shortcut of its own.)
bool LeavesShortcuts(const QObject* object)
{
    const auto* line = qobject_cast<const QLineEdit*>(object);
    return line && (line->isReadOnly() || line->property(kLeavesShortcuts).toBool());
}

// An enabled command of the window (its menus' items among them) has the keys as shortcut.
bool IsShortcutOfItsWindow(const QWidget& box, const QKeySequence& keys)
{
    const QList<QAction*> actions = box.window()->findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const QAction* action) { return action->isEnabled() && action->shortcuts().contains(keys); });
}

class LeaveShortcuts final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !LeavesShortcuts(watched))
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!IsShortcutOfItsWindow(*static_cast<QWidget*>(watched), QKeySequence(key->keyCombination())))
            return false;
        // Not overridden: the shortcut goes to its command.
        event->ignore();
        return true;
    }
};

} // namespace

void LeaveShortcutsToTheirWindow()
{
    InstallOnTheApplicationOnce<LeaveShortcuts>();
}

void LeaveShortcutsToItsWindow(QLineEdit& box)
{
    box.setProperty(kLeavesShortcuts, true);
}

} // namespace ReadOnlyBoxKeys
