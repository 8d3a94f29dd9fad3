#include "ReportFields.h"

#include "ClsPlmn.h"
#include "ClsPlmns.h"
#include "ReadOnlyBoxKeys.h"
#include "TextFit.h"
#include "UctlLine.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>

#include <algorithm>

namespace ReportFields {

QString ArrayName(const char* name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

QLineEdit* TextBox(QWidget* parent, const QString& name, Qt::Alignment align, bool editable)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAlignment(align | Qt::AlignVCenter);
    box->setReadOnly(!editable);
    // What the box shows is the phone's report, not a text to cut: the menus' shortcuts
    // (Ctrl+X is File > Exit) work from it as from a read-only box.
    if (editable)
        ReadOnlyBoxKeys::LeaveShortcutsToItsWindow(*box);
    return box;
}

QLabel* Label(QWidget* parent, const QString& text, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLineEdit* AddRow(QGridLayout* grid, int row, const QString& label, const QString& box, Qt::Alignment align,
                  bool editable, int column, const QString& labelName)
{
    QWidget* parent = grid->parentWidget();
    // The label shares the row with its box and is cut rather than squeezing the box: the
    // dotted leaders of the labels are there to be cut, the words before them are not.
    QLabel* caption = Label(parent, label, labelName);
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(TextFit::WithoutLeaders(label)));
    grid->addWidget(caption, row, column);
    // The grid counts a label of ignored hint with no width of its own: in a tight window it
    // would lay the box over the label. The column keeps the width its labels need.
    grid->setColumnMinimumWidth(column, std::max(grid->columnMinimumWidth(column), caption->minimumWidth()));
    QLineEdit* text = TextBox(parent, box, align, editable);
    text->setMinimumWidth(text->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8);
    grid->addWidget(text, row, column + 1);
    grid->setColumnStretch(column, 1);
    grid->setColumnStretch(column + 1, 1);
    return text;
}

QLineEdit* Widen(QLineEdit* box, const QString& sample)
{
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(sample) + 10);
    return box;
}

QGroupBox* Group(QWidget* parent, const QString& caption, const QString& name)
{
    auto* group = new QGroupBox(caption, parent);
    if (!name.isEmpty())
        group->setObjectName(name);
    // A style sheet sets the weight of the caption alone; it also has to carry the windows' size.
    const QString size = QString::number(parent ? parent->font().pointSizeF() : 8.0);
    group->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; font-size: %1pt; } "
                                        "QGroupBox * { font-weight: normal; font-size: %1pt; }")
                             .arg(size));
    return group;
}

UctlLine* Line(QWidget* parent, const QString& name)
{
    auto* line = new UctlLine(parent);
    line->setObjectName(name);
    return line;
}

QListWidget* List(QWidget* parent, const QString& name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    return list;
}

double Number(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    return ok ? value : 0.0;
}

QString PlmnText(const ClsPlmn& plmn)
{
    return plmn.MCC() + QStringLiteral(" - ") + plmn.MNC();
}

void FillPlmnList(QListWidget* list, const ClsPlmns& plmns)
{
    list->clear();
    for (const ClsPlmn& plmn : plmns)
        list->addItem(PlmnText(plmn));
}

} // namespace ReportFields
