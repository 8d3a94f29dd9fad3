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

} // namespace WindowFaults
