#include "ReportFields.h"

#include "ClsPlmn.h"
#include "ClsPlmns.h"
#include "UctlLine.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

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
    grid->addWidget(Label(parent, label, labelName), row, column);
    QLineEdit* text = TextBox(parent, box, align, editable);
    grid->addWidget(text, row, column + 1);
    return text;
}

QGroupBox* Group(QWidget* parent, const QString& caption, const QString& name)
{
    auto* group = new QGroupBox(caption, parent);
    if (!name.isEmpty())
        group->setObjectName(name);
    group->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; } QGroupBox * { font-weight: normal; }"));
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
