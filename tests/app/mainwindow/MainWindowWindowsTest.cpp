// The windows the main window opens through the window factories: placing them by kind,
// one instance per name, the program's unload told from the user's close.
#include "MainWindowFixture.h"

#include "ClsPreferedFileList.h"
#include "FakeWindows.h"
#include "RegisterStorageWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <gmock/gmock.h>

using namespace mainwindowtest;
using ::testing::ElementsAre;

namespace {

class Windows : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        FakeWindow::closes.clear();
    }
};

TEST_F(Windows, RegisteredWindowsArePlacedByKindAndLoadedOncePerName)
{
    registerFakes(windows, {"FrmLM"}, WindowKind::MdiChild);
    registerFakes(windows, {"FrmMIS"}, WindowKind::Dialog);
    MDI& mdi = start();

    QWidget* lm = mdi.ShowForm(QStringLiteral("FrmLM"));
    ASSERT_NE(lm, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(lm->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mdiArea(), mdi.mdiArea());
    EXPECT_TRUE(lm->isVisible());
    EXPECT_EQ(mdi.ShowForm(QStringLiteral("FrmLM")), lm);   // shown again, not made again
    EXPECT_EQ(&static_cast<FakeWindow*>(lm)->host(), static_cast<WindowHost*>(&mdi));

    QWidget* mis = mdi.ShowForm(QStringLiteral("FrmMIS"));
    ASSERT_NE(mis, nullptr);
    EXPECT_TRUE(mis->isWindow());
    EXPECT_EQ(mis->parentWidget(), &mdi);   // owned by the main window
    EXPECT_TRUE(mis->isVisible());

    EXPECT_EQ(mdi.ShowForm(QStringLiteral("FrmQoSGSM")), nullptr);   // not registered
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmQoSGSM")));

    // The program's unload, then a user's close, each told apart by the window.
    mdi.UnloadForm(QStringLiteral("FrmLM"));
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmLM")));
    mdi.UnloadForm(QStringLiteral("FrmLM"));   // not loaded: nothing
    mis->close();
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmMIS")));
    EXPECT_THAT(FakeWindow::closes, ElementsAre(UnloadMode::FormCode, UnloadMode::FormControlMenu));
}

} // namespace

namespace {

TEST_F(Windows, TheStorageWindowGetsTheDialogFolderAndAddsToTheRecentFiles)
{
    start();
    StorageWindowLinks& links = StorageWindowLinks::global();
    EXPECT_EQ(links.initialFolder, window->AppOptions()->DefaultTraceFilePath());
    EXPECT_FALSE(links.initialFolder.isEmpty());
    ASSERT_TRUE(links.addRecentFile);
    links.addRecentFile(QStringLiteral("/traces/Session_001/Traces.zf2"));
    ASSERT_GE(window->PreferedFileList()->count(), 1);
    EXPECT_EQ(window->PreferedFileList()->Item(1), QStringLiteral("/traces/Session_001/Traces.zf2"));
    window.reset();
    EXPECT_FALSE(StorageWindowLinks::global().addRecentFile) << "no link outlives the main window";
}

} // namespace
