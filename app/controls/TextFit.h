#pragma once
// Texts that read whole in the font in use. The windows keep their design places and sizes in
// twips, drawn for a narrower dialog font than a Linux desktop has; what a text needs is
// measured with the font metrics of the control that shows it:
//  - labels, text boxes, buttons, check boxes and option buttons: their text in their
//    contents rectangle, as the widget's style gives it;
//  - group frames: their caption in the caption's place;
//  - grid headings: each shown column's heading in its section;
//  - tree items (Misfits only): each item that can be shown, in its column and in the
//    tree's view, without a sideways scroll. What holds a tree gives it the width its items
//    need.
//
// A text also has to stand inside its parent and clear of the texts of its siblings (those
// placed by a layout too: a layout given less room than its controls need lays them over
// each other); a control of the window itself only right of and below the window's top left
// corner: a window the user made smaller than what it holds cuts it at its edge, and Fit()
// leaves it as it is. Misfits also reads it through every holder up to the window: a text
// whole in its box is cut all the same when the box lies past the edge of a frame or of the
// window (the content of a scroll area is read as it scrolls).
//
// Fit() makes every such text of a window fit. A control grows towards free room first: an
// absolutely placed one along its alignment (a right-aligned label to the left, a centred one
// both ways) as far as its parent and its shown siblings leave room; one in a layout through
// its minimum size, the layouts holding it and at last the window growing to what they need;
// a heading's column to its text. What cannot grow that way keeps its box (a label ends
// before the sibling it ran into) and takes a smaller size of its font, so the design
// arrangement stays as it is.
#include <QString>
#include <QList>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace TextFit {

// The texts under `root` (its shown descendants) that do not fit, each as
// "<object name path>: <text> needs <w>x<h> px, has <w>x<h>"; empty when all fit.
QStringList Misfits(const QWidget* root);

// The controls under `root` whose texts Misfits reads: its shown descendants that show a
// text of their own, not those inside a compound control (an editor inside a grid, the box of
// a spin box).
QList<QWidget*> TextControls(const QWidget* root);

// Makes every shown text under `root` fit, as the header says; the boxes shown then go on
// fitting each new value.
void Fit(QWidget* root);

// Marks a text box whose values have no bound, a file or folder of the user's: it keeps its
// box and its font, and a longer value scrolls in it, shown from its end (the file's or
// folder's own name) as a box shows a text it was just given. Fit() and Misfits() leave it
// out: the user's path is as long as the user made it, and a smaller font would cut it all
// the same.
void OpenEnded(QLineEdit* box);

// A label's text without its dotted leaders (" . . . ."): they lead the eye to a box and may
// be cut.
QString WithoutLeaders(const QString& text);

} // namespace TextFit
