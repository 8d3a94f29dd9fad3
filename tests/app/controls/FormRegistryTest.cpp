/*
 * Tests a registry that makes windows by name on first use and forgets them once they are
 * unloaded, closed or deleted. The fixture registers three names that all make a probe window, and
 * the probe logs the reason for each close in a list the tests compare with what they did. A
 * closed window leaves the registry at once, but its object lives on until the deferred deletes
 * are run, so tests that check for deletion run them by hand.
 */
#include "ControlTestSupport.h"
#include "FormRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A window that notes why it was closed and can refuse.
class ProbeForm final : public QWidget {
public:
    // Static, so the log outlives the windows that wrote it. The fixture empties it because all
    // tests share it.
    static inline std::vector<UnloadMode> closes;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Noted before the answer is given, so a refused close is logged too.
        closes.push_back(FormRegistry::unloadMode(this));
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

class FormRegistryTest : public ::testing::Test {
protected:
    FormRegistryTest()
    {
        ProbeForm::closes.clear();
        for (const char* name : {"FrmLM", "FrmQoSGSM", "FrmSnr"})
            registry.registerForm(name, [] { return new ProbeForm; });
    }
    ~FormRegistryTest() override
    {
        // Removes what a test left loaded while the registry still exists: members are destroyed
        // only after this body has run.
        for (const QString& name : registry.loadedNames())
            delete registry.find(name);
    }
    // Deferred deletes wait for an event loop, and these tests run none, so the posted events are
    // delivered here.
    static void deleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    FormRegistry registry;
};

TEST_F(FormRegistryTest, OneInstancePerNameMadeOnFirstUseAndNamedExactly)
{
    EXPECT_FALSE(registry.IsFormLoaded("FrmLM"));
    QWidget* lm = registry.load("FrmLM");
    ASSERT_NE(lm, nullptr);
    EXPECT_FALSE(lm->isVisible());          // loaded, not shown
    EXPECT_EQ(lm->objectName(), "FrmLM");
    EXPECT_EQ(registry.load("FrmLM"), lm);
    EXPECT_EQ(registry.show("FrmLM"), lm);
    EXPECT_TRUE(lm->isVisible());
    EXPECT_TRUE(registry.IsFormLoaded("FrmLM"));
    EXPECT_FALSE(registry.IsFormLoaded("frmLM"));
    EXPECT_FALSE(registry.IsFormLoaded("FrmLM "));
    EXPECT_EQ(registry.load("FrmUnknown"), nullptr);
    registry.show("FrmSnr");
    registry.load("FrmQoSGSM");
    // Names come in the order of loading, not of registration: FrmSnr was registered last but
    // loaded second.
    EXPECT_EQ(registry.loadedNames(), QStringList({"FrmLM", "FrmSnr", "FrmQoSGSM"}));
}

TEST_F(FormRegistryTest, ProgramUnloadAndUserCloseAreToldApart)
{
    // A QPointer turns null when its object is deleted, which lets the test tell "unloaded" from
    // "deleted".
    QPointer<QWidget> lm = registry.show("FrmLM");
    QPointer<QWidget> snr = registry.show("FrmSnr");
    EXPECT_TRUE(registry.unload("FrmLM"));
    EXPECT_FALSE(registry.IsFormLoaded("FrmLM"));   // at once, before Qt deletes it
    EXPECT_TRUE(snr->close());                      // the user's close
    EXPECT_FALSE(registry.IsFormLoaded("FrmSnr"));
    EXPECT_EQ(ProbeForm::closes, (std::vector<UnloadMode>{UnloadMode::FormCode, UnloadMode::FormControlMenu}));
    deleteLater();
    EXPECT_TRUE(lm.isNull());
    EXPECT_TRUE(snr.isNull());
    // A later use makes a new window; an unload of a window not loaded does nothing.
    EXPECT_NE(registry.load("FrmLM"), nullptr);
    EXPECT_FALSE(registry.unload("FrmSnr"));
    EXPECT_EQ(ProbeForm::closes.size(), 2u);
}

TEST_F(FormRegistryTest, AWindowThatRefusesToCloseStaysLoaded)
{
    auto* lm = static_cast<ProbeForm*>(registry.show("FrmLM"));
    lm->refuse = true;
    EXPECT_FALSE(registry.unload("FrmLM", UnloadMode::MDIForm));
    EXPECT_FALSE(lm->close());
    EXPECT_TRUE(registry.IsFormLoaded("FrmLM"));
    // The given reason reaches the window even though it refuses, and it does not stick: the plain
    // close after it reads as the user's.
    EXPECT_EQ(ProbeForm::closes, (std::vector<UnloadMode>{UnloadMode::MDIForm, UnloadMode::FormControlMenu}));
    lm->refuse = false;
    EXPECT_TRUE(registry.unload(lm));
    EXPECT_FALSE(registry.IsFormLoaded("FrmLM"));
}

TEST_F(FormRegistryTest, DeletedAndAdoptedWindows)
{
    delete registry.load("FrmQoSGSM");
    EXPECT_FALSE(registry.IsFormLoaded("FrmQoSGSM"));

    ProbeForm mdi;
    registry.adopt("MDI", &mdi);
    EXPECT_EQ(registry.find("MDI"), &mdi);
    EXPECT_EQ(mdi.objectName(), "MDI");
    EXPECT_TRUE(registry.unload("MDI"));
    EXPECT_FALSE(registry.IsFormLoaded("MDI"));
    deleteLater();   // an adopted window is not deleted on close: `mdi` is still ours
    EXPECT_EQ(ProbeForm::closes, std::vector<UnloadMode>{UnloadMode::FormCode});
}

TEST_F(FormRegistryTest, WindowsInMdiSubWindowsUnloadWithTheirSubWindow)
{
    QMdiArea area;
    area.show();
    QWidget* lm = registry.load("FrmLM");
    // The area wraps the window in a sub-window. Unloading has to close that as well, or an empty
    // frame would stay in the area.
    QPointer<QMdiSubWindow> sub = area.addSubWindow(lm);
    registry.show("FrmLM");
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(registry.unload("FrmLM"));
    EXPECT_FALSE(sub->isVisible());
    EXPECT_EQ(ProbeForm::closes, std::vector<UnloadMode>{UnloadMode::FormCode});

    // The user closing the sub-window closes the window inside as a user's close.
    QWidget* snr = registry.load("FrmSnr");
    QMdiSubWindow* sub2 = area.addSubWindow(snr);
    sub2->show();
    EXPECT_TRUE(sub2->close());
    EXPECT_FALSE(registry.IsFormLoaded("FrmSnr"));
    EXPECT_EQ(ProbeForm::closes.back(), UnloadMode::FormControlMenu);
    deleteLater();
}

} // namespace
