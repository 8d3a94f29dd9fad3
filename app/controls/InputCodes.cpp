/*
 * Translates Qt's mouse buttons, modifiers and keys into the numeric codes the event handlers
 * expect. The functions keep no state between calls. KeyCode settles letters, digits and function
 * keys by arithmetic, then the keys whose code depends on the keypad, and looks up the rest in a
 * table.
 */
#include "InputCodes.h"

#include <QKeyEvent>

#include <unordered_map>

namespace InputCodes {

// The flags add up, so left and right held together give 1 + 2 = 3; buttons other than these three
// are dropped.
short Buttons(Qt::MouseButtons buttons)
{
    short out = 0;
    if (buttons & Qt::LeftButton)
        out |= LeftButton;
    if (buttons & Qt::RightButton)
        out |= RightButton;
    if (buttons & Qt::MiddleButton)
        out |= MiddleButton;
    return out;
}

short Shift(Qt::KeyboardModifiers modifiers)
{
    short out = 0;
    if (modifiers & Qt::ShiftModifier)
        out |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        out |= CtrlMask;
    if (modifiers & Qt::AltModifier)
        out |= AltMask;
    return out;
}

int KeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;   // same values: 65 to 90
    // Qt uses one key value for both digit rows, and only the keypad modifier tells them apart: 5
    // gives 53 on the main row and 96 + 5 = 101 on the keypad.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (modifiers & Qt::KeypadModifier) ? 96 + (qtKey - Qt::Key_0) : qtKey;
    // Relies on Qt numbering the function keys consecutively: F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // Other keys; shifted symbols give the code of the key that types them.
    static const std::unordered_map<int, int> codes = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9}, {Qt::Key_Backtab, 9}, {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13}, {Qt::Key_Shift, 16}, {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},
        {Qt::Key_Pause, 19}, {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27}, {Qt::Key_Space, 32},
        {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34}, {Qt::Key_End, 35}, {Qt::Key_Home, 36},
        {Qt::Key_Left, 37}, {Qt::Key_Up, 38}, {Qt::Key_Right, 39}, {Qt::Key_Down, 40},
        {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46}, {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
        {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Slash, 111},
        {Qt::Key_Exclam, 49}, {Qt::Key_At, 50}, {Qt::Key_NumberSign, 51}, {Qt::Key_Dollar, 52},
        {Qt::Key_Percent, 53}, {Qt::Key_AsciiCircum, 54}, {Qt::Key_Ampersand, 55},
        {Qt::Key_ParenLeft, 57}, {Qt::Key_ParenRight, 48},
        {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186}, {Qt::Key_Equal, 187}, {Qt::Key_Comma, 188},
        {Qt::Key_Less, 188}, {Qt::Key_Minus, 189}, {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},
        {Qt::Key_Greater, 190}, {Qt::Key_Question, 191}, {Qt::Key_QuoteLeft, 192},
        {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219},
        {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220}, {Qt::Key_BracketRight, 221},
        {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222},
    };
    // These keys exist on both the main keyboard and the keypad, but the table holds one code for
    // each. For asterisk, plus and slash it holds the keypad code, so the main keyboard is
    // answered here; for minus and period it is the other way round. This must run before the
    // lookup, or a main-row asterisk would give 106 instead of 56, the code of the 8 key.
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (!keypad) {
        if (qtKey == Qt::Key_Asterisk)
            return 56;
        if (qtKey == Qt::Key_Plus)
            return 187;
        if (qtKey == Qt::Key_Slash)
            return 191;
    } else {
        if (qtKey == Qt::Key_Minus)
            return 109;
        if (qtKey == Qt::Key_Period)
            return 110;
    }
    const auto it = codes.find(qtKey);
    return it == codes.end() ? 0 : it->second;
}

int KeyCode(const QKeyEvent& event)
{
    return KeyCode(event.key(), event.modifiers());
}

} // namespace InputCodes
