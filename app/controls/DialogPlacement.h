#pragma once
// Where the program's dialogs open, what Escape does in them and which window has the focus.
// Nothing else places or focuses a top-level window when no window manager runs: a dialog
// would open at the top left corner of the screen, over the main window's menus, without the
// keyboard focus. So a dialog opens centred over its owner (the window it is shown for) and
// takes the focus, and Escape presses its Close or Cancel button.
//
//     form->setParent(mainWindow, Qt::Dialog);
//     DialogPlacement::CentreOnFirstShow(form);   // not when it restores a place of its own
//     DialogPlacement::CancelOnEscape(form);
#include <QWidget>

namespace DialogPlacement {

// The window a dialog for `owner` is placed over: the window of `owner`, or, while that is
// hidden, the nearest shown window it belongs to; null when there is none.
QWidget* ShownOwner(QWidget* owner);

// Moves the dialog so that the centre of its frame lies on the centre of its owner's window
// (the window of its parent), kept inside the owner's screen; a dialog without a shown owner
// is centred on its screen.
void CentreOverOwner(QWidget* dialog);

// Centres the dialog over its owner at its first show, once its own show handling has given
// it its size and before the system shows it. Called after any other event filter that
// handles the dialog's show (FormRegistry's), it places the dialog after that one as well.
void CentreOnFirstShow(QWidget* dialog);

// Escape presses the dialog's enabled button captioned "Close" or "Cancel", when it has one
// and no control in it took the key. A QDialog rejects on Escape by itself and is left alone.
void CancelOnEscape(QWidget* dialog);

// Escape that no control in the window took closes it: the way to close a window that has no
// Close or Cancel button where no window manager draws a close box.
void CloseOnEscape(QWidget* window);

// From the call on, every window of the application takes the keyboard focus as it shows, as a
// window manager gives it: where none runs, a new window gets no focus, and its keys (Escape
// among them) reach nothing until a click. As it hides it gives the focus back to the window
// that had it, or to the shown window of its owner: where no window manager runs, a closed
// dialog would leave the keyboard to nobody. Windows shown without activation (tool tips) and
// pop-ups are left alone.
void FocusWindowsAsTheyShow();

} // namespace DialogPlacement
