/*
 * Reads the texts that do not fit on a form and on each enabled page of its shown tab widgets, and
 * appends them to the caller's list. A page is selected and settled before it is read, so the walk
 * drives the live window. Collect leaves trees as they are; a caller that wants their nodes read
 * runs ExpandTrees first.
 */
#include "WindowTextsWalk.h"

#include "TextFit.h"

#include <QAbstractItemModel>
#include <QTabWidget>
#include <QTreeView>

namespace WindowTextsWalk {
namespace {

void collectOne(const QString& name, const QWidget* form, std::vector<std::string>& misfits)
{
    for (const QString& misfit : TextFit::Misfits(form))
        misfits.push_back((name + QStringLiteral(": ") + misfit).toStdString());
}

} // namespace

void Collect(const QString& name, QWidget* form, const std::function<void()>& settle, std::vector<std::string>& misfits)
{
    if (!form) {
        misfits.push_back(name.toStdString() + ": did not open");
        return;
    }
    collectOne(name, form, misfits);
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        // A tab widget nested on an unselected page of another one is hidden here, so it is
        // skipped.
        if (!tabs->isVisibleTo(form))
            continue;
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            if (!tabs->isTabEnabled(page))
                continue;
            tabs->setCurrentIndex(page);
            settle();
            collectOne(QStringLiteral("%1 page \"%2\"").arg(name, tabs->tabText(page)), tabs->widget(page), misfits);
        }
        tabs->setCurrentIndex(shown);
        settle();
    }
}

void ExpandTrees(const QWidget* root)
{
    for (QTreeView* tree : root->findChildren<QTreeView*>()) {
        const QAbstractItemModel* model = tree->model();
        // A std::function that captures itself by reference can recurse into the nodes it opens.
        const std::function<void(const QModelIndex&)> open = [&](const QModelIndex& parent) {
            for (int row = 0; model && row < model->rowCount(parent); ++row)
                if (const QModelIndex node = model->index(row, 0, parent); model->hasChildren(node)) {
                    tree->expand(node);
                    open(node);
                }
        };
        open(tree->rootIndex());
    }
}

} // namespace WindowTextsWalk
