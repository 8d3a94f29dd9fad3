// The side toolbox in the main window: panels opened and closed through the main window's
// operations and the headers' buttons, the widgets placed after the stacking model, the
// registered panel contents under each header, and the width kept in the registry.
#include "MainWindowFixture.h"

#include "FakeWindows.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "UctlSplitter.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

class Toolbox : public MainWindowFixture {
protected:
    // The widgets stand where the model puts them, in twips rounded to pixels.
    void expectPlacedAfterModel(MDI& mdi)
    {
        for (int i = 0; i < ToolboxLayout::Panels; ++i) {
            const ToolboxLayout::Panel& p = mdi.Toolbox().panel(i);
            EXPECT_EQ(!mdi.Pnl(i)->isHidden(), p.visible) << i;
            EXPECT_EQ(!mdi.UctlSplitterToolbox(i)->isHidden(), p.visible) << i;
            if (!p.visible)
                continue;
            EXPECT_EQ(mdi.Pnl(i)->y(), Twips::toPixelsY(p.top)) << i;
            EXPECT_EQ(mdi.Pnl(i)->height(), Twips::toPixelsY(p.height)) << i;
            EXPECT_EQ(mdi.UctlSplitterToolbox(i)->y(), Twips::toPixelsY(p.splitterTop)) << i;
            EXPECT_EQ(mdi.UctlSplitterToolbox(i)->isEnabled(), p.splitterEnabled) << i;
            EXPECT_EQ(mdi.UctlSplitterToolbox(i)->Min(), Twips::toTwipsY(Twips::toPixelsY(p.splitterMin))) << i;
        }
    }
};

TEST_F(Toolbox, PanelsOpenAndCloseWithTheirMenuItemsButtonsAndTheToolboxWidthKept)
{
    setting(QStringLiteral("ToolboxWidth"), 3000, QStringLiteral("MDI"));
    MDI& mdi = start();
    QWidget* toolbox = mdi.control(QStringLiteral("PicToolbox"));
    EXPECT_TRUE(toolbox->isHidden());

    mdi.ShowTraceConfiguration();
    EXPECT_FALSE(toolbox->isHidden());
    EXPECT_EQ(toolbox->width(), Twips::toPixelsX(3000));
    EXPECT_TRUE(mdi.item(QStringLiteral("MnuTraceConfiguration"))->isChecked());
    EXPECT_TRUE(mdi.TbrXPMain()->ButtonChecked(QStringLiteral("Trace")));
    EXPECT_EQ(mdi.Toolbox().Height(), Twips::toTwipsY(toolbox->height()));
    expectPlacedAfterModel(mdi);

    mdi.ShowForcingConfiguration();
    mdi.ShowScanningManager();
    EXPECT_EQ(mdi.Toolbox().VisibleCount(), 3);
    EXPECT_TRUE(mdi.TbrXPMain()->ButtonChecked(QStringLiteral("Forcing")));
    EXPECT_TRUE(mdi.item(QStringLiteral("MnuScanningGeneral"))->isChecked());
    expectPlacedAfterModel(mdi);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(mdi.RestoreButton(i)->isEnabled()) << i;

    // The scanning panel's restore button: the two others go down to their headers.
    mdi.RestoreButton(2)->click();
    EXPECT_EQ(mdi.Toolbox().panel(0).height, ToolboxLayout::MinHeight);
    EXPECT_EQ(mdi.Toolbox().panel(1).height, ToolboxLayout::MinHeight);
    EXPECT_FALSE(mdi.RestoreButton(2)->isEnabled());
    EXPECT_TRUE(mdi.RestoreButton(0)->isEnabled());
    expectPlacedAfterModel(mdi);

    // A splitter dropped by the user, then the window made taller: the model decides.
    mdi.UctlSplitterToolbox(1)->NewTop(1500);
    expectPlacedAfterModel(mdi);
    mdi.resize(mdi.width(), mdi.height() + 120);
    settle();
    EXPECT_EQ(mdi.Toolbox().Height(), Twips::toTwipsY(toolbox->height()));
    const ToolboxLayout::Panel& last = mdi.Toolbox().panel(2);
    EXPECT_EQ(last.top + last.height, mdi.Toolbox().Height());
    expectPlacedAfterModel(mdi);

    // A new width by the vertical splitter, kept when the last panel closes.
    static_cast<UctlSplitter*>(mdi.control(QStringLiteral("UctlSplitterVertical")))->NewLeft(2610);
    EXPECT_EQ(toolbox->width(), Twips::toPixelsX(2610));
    mdi.CloseButton(1)->click();
    EXPECT_FALSE(mdi.item(QStringLiteral("MnuForcingGeneral"))->isChecked());
    EXPECT_FALSE(mdi.TbrXPMain()->ButtonChecked(QStringLiteral("Forcing")));
    mdi.HideTraceConfiguration();
    EXPECT_FALSE(toolbox->isHidden());
    EXPECT_EQ(stored(QStringLiteral("ToolboxWidth"), QStringLiteral("MDI")), QStringLiteral("3000"));
    mdi.CloseButton(2)->click();
    EXPECT_TRUE(toolbox->isHidden());
    EXPECT_EQ(mdi.Toolbox().VisibleCount(), 0);
    EXPECT_EQ(stored(QStringLiteral("ToolboxWidth"), QStringLiteral("MDI")), QStringLiteral("2610"));
    EXPECT_FALSE(mdi.item(QStringLiteral("MnuScanningGeneral"))->isChecked());

    mdi.ShowForcingConfiguration();   // opened again at the kept width
    EXPECT_EQ(toolbox->width(), Twips::toPixelsX(2610));
    EXPECT_FALSE(mdi.UctlSplitterToolbox(1)->isEnabled());   // a single panel cannot be dragged
}

TEST_F(Toolbox, RegisteredPanelContentsFillTheirPanelUnderTheHeader)
{
    windows.Register(WindowFactories::TracePanel, WindowKind::Panel, [](WindowHost& host) { return new FakeWindow(host); });
    MDI& mdi = start();
    EXPECT_EQ(mdi.PanelContents(1), nullptr);   // nothing registered for the forcing panel
    QWidget* contents = mdi.PanelContents(0);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->parentWidget(), mdi.Pnl(0));
    mdi.ShowTraceConfiguration();
    mdi.ShowForcingConfiguration();
    EXPECT_EQ(Twips::top(contents), ToolboxLayout::MinHeight);
    EXPECT_EQ(contents->width(), mdi.Pnl(0)->width());
    EXPECT_EQ(contents->y() + contents->height(), mdi.Pnl(0)->height());
    // The header's buttons stay at its right edge.
    QToolButton* close = mdi.CloseButton(0);
    EXPECT_EQ(Twips::left(close), Twips::width(close->parentWidget()) - 30 - 210);
}

} // namespace
