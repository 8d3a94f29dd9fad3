// The two windows in the program's main window: the Tools menu opens them, the message log
// shows its headings whole, and a refused command opens the message log with automatic
// scrolling off.
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "FrmMessageComposer.h"
#include "FrmMessageLog.h"
#include "RegisterFrameLogWindows.h"
#include "TextFit.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QMdiSubWindow>

#include <gmock/gmock.h>

namespace {

using mainwindowtest::MainWindowFixture;

class FrameLogMainWindow : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterFrameLogWindows(windows);
    }
};

TEST_F(FrameLogMainWindow, ARefusedCommandOpensTheLogWithScrollingOffOnItsNack)
{
    linktest::TestPhone& phone = plugPhone();
    MDI& mdi = start();
    connectLive();
    EXPECT_FALSE(FormRegistry::global().IsFormLoaded(QStringLiteral("FrmMessageLog")));
    phone.engine().setResultCode(2, 0, 31, 0x30A);
    ZeloprotService::SendConfigBitmap(2, 0, 0);
    runFor(100);
    auto* log = qobject_cast<FrmMessageLog*>(FormRegistry::global().find(QStringLiteral("FrmMessageLog")));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(log->parentWidget()), nullptr);
    EXPECT_FALSE(log->Scroll());
    EXPECT_EQ(log->RowIcon(0), QStringLiteral("Nack"));
    EXPECT_EQ(log->GrdMess()->item(0, 5)->text(), QStringLiteral("Command rejected : record in progress"));
    (void)mdi;
}

TEST_F(FrameLogMainWindow, TheToolsMenuOpensTheComposerOnceAPhoneIsConnected)
{
    plugPhone();
    MDI& mdi = start();
    EXPECT_FALSE(enabled("mnuToolsComposer"));
    connectLive();
    ASSERT_TRUE(enabled("mnuToolsComposer"));
    mdi.item(QStringLiteral("mnuToolsComposer"))->trigger();
    auto* composer = qobject_cast<FrmMessageComposer*>(FormRegistry::global().find(QStringLiteral("FrmMessageComposer")));
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(composer->isModal());
    EXPECT_EQ(composer->CboAID()->count(), 2);
    mdi.item(QStringLiteral("mnuToolsMessageLog"))->trigger();
    EXPECT_NE(qobject_cast<FrmMessageLog*>(FormRegistry::global().find(QStringLiteral("FrmMessageLog"))), nullptr);
}

// The grid's columns are sized for a narrower font and its last column runs far past the
// view: the columns grow to their headings rather than the headings shrinking.
TEST_F(FrameLogMainWindow, TheLogShowsItsHeadingsWholeInTheFontOfItsGrid)
{
    plugPhone();
    MDI& mdi = start();
    connectLive();
    mdi.item(QStringLiteral("mnuToolsMessageLog"))->trigger();
    settle();
    auto* log = qobject_cast<FrmMessageLog*>(FormRegistry::global().find(QStringLiteral("FrmMessageLog")));
    ASSERT_NE(log, nullptr);
    const QHeaderView* header = log->GrdMess()->horizontalHeader();
    EXPECT_EQ(header->font().pointSizeF(), log->GrdMess()->font().pointSizeF());
    EXPECT_THAT(TextFit::Misfits(log), ::testing::IsEmpty());
}

} // namespace
