#pragma once
// Where the program's dialogs open and what Escape does in them. Nothing else places a
// top-level window when no window manager runs: a dialog would open at the top left corner
// of the screen, over the main window's menus. So a dialog opens centred over its owner (the
// window it is shown for), and Escape presses its Close or Cancel button.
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

} // namespace DialogPlacement
