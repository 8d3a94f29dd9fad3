#pragma once
// Builders of the controls the report windows share: labelled text boxes in a grid, group
// frames with bold captions, etched lines, and the PLMN texts. An element of a control array
// is named "<name>(<index>)", as Pic(0) or Lbl(2).
#include <QString>
#include <Qt>

class ClsPlmn;
class ClsPlmns;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QWidget;
class UctlLine;

namespace ReportFields {

// "<name>(<index>)".
QString ArrayName(const char* name, int index);

// A one-line text box, read-only unless `editable`: the user may type into an editable one,
// nothing reads it. Either leaves the shortcuts of its window to them.
QLineEdit* TextBox(QWidget* parent, const QString& name, Qt::Alignment align = Qt::AlignLeft, bool editable = false);
QLabel* Label(QWidget* parent, const QString& text, const QString& name = {});
// A label in column `column` and its text box in the next column of `row`.
QLineEdit* AddRow(QGridLayout* grid, int row, const QString& label, const QString& box,
                  Qt::Alignment align = Qt::AlignLeft, bool editable = false, int column = 0,
                  const QString& labelName = {});
// Makes the box at least wide enough for `sample`; returns it.
QLineEdit* Widen(QLineEdit* box, const QString& sample);
// A frame whose caption is bold.
QGroupBox* Group(QWidget* parent, const QString& caption, const QString& name = {});
UctlLine* Line(QWidget* parent, const QString& name);
QListWidget* List(QWidget* parent, const QString& name);

// A report's number text (the user's number format, as the decoders write them) as a
// number; 0 when it is none ("***" included).
double Number(const QString& text);

// MCC, " - ", MNC.
QString PlmnText(const ClsPlmn& plmn);
// One line per PLMN in order; an empty collection empties the list.
void FillPlmnList(QListWidget* list, const ClsPlmns& plmns);

} // namespace ReportFields
