// The way out to the phone: the capability filter, the senders' bytes, the refusals, and
// the command time-out with its probe and warning.
#include "LinkTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace connectorSendTest {

using namespace linktest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Send : public LinkFixture {
protected:
    // Sends one frame and tells whether it left: reached the phone and the log.
    bool leaves(TestPhone& phone, std::int32_t aid, std::int32_t type, std::int32_t subtype, bool forced = false)
    {
        const std::int32_t logged = connector->logger().count();
        if (forced)
            ZeloprotService::SendForced(aid, type, subtype, 1);
        else
            ZeloprotService::SendRequest(aid, type, subtype);
        const bool sent = !phone.takeSent().empty();
        EXPECT_EQ(sent, connector->logger().count() == logged + 1) << "a frame is logged exactly when it is sent";
        return sent;
    }
};

TEST_F(Send, UntilTheCapabilitiesAreKnownOnlyTheirRequestLeaves)
{
    TestPhone& phone = connectPhone();
    EXPECT_FALSE(leaves(phone, 2, 4, 0));
    EXPECT_FALSE(leaves(phone, 2, 4, 31));
    EXPECT_TRUE(leaves(phone, 2, 4, 4));
    EXPECT_TRUE(leaves(phone, 3, 4, 4));
    EXPECT_TRUE(leaves(phone, 2, 4, 0, true)) << "a forced frame skips the capability test";
}

TEST_F(Send, TheFilterPassesWhatThePhoneDeclared)
{
    TestPhone& phone = connectPhone();
    ClsMobileCapabilities::Declared declared;
    declared.supportedSubtypes[2] = 0x05;                    // layer-state subtypes 0 and 2
    declared.supportedSubtypes[4] = 0x01;                    // product name only
    declared.supportedSubtypes[10] = static_cast<std::int32_t>(0x80000000u);   // subtype 31 alone
    declare(declared);
    connector->ConnectedZelo()->AIdDVBH()->InfosAndSettings()->Declare({0, 0, 0, 0, 0, 0, 0, 1}, 0);

    struct Case {
        std::int32_t aid, type, subtype;
        bool forced;
        bool leaves;
    };
    const Case cases[] = {
        {2, 2, 0, false, true},
        {2, 2, 2, false, true},
        {2, 2, 1, false, false},     // undeclared subtype
        {2, 2, 1, true, true},       // ... forced
        {2, 2, 31, false, true},     // configuration of a declared type
        {2, 3, 31, false, false},    // ... of an undeclared one
        {2, 4, 0, false, true},
        {2, 4, 4, false, true},      // the capabilities request always
        {2, 10, 31, false, true},    // a bitmap with only bit 31 set is not 0
        {2, 10, 30, false, false},
        {2, 11, 0, false, false},    // no capabilities for types above 10
        {3, 7, 0, false, true},
        {3, 7, 31, false, true},
        {3, 7, 1, false, false},
        {3, 8, 0, false, false},
        {5, 4, 4, false, false},     // no other application
        {5, 4, 4, true, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(leaves(phone, k.aid, k.type, k.subtype, k.forced), k.leaves)
            << k.aid << "/" << k.type << "/" << k.subtype << (k.forced ? " forced" : "");
}

TEST_F(Send, AConfigurationBitmapGoesOutBigEndianWithTheServersChecksum)
{
    TestPhone& phone = connectPhone();
    ClsMobileCapabilities::Declared declared;
    declared.supportedSubtypes[1] = 1;
    declare(declared);

    ZeloprotService::SendConfigBitmap(2, 1, 5);
    ZeloprotService::SendConfigBitmap(2, 1, -1);
    ASSERT_EQ(phone.received.size(), 2u);
    EXPECT_EQ(hex(phone.received[0]), "02 02 00 06 10 1F 00 00 00 05 " + hex({vorn::zelo::checksum(phone.received[0])}) + " 03");
    EXPECT_EQ(body(phone.received[1]), "10 1F FF FF FF FF");
    // The logged frames are the ones sent, checksum included; the commands wait, newest first.
    ClsQuelmZeloConnector& c = *connector;
    ASSERT_EQ(c.logger().count(), 3);
    EXPECT_EQ(c.logger().Item(2)->bytes(), phone.received[0]);
    EXPECT_EQ(c.logger().Item(3)->bytes(), phone.received[1]);
    ASSERT_EQ(c.CommandList().count(), 2);
    EXPECT_EQ(c.CommandList().Item(1), c.logger().Item(3));
    EXPECT_TRUE(timeoutTimer.enabled());
}

TEST_F(Send, NothingLeavesWhileThePortIsClosedOrOnATraceFile)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    connector->Disconnect(imei(1), 2);
    settle();
    phone.takeSent();
    const std::int32_t logged = connector->logger().count();
    ZeloprotService::SendForced(2, 4, 0, 1);
    ZeloprotService::SendConfigBitmap(2, 2, 1);

    openTrace(writeTrace(QStringLiteral("t.zf2"), {{0, frame(2, 2, 0, 3, {0, 0, 0, 1, 2})}}));
    ASSERT_EQ(connector->State(), 1);
    ZeloprotService::SendForced(2, 4, 0, 1);
    ZeloprotService::SendCommand(2, 2, 31, 0, {0, 0, 0, 1});
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    EXPECT_EQ(connector->logger().count(), logged);
    EXPECT_EQ(connector->CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());
}

// No acknowledgement: at 1500 ms the oldest command is given up and the product name asked
// for; at 3000 ms the warning, and the timer stops.
TEST_F(Send, AnUnansweredCommandTimesOutWithAProbeThenAWarning)
{
    TestPhone& phone = connectPhone(1, 1000000);   // a phone that never answers in time
    declare(phoneDeclares());
    ZeloprotService::SendConfigBitmap(2, 2, 1);
    ZeloprotService::SendCommand(2, 4, 1, 0);
    ClsQuelmZeloConnector& c = *connector;
    phone.takeSent();

    runFor(1499);
    EXPECT_EQ(c.CommandList().count(), 2);
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    runFor(1);
    ASSERT_EQ(c.CommandList().count(), 1);
    EXPECT_EQ(c.CommandList().Item(1)->lType(), 4) << "the oldest command (type 2) was given up";
    EXPECT_THAT(phone.takeSent(), ElementsAre("41 00"));
    EXPECT_THAT(takeEvents(), IsEmpty());

    runFor(1499);
    EXPECT_THAT(takeEvents(), IsEmpty());
    runFor(1);
    EXPECT_THAT(takeEvents(), ElementsAre("Warning No mobile response !"));
    EXPECT_FALSE(timeoutTimer.enabled());
    runFor(4000);
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(phone.takeSent(), IsEmpty());
}

// Each acknowledgement restarts a full period while commands remain.
TEST_F(Send, AnAcknowledgementRestartsTheTimeOutWhileCommandsRemain)
{
    TestPhone& phone = connectPhone(1, 1000);
    declare(phoneDeclares());
    ZeloprotService::SendConfigBitmap(2, 2, 1);   // acknowledged at 1000 ms
    runFor(600);
    ZeloprotService::SendConfigBitmap(2, 2, 0);   // acknowledged at 1600 ms
    runFor(399);
    EXPECT_EQ(connector->CommandList().count(), 2);
    runFor(1);
    EXPECT_EQ(connector->CommandList().count(), 1);
    runFor(600);
    EXPECT_EQ(connector->CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());
    runFor(3000);
    EXPECT_THAT(takeEvents(), IsEmpty());
    const std::vector<std::string> sent = phone.takeSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "41 00"), 1)
        << "no command timed out: the only product-name request is the one the capabilities led to";
}

// Commands still pending when a connection ends are forgotten with it: the next connection
// starts without a stale time-out.
TEST_F(Send, ANewConnectionNeverInheritsAStaleTimeOut)
{
    connectPhone(1, 1000000);
    declare(phoneDeclares());
    ZeloprotService::SendConfigBitmap(2, 2, 1);
    runFor(1500);   // the probe is out; the warning would follow
    ASSERT_TRUE(timeoutTimer.enabled());
    server->unplug(imei(1));
    settle();
    EXPECT_EQ(connector->CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());

    TestPhone& next = connectPhone(2);
    learnPhone(next, phoneDeclares());
    ZeloprotService::SendConfigBitmap(2, 2, 1);   // answered at once
    runFor(5000);
    EXPECT_THAT(takeEvents(), IsEmpty());
    for (const std::string& sent : next.takeSent())
        EXPECT_NE(sent, "41 00");
}

} // namespace

} // namespace connectorSendTest
