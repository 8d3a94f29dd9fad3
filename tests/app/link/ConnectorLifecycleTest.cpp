// The connector's life cycle against the connector server and simulated phones: creation,
// aliases, connection, disconnection, unplugging and the loss of the server.
#include "LinkTestSupport.h"

#include "AppError.h"
#include "FctStd.h"
#include "MdlRegistry.h"
#include "c2G5FRC.h"
#include "c2G5SCN.h"
#include "c2G5TRC.h"
#include "cDVBHTRC.h"

#include <gmock/gmock.h>

namespace connectorLifecycleTest {

using namespace linktest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Lifecycle : public LinkFixture {};

TEST_F(Lifecycle, CreationReadsTheAliasesAndThePluggedPhonesAndSavesTheAliases)
{
    const QString key = MdlRegistry::ProgramKey() + QStringLiteral("\\IMEI");
    // Written before the connector exists, because its creation reads the aliases. The value's
    // name is the raw IMEI and its data is the alias.
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key, imei(1), QStringLiteral("Car phone"), MdlRegistry::KindText);
    // Both phones are plugged before creation, so the connector has to find them in the server's
    // list rather than hear of them by an event.
    plugPhone(1);
    plugPhone(2);
    ClsQuelmZeloConnector& c = makeConnector();

    ASSERT_EQ(c.count(), 2);
    // rawIMEI takes either a position, counted from 1, or an IMEI.
    EXPECT_EQ(c.rawIMEI(1), imei(1));
    EXPECT_EQ(c.rawIMEI(imei(2)), imei(2));
    EXPECT_EQ(c.IMEI(2), FctStd::FormatIMEI(imei(2)));
    EXPECT_EQ(c.Label(imei(1)), QStringLiteral("Car phone"));
    // A phone without an alias is labelled with its formatted IMEI.
    EXPECT_EQ(c.Label(imei(2)), FctStd::FormatIMEI(imei(2)));
    EXPECT_THROW(c.rawIMEI(3), AppError);
    EXPECT_EQ(c.State(), 0);
    EXPECT_EQ(c.StartFrameNumber(), -1);
    EXPECT_TRUE(c.ReplayEnabled());
    EXPECT_EQ(c.ConnectedZelo(), nullptr);

    c.setLabel(imei(2), QStringLiteral("Bike"));
    c.setLabel(imei(1), QStringLiteral("Van"));
    c.SaveAliasList();
    // Once the first connector is gone, the second can know the labels only from what
    // SaveAliasList stored.
    connector.reset();
    Restart();
    ClsQuelmZeloConnector& again = makeConnector();
    EXPECT_EQ(again.Label(imei(1)), QStringLiteral("Van"));
    EXPECT_EQ(again.Label(imei(2)), QStringLiteral("Bike"));
}

TEST_F(Lifecycle, AConnectionOpensTheFurtherApplicationsRecordsAndAsksOnlyForTheCapabilities)
{
    struct Case {
        QStringList arguments;
        std::vector<std::int32_t> furtherIds;
    };
    // /AID4 adds application 4 to the further ones, and the ports still open in ascending order.
    for (const Case& k : {Case{{}, {2, 3, 5}}, Case{{QStringLiteral("/AID4")}, {2, 3, 4, 5}}}) {
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        // The old connector goes before the server it works with is replaced. A new server for
        // each case also drops the phone plugged by the case before.
        connector.reset();
        server = std::make_shared<vorn::InProcessServer>(clock, TempPath(QStringLiteral("records")));
        TestPhone& phone = plugPhone(1);
        ClsQuelmZeloConnector& c = makeConnector(k.arguments);
        c.setLabel(imei(1), QStringLiteral("Van"));
        std::vector<std::int32_t> opened;
        // Declared after `opened`, so it is destroyed first and ends the connection before the
        // vector goes. The connector outlives this pass of the loop.
        QObject caseContext;
        QObject::connect(&c.MyVorn(), &vorn::VornClient::Connected, &caseContext,
                         [&](std::int32_t aid, const vorn::PortParam&) { opened.push_back(aid); });

        c.Connect(2, imei(1), 1);
        settle();

        // Several ports open, but only the one of application 2 is announced as a connection.
        EXPECT_THAT(takeEvents(), ElementsAre("Recording 0", "Connected " + imei(1).toStdString() + " 2"));
        EXPECT_THAT(phone.takeSent(), ElementsAre("41 04"));
        EXPECT_EQ(opened, k.furtherIds) << "the port of application 2, then the further applications";
        EXPECT_EQ(c.State(), 1);
        ASSERT_NE(c.ConnectedZelo(), nullptr);
        EXPECT_FALSE(c.ConnectedZelo()->Virtual());
        EXPECT_NE(c.ConnectedZelo()->portHandle(2), -1);
        EXPECT_EQ(infos().Alias(), QStringLiteral("Van"));
        EXPECT_FALSE(c.DumpFileName().isEmpty());
        EXPECT_EQ(c.DumpFileName(), c.RecordingFile());
        // The capabilities request was logged with the server's checksum.
        ASSERT_EQ(c.logger().count(), 1);
        // The log holds the whole frame: four bytes stand before the 41 04 that the phone
        // received, and two follow it.
        EXPECT_EQ(hex(c.logger().Item(1)->bytes()), "02 02 00 02 41 04 45 03");
    }
}

TEST_F(Lifecycle, ConnectIsIgnoredWhileConnectedAndOpensTheFirstFreePhoneWithoutIMEI)
{
    plugPhone(1);
    TestPhone& second = plugPhone(2);
    ClsQuelmZeloConnector& c = makeConnector();
    c.Connect(2);
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("Recording 0", "Connected " + imei(1).toStdString() + " 2"));
    // Kept to show afterwards that the port is still the same one and was not closed and reopened.
    const std::int32_t port = c.ConnectedZelo()->portHandle(2);

    // The second phone is plugged and free, so only the existing connection can be the reason why
    // this call does nothing.
    c.Connect(2, imei(2), 1);
    settle();
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(second.takeSent(), IsEmpty());
    EXPECT_EQ(c.ConnectedZelo()->portHandle(2), port);
}

TEST_F(Lifecycle, OnlyAPortOfApplicationTwoMakesAConnection)
{
    plugPhone(1);
    ClsQuelmZeloConnector& c = makeConnector();
    // The phone is there and only the application id differs from a normal connection, so the id
    // alone decides that no connection results.
    c.Connect(3, imei(1), 1);
    settle();
    EXPECT_EQ(c.State(), 0);
    EXPECT_EQ(c.ConnectedZelo(), nullptr);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(Lifecycle, AFailedOpenOnALiveServerChangesNothing)
{
    ClsQuelmZeloConnector& c = makeConnector();
    c.Connect(2, imei(7), 1);   // no such phone
    settle();
    EXPECT_EQ(c.State(), 0);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

// Disconnect: the scan stopped, the traces switched off unless the phone restores them
// itself, the port closed; the server's end resets the services.
TEST_F(Lifecycle, DisconnectStopsTheScanSwitchesTheTracesOffAndClosesThePort)
{
    // `restore` is the flag the phone reports for its traces, and `sent` lists the payloads it
    // must receive at the disconnection, in order.
    struct Case {
        const char* name;
        std::uint8_t restore;
        bool dvbh;
        std::vector<std::string> sent;
    };
    // The first byte's high digit is the type and the second byte the subtype. 50 01 stops the
    // scan; 00, 20, 10, 70 and 90 with subtype 1F clear the configurations of trace types 0, 2, 1,
    // 7 and 9. The DVB-H phone gets one more 70 frame ahead of these.
    const std::vector<Case> cases = {
        {"traces off", 0, false, {"50 01 00 00", "00 1F 00 00 00 00", "20 1F 00 00 00 00", "10 1F 00 00 00 00", "70 1F 00 00 00 00", "90 1F 00 00 00 00"}},
        {"restored by the phone", 1, false, {"50 01 00 00"}},
        {"DVB-H phone", 0, true, {"50 01 00 00", "70 1F 00 00 00 00", "00 1F 00 00 00 00", "20 1F 00 00 00 00", "10 1F 00 00 00 00", "70 1F 00 00 00 00", "90 1F 00 00 00 00"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        connector.reset();
        server = std::make_shared<vorn::InProcessServer>(clock, TempPath(QStringLiteral("records")));
        // Set before the phone is connected, so that its later answer on the restore modes carries
        // this case's flag.
        restoreFlags = k.restore;
        TestPhone& phone = connectPhone();
        ClsQuelmZeloConnector& c = *connector;
        ClsMobileCapabilities::Declared declared = phoneDeclares(k.dvbh);
        // Type 3 is forcing. It is declared like the traces, but no 30 1F frame is expected for
        // it: at the end it shows only as the event "forcing 0".
        for (const int type : {0, 1, 2, 3, 7, 9})
            declared.supportedSubtypes[type] |= 1;
        learnPhone(phone, declared);
        // Only this case has DVB-H capabilities to lose, hence the additional reset event expected
        // below.
        if (k.dvbh)
            c.ConnectedZelo()->AIdDVBH()->InfosAndSettings()->Declare({0, 0, 0, 0, 0, 0, 0, 1}, 0);
        // The connector must know the flag before it disconnects, since the flag decides whether
        // the configurations are cleared. The scan started next is what gives the 50 01 frame a
        // reason.
        ZeloprotService::SendRequest(2, 4, 5);                        // restore modes
        ZeloprotService::SendCommand(2, 5, 1, 0, {1, 1, 0x1F});        // an RF scan of every band
        runFor(50);
        // Without a running scan and a learnt flag, the frames expected below would prove nothing.
        ASSERT_EQ(c.ConnectedZelo()->AId2G5()->Scanning()->Mode(), 1);
        ASSERT_EQ(infos().TraceRestoreMode(), k.restore);
        // Drops the traffic and events of the preparation, so that what follows comes from the
        // disconnection alone.
        phone.takeSent();
        takeEvents();
        frameCounts.clear();

        std::vector<std::string> resets;
        // Declared after `resets`, so the connections end before the vector they fill is
        // destroyed.
        QObject caseContext;
        QObject::connect(c.ConnectedZelo()->AId2G5()->Trace(), &c2G5TRC::ConfigChange, &caseContext,
                         [&](std::int32_t t, std::int32_t b) { resets.push_back("trace " + std::to_string(t) + "=" + std::to_string(b)); });
        QObject::connect(c.ConnectedZelo()->AId2G5()->Forcing(), &c2G5FRC::ConfigUpdated, &caseContext,
                         [&](std::int32_t b) { resets.push_back("forcing " + std::to_string(b)); });
        QObject::connect(c.ConnectedZelo()->AIdDVBH()->Trace(), &cDVBHTRC::ConfigChange, &caseContext,
                         [&](std::int32_t t, std::int32_t b) { resets.push_back("dvbh trace " + std::to_string(t) + "=" + std::to_string(b)); });
        QObject::connect(c.ConnectedZelo()->AIdDVBH()->InfosAndSettings(), &cDVBHIS::CapabilitiesChange, &caseContext,
                         [&] { resets.push_back("dvbh capabilities"); });
        QObject::connect(&infos(), &c2G5IS::CapabilitiesChange, &caseContext, [&] { resets.push_back("capabilities"); });

        c.Disconnect(imei(1), 2);
        // Read before settle(): the closing commands have to go out within the call itself, while
        // the port is still open.
        EXPECT_EQ(phone.takeSent(), k.sent);
        settle();

        EXPECT_THAT(takeEvents(), ElementsAre("Disconnected " + imei(1).toStdString() + " 2"));
        // The traces reset in the order in which their commands are sent, then forcing, then the
        // DVB-H trace, which is reset for a phone without DVB-H too. The 2G5 capabilities come
        // last.
        std::vector<std::string> expected = {"trace 0=0", "trace 2=0", "trace 1=0", "trace 7=0", "trace 9=0", "forcing 0", "dvbh trace 7=0"};
        if (k.dvbh)
            expected.push_back("dvbh capabilities");
        expected.push_back("capabilities");
        EXPECT_EQ(resets, expected);
        EXPECT_EQ(c.State(), 0);
        // The object of the phone stays after a disconnection and only its port goes back to -1,
        // whereas before a first connection ConnectedZelo() is null.
        EXPECT_EQ(c.ConnectedZelo()->portHandle(2), -1);
        EXPECT_EQ(c.StartFrameNumber(), -1);
        EXPECT_EQ(c.NbFrame(), 0);
        EXPECT_THAT(frameCounts, IsEmpty()) << "the count returns to 0 without an event";
        EXPECT_FALSE(infos().Capabilities().Known());
        EXPECT_EQ(c.CommandList().count(), 0) << "the deactivations sent at the end are not left pending";
    }
}

TEST_F(Lifecycle, DisconnectOfAnotherPhoneDoesNothingAndOfAClosedPortWarns)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    ClsQuelmZeloConnector& c = *connector;
    // Leaves a command waiting for its acknowledgement, so there is a running time-out that a
    // disconnection acting on the wrong phone would stop.
    ZeloprotService::SendConfigBitmap(2, 2, 1);
    phone.takeSent();

    c.Disconnect(imei(2), 2);
    settle();
    EXPECT_TRUE(timeoutTimer.enabled()) << "the connection's pending command keeps its time-out";
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_TRUE(dialogs.messageBoxes().empty());
    EXPECT_EQ(c.State(), 1);

    // The right phone, but a port id that is not open: the user gets a warning and the connection
    // on port 2 stays.
    c.Disconnect(imei(1), 4);
    settle();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].prompt,
              QStringLiteral("Halvex 4 is not connected to IMEI : ") + FctStd::FormatIMEI(imei(1)) + QStringLiteral(" on port ID : 4!"));
    // The style can carry other bits besides the icon, so only the icon part is compared.
    EXPECT_EQ(dialogs.messageBoxes()[0].style & MsgBoxStyle::IconMask, MsgBoxStyle::Exclamation);
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    EXPECT_EQ(c.State(), 1);
}

TEST_F(Lifecycle, AnUnpluggedPhoneIsAnnouncedOncePerConnection)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    plugPhone(2);
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ZeloPlugged " + imei(2).toStdString()));
    EXPECT_EQ(connector->count(), 2);

    // Phone 2 is plugged but not connected, so its event is the plain ZeloUnplugged.
    server->unplug(imei(2));
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ZeloUnplugged " + imei(2).toStdString()));

    // The server tells it twice: MobileUnplugged, then the port's end with cause 2.
    server->unplug(imei(1));
    settle();
    // One event for the two messages, and the one for the connected phone instead of
    // ZeloUnplugged.
    EXPECT_THAT(takeEvents(), ElementsAre("ConnectedZeloUnplugged " + imei(1).toStdString()));
    EXPECT_EQ(connector->State(), 0);
    EXPECT_EQ(connector->count(), 0);

    // A new connection is announced again.
    TestPhone& again = connectPhone(3);
    learnPhone(again, phoneDeclares());
    // The mark that kept the second message quiet must not last beyond its connection, or this
    // phone would go without an event.
    server->unplug(imei(3));
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ConnectedZeloUnplugged " + imei(3).toStdString()));
}

TEST_F(Lifecycle, ThePhoneUnpluggedWhileAFileIsReplayedIsAnyOtherPhone)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    // The phone is disconnected but stays plugged, so it can still be unplugged once the file has
    // taken over the connection.
    connector->Disconnect(imei(1), 2);
    settle();
    openTrace(writeTrace(QStringLiteral("t.zf2"), {{0, frame(2, 2, 0, 3, {0, 0, 0, 1, 2})}}));
    takeEvents();
    server->unplug(imei(1));
    settle();
    // Having been connected earlier does not count: the connection now belongs to the file, and it
    // stays up.
    EXPECT_THAT(takeEvents(), ElementsAre("ZeloUnplugged " + imei(1).toStdString()));
    EXPECT_EQ(connector->State(), 1);
}

TEST_F(Lifecycle, TheLossOfTheServerIsAnnounced)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    ClsQuelmZeloConnector& c = *connector;
    EXPECT_EQ(c.GetVornVersion(), QStringLiteral("1"));

    server->raiseSystemError(vorn::ErrorReplayUnavailable, QStringLiteral("no replay"));
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("SystemError 9"));
    // This error is passed on with its number and also turns the replay off.
    EXPECT_FALSE(c.ReplayEnabled());

    // The announcement alone leaves the connection up. Disconnected comes only with the real close
    // below.
    server->raiseServerEvent(vorn::EventServerClosing, 0, 0, QStringLiteral("closing"));
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ServerClosed"));

    // A pending command must not outlive the server.
    ZeloprotService::SendConfigBitmap(2, 2, 1);
    ASSERT_EQ(c.CommandList().count(), 1);
    server->close();
    EXPECT_EQ(c.GetVornVersion(), QString());
    // Taken before settle(), so both events must already have been raised by the close or by the
    // version query that came back empty.
    EXPECT_THAT(takeEvents(), ElementsAre("Disconnected " + imei(1).toStdString() + " 2", "ServerClosed"));
    EXPECT_EQ(c.ConnectedZelo()->portHandle(2), -1);
    EXPECT_EQ(c.CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ServerClosed")) << "the server's own closing event";
}

TEST_F(Lifecycle, ServerClosingAsASystemErrorResetsThePhoneInformation)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    // This one error code is turned into ServerClosed, and no SystemError event comes with it.
    server->raiseSystemError(vorn::ErrorServerClosing, QStringLiteral("closing"));
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ServerClosed"));
    EXPECT_FALSE(infos().Capabilities().Known());
}

TEST_F(Lifecycle, ServerMarkersAreAnnounced)
{
    TestPhone& phone = connectPhone();
    phone.engine().inform(2, 6, 2, Bytes{0, 6, 0, 1, 0x65, 0, 0, 0});
    settle();
    const auto seen = takeEvents();
    // Counted rather than compared as a list, since other events may stand beside it.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "MarkerListUpdated"), 1);
}

TEST_F(Lifecycle, AnIMEIListAddsTheIMEIsItHolds)
{
    ClsQuelmZeloConnector& c = makeConnector();
    // The list arrives as one character code per element, with | between the entries.
    std::vector<std::int32_t> chars;
    for (const QChar ch : QStringLiteral("123|") + imei(5) + QStringLiteral("|short"))
        chars.push_back(ch.unicode());
    // Puts a zero code inside the first entry, between 1 and 23. The entry must still read 123, so
    // zeros are skipped and do not end the text.
    chars.insert(chars.begin() + 1, 0);
    c.DecodeIMEIList(chars, static_cast<std::int32_t>(chars.size()));
    // 123 is taken although it is shorter than a full IMEI, while the last entry, "short", is left
    // out.
    EXPECT_EQ(c.NewEnum(), (QStringList{QStringLiteral("123"), imei(5)}));
    c.CLear();
    EXPECT_EQ(c.count(), 0);
}

} // namespace

} // namespace connectorLifecycleTest
