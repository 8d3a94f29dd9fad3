#pragma once
// A read-only line box takes no key that is a shortcut of its window: the window's menu
// commands (File > Exit is Ctrl+X, Trace > Open all Ctrl+A) work whatever box of a report
// window has the focus, where the box would keep Ctrl+A to select its text. A box that can be
// edited keeps its editing keys (cut, paste, select all) before them, unless it only shows
// what was reported (LeaveShortcutsToItsWindow).
class QLineEdit;

namespace ReadOnlyBoxKeys {

// From the call on, for every read-only line box of the application.
void LeaveShortcutsToTheirWindow();

// A box left editable whose text shows what was reported (nothing reads what is typed into
// it) leaves the shortcuts of its window to them as a read-only box does; it keeps every
// other key, typing and the editing keys that no command of the window has.
void LeaveShortcutsToItsWindow(QLineEdit& box);

} // namespace ReadOnlyBoxKeys
