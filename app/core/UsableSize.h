#pragma once
// How small a window of the MDI area may get, and the size at which it shows all it holds.
//
// Its least usable size keeps in view what the user needs of it:
//  - a window of fixed size (in one dimension or both) keeps that size;
//  - any other window its first row of controls: the topmost line of its controls, below the
//    bars above it (toolbars and tab strips, at the width their buttons and tabs take), where
//    a list (a grid or a tree) shows its column headings (or its heading rows), kListRows rows
//    and its first column (or the columns it is read by, SetReadUpTo), and a list below it
//    that grows with the window's height its headings and kListRows rows too;
//  - and never less than its layout holds its controls at (a form whose fields scroll,
//    ScrollWhenSmaller, asks for none) or than the window's own least size.
// Its frame never gets smaller (Apply), Window > Tile makes it no smaller, and a stored size
// below it is not restored.
//
// Its whole size shows all it holds without cutting a text: the size it opened at (its
// default or design size), grown to what its layout asks for, to the fields of a form that
// scroll, to what its scroll areas hold and to its caption in its title bar. Window >
// Cascade lays the windows out at their whole sizes.
//
// Sizes are frame sizes (the window's MDI sub-window, or the window itself outside an area),
// never larger than the largest size the window takes (FctStd::LargestSize).
#include <QSize>

class QAbstractItemView;
class QWidget;

namespace UsableSize {

constexpr int kListRows = 3;

// Moves the form's layout onto a page inside a scroll area that fills the form: the fields keep
// the places and sizes their layout gives them at its size, and scroll when the window is
// smaller. The page grows as its layout asks for more (a longer text).
void ScrollWhenSmaller(QWidget* form);

// For a window whose controls move as its size changes (a line that stands beside its toolbar
// in a wide window and below it in a narrow one), the client size at which it is usable, which
// replaces its first row.
void SetOwnLeast(QWidget* window, const QSize& clientSize);

// For a grid whose first rows are its column headings (it has no heading bar of its own), how
// many they are: a least size shows them besides its kListRows rows.
void SetHeadingRows(QAbstractItemView* list, int rows);
int HeadingRows(const QAbstractItemView* list);

// For a grid whose rows are read by more than their first column (a message list by its
// message's name): a least size shows its columns up to `column` (those of them shown).
void SetReadUpTo(QAbstractItemView* list, int column);

QSize Least(const QWidget* window);
QSize Whole(const QWidget* window);
// What Window > Tile keeps in view of a window that lies partly under others: the top of its
// frame (as wide as its least usable size) that shows its title bar and its first row.
QSize Shown(const QWidget* window);
// Whether a list of the window grows with it (it reaches the window's right or bottom edge).
bool ListFollows(const QWidget* window);

// Notes the size the window opens at without a stored layout (its default or design size):
// the start of its whole size. The first size noted counts.
void SetOpeningSize(QWidget* window, const QSize& frameSize);

// Sets the least usable size as the least size of the window's frame, as far as the window's
// area holds it.
void Apply(QWidget* window);

// Notes that the window was just laid out at its whole size (Window > Cascade); ShownWhole
// then tells whether it still has that size, so that it may grow as what it holds grows.
void NoteShownWhole(QWidget* window);
bool ShownWhole(const QWidget* window);

} // namespace UsableSize
