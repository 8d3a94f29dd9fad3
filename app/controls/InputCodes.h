#pragma once
// Mouse and keyboard values as the program's event handlers take them: mouse buttons
// 1 left, 2 right, 4 middle (added together for the buttons held during a move); shift
// state 1 Shift, 2 Ctrl, 4 Alt; key codes of the keys themselves (65 for A whatever the
// case, 37 left arrow, 35 End, 36 Home, 112 F1), 0 for a key without a code.
#include <Qt>

class QKeyEvent;

namespace InputCodes {

constexpr short LeftButton = 1;
constexpr short RightButton = 2;
constexpr short MiddleButton = 4;
constexpr short ShiftMask = 1;
constexpr short CtrlMask = 2;
constexpr short AltMask = 4;

short Buttons(Qt::MouseButtons buttons);
short Shift(Qt::KeyboardModifiers modifiers);
int KeyCode(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
int KeyCode(const QKeyEvent& event);

} // namespace InputCodes
