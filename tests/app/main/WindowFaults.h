#pragma once
// What a user sees wrong with a window of the running program, each fault as one line headed
// by the window's name:
//  - its frame lies outside the MDI area (a window of the area) or outside the screen (a
//    dialog);
//  - its frame is smaller than what its controls need, its client area is empty (the window
//    collapsed to its title bar), or a control of its own lies beyond the client area;
//  - a grid shows none of its rows (or, without a scroll bar to reach them, not all);
//  - a grid cell shows its value cut;
//  - texts of one kind differ in font size: the texts of one class (labels and text areas,
//    text boxes, buttons, frame captions, lists) in one holder, or those of one control
//    array, drawn in the same font family and weight;
//  - a push button shows no frame;
//  - a text is cut (the window texts walk: labels, boxes, buttons, captions, headings, tree
//    items, on every tab page).
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;
class QWidget;

namespace WindowFaults {

// Adds the faults of `form` (the window the program registered or opened: a window of the
// MDI area inside its frame, or a dialog) to `faults`; `settle` lets the program redraw
// while the walk selects tab pages.
void Collect(const QString& name, QWidget* form, const std::function<void()>& settle, std::vector<std::string>& faults);

// What a user sees wrong with a window of the MDI area that may be smaller than what it holds
// and lie partly under other windows (a tiling's), `over` being the frames of the windows over
// it in the MDI area: its title bar lies under one of them, or what stands first below its
// bars (toolbars, tab strips) does not show: its top left text (a label, box or button) in
// view whole, or its top list's first column heading and a row of it whole.
void CollectShown(const QString& name, QWidget* form, const std::vector<QRect>& over, std::vector<std::string>& faults);

// How many rows on top of a list read as its column headings (all their cells painted in the
// colour of buttons), for a grid that has no heading bar of its own.
int HeadingRows(const QAbstractItemView* list);

// What a user cannot reach of a window smaller than what it holds: a control (a text, box,
// button or list) that lies beyond its client area where no scroll bar brings it into view
// (each is scrolled to as the user would, then the scroll bars go back), and a list standing
// in the window (not on a page that scrolls) that shows fewer than its headings and `rows`
// whole rows (of those it has).
void CollectUnreachable(const QString& name, QWidget* form, int rows, const std::function<void()>& settle,
                        std::vector<std::string>& faults);

// What a window laid out at the size that shows it whole hides behind scroll bars: a page
// that scrolls either way, or a list that scrolls sideways (a column out of view; its rows may
// outgrow any size), where its frame is smaller than `room` (the MDI area) that way.
void CollectScrolled(const QString& name, QWidget* form, const QSize& room, std::vector<std::string>& faults);

} // namespace WindowFaults
