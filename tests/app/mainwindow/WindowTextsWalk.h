#pragma once
// The walk over a window's texts that the window tests share: every text the user can bring
// into view, on every page of the window's tab widgets and with every node of its trees
// open, read with TextFit::Misfits.
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace WindowTextsWalk {

// Adds the texts of `form` that do not fit, each headed by `name`, then those of every
// enabled page of its shown tab widgets: each page selected in turn and laid out as the user
// sees it (`settle` lets the window redraw), then the page first shown selected again. A null
// `form` adds "<name>: did not open".
void Collect(const QString& name, QWidget* form, const std::function<void()>& settle, std::vector<std::string>& misfits);

// Opens every node of the trees under `root`, as a user reading them all does.
void ExpandTrees(const QWidget* root);

} // namespace WindowTextsWalk
