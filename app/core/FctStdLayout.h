#pragma once
// The FctStd procedures that need Qt Widgets.
//
// Window layouts kept under the window's key (the program key and the window's objectName):
// "WindowState" (0 normal, 1 minimised, 2 maximised), and "Top", "Left", "Height", "Width" in
// twips. A window shown inside an MDI area is laid out through its sub-window frame.
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class QSize;
class QWidget;

namespace FctStd {

// Saves the state, then, for a normal window only, its position and size.
void SaveFormLayout(QWidget* window);
// True when the window's key holds a saved position ("Left" and "Top").
bool HasStoredPosition(const QWidget* window);
// Applies the default size of the window's table entry (whether or not restoreSize is true),
// then the saved position, the saved size when restoreSize is true, and the saved state. A
// window of an MDI area opens at its whole size (from the default or design size) unless a
// size is restored, and its frame gets its least usable size as its least size (UsableSize).
// A saved width or height below what the window needs gives what it needs. The result is
// placed as KeepInside does; a stored state other than 0, 1 or 2 leaves the state as it is.
void RestoreFormLayout(QWidget* window, bool restoreSize);
// True when RestoreFormLayout gave the window a stored width or height.
bool SizeRestored(const QWidget* window);
// Saves the layout of each of the windows that restored one (RestoreFormLayout), as their
// unload does: the program's end, which unloads none of them, stores where the user left them.
void SaveRestoredLayouts(const QList<QWidget*>& windows);
// The smallest frame size the window needs: what its layout asks for and any least size set on
// the window or on its frame.
QSize NeededSize(const QWidget* window);
// The largest frame size the window takes: its frame's largest size, and its own with the
// frame's borders and title bar.
QSize LargestSize(const QWidget* window);
// Grows the window to the size its controls need, then moves and shrinks it into the screen
// (or into the MDI area for a window shown there); a window that already fits keeps its place
// and size. A minimised or maximised window is left alone.
void KeepInside(QWidget* window);
// Resizes the window's frame to `frameSize` as KeepInside would place it, in one step: a
// window that grows past the edge of its area never shows, or lays out, the size it was
// refused.
void ResizeInside(QWidget* window, const QSize& frameSize);
// The same, for a window whose contents need a frame of `neededFrameSize` (at most
// `frameSize`): that becomes the frame's least size, as far as the window's area holds it.
void ResizeInside(QWidget* window, const QSize& frameSize, const QSize& neededFrameSize);
// The largest frame size the window's area holds: its MDI area, or the screens' usable area.
QSize RoomFor(const QWidget* window);

// The selected tab under the key of the named window, as "Tab": a QTabWidget's current index
// counted from 0, a QTabBar's counted from 1, 0 for any other control.
void SaveSelectedTab(const QString& windowName, QWidget* tabControl);
// Selects the saved tab (default: the first); a saved index the control does not have, or any
// other kind of control, changes nothing.
void RestoreSelectedTab(const QString& windowName, QWidget* tabControl);

// Twips per pixel of the widget's screen: 15 at 96 dots per inch.
double TwipsPerPixelX(const QWidget* widget);
double TwipsPerPixelY(const QWidget* widget);

// The key-press filter of hexadecimal and decimal entry fields: the digits "0"-"9", backspace
// (8) and, when allowHexLetters is not 0, the letters "A"-"F" in either case come back
// unchanged; every other key (control keys such as copy and paste included) sounds the beep
// and gives 0, which cancels the key.
std::int16_t FilterHexKey(std::int16_t keyCode, std::int32_t allowHexLetters);

// The system beep a refused key sounds; tests install a counter (an empty function: the
// application's beep again) and get the one replaced back.
std::function<void()> setBeep(std::function<void()> beep);

} // namespace FctStd
