// The program as its main starts it, with no phone chosen in the environment: the built-in
// server's one simulated phone, connected through File > Connect, has trace storage and sets
// markers along its drive. The server runs on the real clock, so the test waits for the
// phone's answers, within a bound.
#include "ProgramStart.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "KeyedToolBar.h"
#include "ScriptedDialogs.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "phone/SimulatedPhone.h"
#include "server/InProcessServer.h"
#include "server/ServerSettings.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProgramStart, TheDefaultPhoneStoresSessionsAndSetsMarkers)
{
    int argc = 1;
    char name[] = "halvex4";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("HALVEX4_REGISTRY", folder.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    qputenv("HALVEX4_VORN_RECORD_DIR", folder.path().toLocal8Bit());
    qunsetenv("HALVEX4_VORN_PHONES");
    ScriptedDialogs dialogs;
    const ScopedDialogService scripted(dialogs);

    const Program program = StartProgram({});
    MDI& mdi = *program.mdi;
    ClsQuelmZeloConnector& connector = *program.connector;
    ASSERT_EQ(connector.count(), 1);
    EXPECT_FALSE(mdi.item(QStringLiteral("MnuFileStorage"))->isEnabled());

    mdi.MnuFileConnect_Click();
    ASSERT_TRUE(WaitUntil([&] { return mdi.item(QStringLiteral("MnuFileStorage"))->isEnabled(); }, 10000))
        << "the phone's capabilities offer no trace storage";
    EXPECT_TRUE(mdi.TbrXPMain()->ButtonEnabled(QStringLiteral("Storage")));
    const ClsMobile* phone = connector.ConnectedZelo();
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->AId2G5()->InfosAndSettings()->Capabilities().SoftwareFeature(4));   // "Full Trace storage"

    // Its live drive sets markers, so that a recording of it has some.
    const auto server = std::dynamic_pointer_cast<vorn::InProcessServer>(vorn::defaultServer());
    ASSERT_NE(server, nullptr);
    const vorn::SimulatedPhone* simulated = server->phone(connector.rawIMEI(1));
    ASSERT_NE(simulated, nullptr);
    EXPECT_GT(simulated->config().driveMarkerPeriodMs, 0);
    EXPECT_TRUE(dialogs.messageBoxes().empty());
}
