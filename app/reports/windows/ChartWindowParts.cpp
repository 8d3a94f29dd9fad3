/*
 * Builds the widgets that report windows with a table page and a chart page have in common, and
 * hands back bare pointers to them. The window passed in, or the toolbox, owns the widgets through
 * Qt parentage. The caller connects the signals itself and asks SelectedKey which page to show.
 */
#include "ChartWindowParts.h"

#include "Twips.h"
#include "UctlPanel.h"

#include <QAction>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ChartWindowParts {

Toolbar MakeToolbar(QWidget* window, const QString& suffix)
{
    Toolbar t;
    t.reBar = new QWidget(window);
    t.reBar->setObjectName(QStringLiteral("cReBar") + suffix);
    t.bar = new QToolBar(t.reBar);
    t.bar->setObjectName(QStringLiteral("cTbr") + suffix);
    t.bar->setProperty("band", QStringLiteral("Tbr") + suffix);
    t.bar->setIconSize(QSize(16, 16));
    auto* band = new QVBoxLayout(t.reBar);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(t.bar);
    // Reads t.bar when called, so the toolbar must exist first; the calls below set the buttons'
    // order from left to right.
    const auto button = [&t, window](const QString& key, const QString& tip, QStyle::StandardPixmap picture, bool toggle) {
        QAction* action = t.bar->addAction(window->style()->standardIcon(picture), key);
        action->setObjectName(key);
        action->setToolTip(tip);
        action->setData(key);
        action->setCheckable(toggle);
        return action;
    };
    t.clear = button(QStringLiteral("Clear"), QStringLiteral("Clear"), QStyle::SP_DialogResetButton, false);
    t.bar->addSeparator();
    t.legend = button(QStringLiteral("Legend"), QStringLiteral("Show/hide graphical legend"), QStyle::SP_FileDialogListView, true);
    t.marker = button(QStringLiteral("Marker"), QStringLiteral("Show/hide markers"), QStyle::SP_ArrowUp, true);
    return t;
}

Tabs MakeTabs(QWidget* window, const QString& pictureName, const QString& barName)
{
    Tabs t;
    t.picture = new QWidget(window);
    t.picture->setObjectName(pictureName);
    auto* layout = new QVBoxLayout(t.picture);
    layout->setContentsMargins(0, 0, 0, 0);
    t.bar = new QTabBar(t.picture);
    t.bar->setObjectName(barName);
    t.bar->addTab(QStringLiteral("Data table"));
    // Code tells the pages apart by this key and not by the caption, so the visible text can
    // change without breaking SelectedKey.
    t.bar->setTabData(0, QStringLiteral("Data"));
    t.bar->addTab(QStringLiteral("Graph"));
    t.bar->setTabData(1, QStringLiteral("Graph"));
    layout->addWidget(t.bar);
    return t;
}

QString SelectedKey(const QTabBar* bar)
{
    // With no tab selected the index is -1 and the key comes back empty.
    return bar->tabData(bar->currentIndex()).toString();
}

QToolButton* MakeToolboxTitle(UctlPanel* toolBox, const QString& titleName, const QString& closeName)
{
    auto* titleBar = new UctlPanel(toolBox);
    titleBar->setObjectName(titleName);
    titleBar->setStyle(1);
    // The width is taken once, here: size the toolbox before the call, as no layout stretches the
    // bar later.
    titleBar->setGeometry(0, 0, toolBox->width(), Twips::toPixelsY(300));
    auto* close = new QToolButton(titleBar);
    close->setObjectName(closeName);
    close->setAutoRaise(true);
    close->setText(QStringLiteral("x"));
    close->setGeometry(titleBar->width() - titleBar->height(), 0, titleBar->height(), titleBar->height());
    return close;
}

} // namespace ChartWindowParts
