#pragma once
// The parts the report windows with a data page and a chart page share: the toolbar band
// with "Clear", "Legend" and "Marker" (keyed push and two-state buttons), the tab strip of
// the "Data table" and "Graph" pages (tab data "Data" and "Graph"), and the title bar of a
// legend toolbox with its close button.
#include <QString>

class QAction;
class QTabBar;
class QToolBar;
class QToolButton;
class QWidget;
class UctlPanel;

namespace ChartWindowParts {

struct Toolbar {
    QWidget* reBar = nullptr;   // "cReBar" + suffix
    QToolBar* bar = nullptr;    // "cTbr" + suffix, in the band "Tbr" + suffix
    QAction* clear = nullptr;
    QAction* legend = nullptr;  // two-state
    QAction* marker = nullptr;  // two-state
};
// The band and its buttons, each action named and keyed by its key, 16-pixel images.
Toolbar MakeToolbar(QWidget* window, const QString& suffix);

struct Tabs {
    QWidget* picture = nullptr;
    QTabBar* bar = nullptr;
};
Tabs MakeTabs(QWidget* window, const QString& pictureName, const QString& barName);
// The key of the selected tab.
QString SelectedKey(const QTabBar* bar);

// A raised title bar across the top of `toolBox`, 300 twips high, with a flat close button
// at its right end.
QToolButton* MakeToolboxTitle(UctlPanel* toolBox, const QString& titleName, const QString& closeName);

} // namespace ChartWindowParts
