// The phone information and capabilities through the real connector, on the connector
// server substitute with simulated phones: what a new phone is asked, what the program then
// knows of it, and how the send filter follows what the phone declared.
#include "LinkTestSupport.h"

#include "FctStd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace phoneInformationEndToEndTest {

using namespace linktest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// What a new phone receives after its capabilities request, when it declares every
// information subtype, every trace type and the forcing type.
const std::vector<std::string> kEverythingAsked = {
    "41 00", "41 01", "41 02", "41 03", "41 07", "41 05", "41 08", "41 09",
    "41 0A 01", "41 0A 02", "41 0A 03", "41 0A 04", "41 0C 00 00", "41 0B", "41 0D",
    "01 1F", "11 1F", "21 1F", "71 1F", "91 1F", "31 1F"};

// The two helpers differ in where the phone comes from: connectConfigured builds one from the
// caller's settings, connectDefault takes the fixture's own. Both plug the phone before the
// connector is made and run the clock until the start-up exchange is over, so a test begins with
// the requests already received. takeSent() has to empty them before a later command can be
// checked alone.
class PhoneInformationLink : public LinkFixture {
protected:
    // Plugs phone 1 with `config`'s capabilities and settings, connects it and lets every
    // answer in.
    // `connected` runs once the port is open, before the capabilities reply.
    TestPhone& connectConfigured(vorn::PhoneConfig config, const std::function<void(TestPhone&)>& connected = {})
    {
        // These three fields overwrite whatever the caller put in them. The IMEI has to be that of
        // phone 1, because Connect below asks for imei(1).
        config.imei = imei(1);
        config.clockAtPlugSeconds = 1700000001;
        config.firstFrameNumber = 1000;
        auto phone = std::make_shared<TestPhone>(clock, std::move(config), tables);
        server->plug(phone);
        makeConnector();
        connector->Connect(2, imei(1), 1);
        settle();
        // The callback has to come before runFor: the capabilities reply arrives while the clock
        // runs, and a handler attached later would miss its CapabilitiesChange.
        if (connected)
            connected(*phone);
        runFor(200);
        return *phone;
    }

    TestPhone& connectDefault()
    {
        TestPhone& phone = plugPhone();
        makeConnector();
        connector->Connect(2, imei(1), 1);
        runFor(200);
        return phone;
    }
};

} // namespace

TEST_F(PhoneInformationLink, ANewPhoneIsAskedForEverythingOnceItsCapabilitiesAreKnown)
{
    struct Case {
        const char* name;
        std::uint8_t technologies;
        std::uint32_t informationSubtypes;   // declared of type 4
        std::vector<std::string> asked;      // after the capabilities request
    };
    // The comparison below is ordered, so the repeated requests belong at the very end, after the
    // "1F" requests: 21 + 4 = 25 bodies.
    std::vector<std::string> twice = kEverythingAsked;
    twice.insert(twice.end(), {"41 0A 01", "41 0A 02", "41 0A 03", "41 0A 04"});
    std::vector<std::string> withoutExtended;
    // rfind with position 0 can match only at the start of the body, so this is a prefix test. It
    // drops the four "41 0A" requests and keeps the other 17.
    for (const std::string& body : kEverythingAsked) {
        if (body.rfind("41 0A", 0) != 0)
            withoutExtended.push_back(body);
    }
    // 0x3FFF sets bits 0 to 13, one for each information subtype. Clearing bit 10 gives 0x3BFF and
    // takes away subtype 0x0A, the second byte of the "41 0A" requests.
    const Case cases[] = {
        {"GPRS phone with extended settings: those are asked twice", 0x03, 0x3FFF, twice},
        {"phone without GPRS: once", 0x00, 0x3FFF, kEverythingAsked},
        {"phone without extended settings: the filter keeps them back", 0x03, 0x3FFF & ~(1u << 10), withoutExtended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connector of the previous case goes before its server is replaced; connectConfigured
        // then makes a new one for the new server, so no request of one case is counted in the
        // next.
        connector.reset();
        server = std::make_shared<vorn::InProcessServer>(clock, TempPath(QStringLiteral("records")));
        vorn::PhoneConfig config;
        config.technologies = c.technologies;
        // Each pair is a frame type and its bitmap of subtypes. A bitmap of 1 declares subtype 0
        // alone, yet it is enough for the type's "1F" request, since subtype 31 passes for a type
        // with any bit set.
        config.declaredSubtypes = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, c.informationSubtypes}, {7, 1}, {9, 1}};
        std::size_t receivedAtCapabilities = 0;
        // The context object of the connection below. It is declared after the counter that the
        // handler writes to, so it is destroyed first and disconnects the handler while the
        // counter still exists.
        QObject scope;
        TestPhone& phone = connectConfigured(config, [&](TestPhone& p) {
            QObject::connect(&infos(), &c2G5IS::CapabilitiesChange, &scope,
                             [&receivedAtCapabilities, phone = &p] { receivedAtCapabilities = phone->received.size(); });
        });
        EXPECT_EQ(receivedAtCapabilities, 1u) << "the handlers of CapabilitiesChange run before the first request";
        // In the first byte the high half is the type and the low half, 1, marks a request: "41
        // 04" is type 4, subtype 4, the capabilities request.
        std::vector<std::string> expected = {"41 04"};
        expected.insert(expected.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(phone.takeSent(), expected);
    }
}

TEST_F(PhoneInformationLink, TheDefaultPhoneIsKnownByItsAnswers)
{
    TestPhone& phone = connectDefault();
    const vorn::PhoneConfig& config = phone.engine().config();
    c2G5IS& i = infos();
    EXPECT_EQ(i.ProductName(), config.productName);
    EXPECT_EQ(i.rawIMEI(), imei(1));
    EXPECT_EQ(i.IMEI(), FctStd::FormatIMEI(imei(1)));
    EXPECT_EQ(i.SoftwareVersion(), config.softwareVersion);
    EXPECT_EQ(i.ProtocolVersion(), "4.08.00");
    // The comparison is strict: the phone's own version, 4.08.00, does not count as later than
    // itself.
    EXPECT_TRUE(i.LaterProtocolVersion("4.07.00"));
    EXPECT_FALSE(i.LaterProtocolVersion("4.08.00"));
    EXPECT_EQ(i.IMSI(), config.imsi);
    EXPECT_TRUE(i.UpToDate());
    EXPECT_EQ(i.MultislotClass(0), config.settings.gprsMultislotClass);
    EXPECT_EQ(i.MultislotClass(1), config.settings.edgeMultislotClass);
    EXPECT_EQ(i.Release(), QString::number(config.settings.release));
    for (int id = 0; id < c2G5IS::ExtendedSettingCount; ++id)
        EXPECT_EQ(i.GPRSExtendedSetting(id), config.settings.gprsExtended[static_cast<std::size_t>(id)]) << id;
    EXPECT_EQ(i.AudioPathMode(), config.settings.audioPath);
    EXPECT_EQ(i.USBChargingMode(), config.settings.usbCharging);

    const ClsMobileCapabilities& caps = i.Capabilities();
    EXPECT_TRUE(caps.GPRS());
    EXPECT_TRUE(caps.EDGE());
    EXPECT_FALSE(caps.WiFi());
    EXPECT_FALSE(caps.DVBH());
    // These are the highest classes the phone declares in its capabilities, while MultislotClass()
    // above gives the classes now set. The two come from different fields of the configuration.
    EXPECT_EQ(caps.MultislotClassGPRS(), QString::number(config.gprsMultislotClass));
    EXPECT_EQ(caps.MultislotClassEDGE(), QString::number(config.edgeMultislotClass));
    for (int band = 0; band <= 4; ++band)
        EXPECT_TRUE(caps.IsBandSupported(band)) << band;
    EXPECT_TRUE(caps.Trace2G5Authorized());
    // The bitmaps are held as signed numbers, so they are cast before they are compared with the
    // unsigned tables. The type is printed through int because a uint8_t would be shown as a
    // character.
    for (std::uint8_t type = 0; type < ClsMobileCapabilities::TypeCount; ++type)
        EXPECT_EQ(static_cast<std::uint32_t>(caps.SupportedSubtype(type)), tables.supportedSubtypes(2, type, config.technologies)) << int(type);
    // The mask removes each bit that one of the two tables lists. A bit left over would be a
    // subtype the phone declared and the program does not know.
    for (const int type : {0, 1, 2, 7, 9})
        EXPECT_EQ(static_cast<std::uint32_t>(caps.SupportedSubtype(type)) & ~(tables.traceSubtypes(2, type) | tables.supportedSubtypes(2, type)), 0u)
            << "only trace subtypes the program knows, type " << type;
    const std::uint32_t information = tables.supportedSubtypes(2, 4);
    // The shift binds tighter than the &, so this reads bit number subtype of the bitmap.
    for (const int subtype : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13})
        EXPECT_TRUE(information >> subtype & 1) << "the phone answers type 4, subtype " << subtype;
    EXPECT_THAT(takeEvents(), ::testing::Not(::testing::Contains("AcknoledgeDefault"))) << "every request was answered";

    // The send filter passes exactly the declared subtypes of application 2 and the
    // capabilities request.
    phone.takeSent();
    std::vector<std::string> expected;
    // All 512 pairs of type and subtype are sent, in the order in which the expected list is
    // built. The type is compared with TypeCount first because the store throws for a type outside
    // its table. Subtype 31 is kept away from IsSubtypeSupported, which throws for it, and passes
    // when the type has any subtype declared.
    for (int type = 0; type < 16; ++type) {
        for (int subtype = 0; subtype < 32; ++subtype) {
            ZeloprotService::SendRequest(2, type, subtype);
            const bool declared = type < ClsMobileCapabilities::TypeCount
                && (subtype == 31 ? caps.SupportedSubtype(type) != 0 : subtype < 31 && caps.IsSubtypeSupported(type, subtype));
            // The first byte is rebuilt as the request carries it: type 7 with subtype 31 gives 7
            // << 4 | 1 = 0x71 and 0x1F, so "71 1F".
            if (declared || (type == 4 && subtype == 4))
                expected.push_back(hex({static_cast<std::uint8_t>(type << 4 | 1), static_cast<std::uint8_t>(subtype)}));
        }
    }
    EXPECT_EQ(phone.takeSent(), expected);
}

TEST_F(PhoneInformationLink, SettingCommandsChangeThePhoneAndComeBackAsItsAnswer)
{
    TestPhone& phone = connectDefault();
    c2G5IS& i = infos();
    phone.takeSent();
    takeEvents();
    int classReports = 0;
    QObject scope;
    QObject::connect(&i, &c2G5IS::MultislotClassEDGEUpdated, &scope, [&] { ++classReports; });
    struct Case {
        const char* name;
        std::function<void()> command;
        std::function<bool()> changed;
    };
    // The two multislot setters only store the classes to send, and ChangeMultislotClass sends
    // both. MultislotClass() would therefore show the new values at once, so this case looks at
    // the phone's own settings and at the report instead.
    const Case cases[] = {
        {"multislot classes", [&] { i.setMultislotClassGPRS(8); i.setMultislotClassEDGE(12); i.ChangeMultislotClass(); },
         [&] { return classReports == 1 && phone.engine().settings().gprsMultislotClass == 8 && phone.engine().settings().edgeMultislotClass == 12; }},
        {"release", [&] { i.SetRelease(5); }, [&] { return i.Release() == "1"; }},
        {"restore states", [&] { i.ChangeConfigRestoreState(1, 1); }, [&] { return i.TraceRestoreMode() == 1 && i.ForcingRestoreMode() == 1; }},
        {"extended setting", [&] { i.SetGPRSExtendedSetting(2, 1); }, [&] { return i.GPRSExtendedSetting(2) == 1; }},
        {"audio path", [&] { i.SetAudioPath(3); }, [&] { return i.AudioPathMode() == 3; }},
        {"USB charging", [&] { i.SetUSBchargingMode(0); }, [&] { return i.USBChargingMode() == 0; }},
    };
    // The first check has to come before runFor, since the answer arrives only once the clock
    // runs. An empty command list afterwards shows that the command no longer waits for its
    // acknowledgement.
    for (const Case& c : cases) {
        c.command();
        EXPECT_FALSE(c.changed()) << c.name << ": nothing changes before the phone answers";
        runFor(50);
        EXPECT_TRUE(c.changed()) << c.name;
        EXPECT_EQ(connector->CommandList().count(), 0) << c.name << ": acknowledged";
    }
    EXPECT_EQ(i.MultislotClass(0), 8);
    EXPECT_EQ(i.MultislotClass(1), 12);
    EXPECT_THAT(takeEvents(), IsEmpty());

    // Refused by the phone: an unknown setting id, a class above the declared one.
    i.SetGPRSExtendedSetting(7, 1);
    i.setMultislotClassGPRS(20);
    i.ChangeMultislotClass();
    runFor(50);
    // One event for each refused command: the extended setting and the pair of multislot classes,
    // which travel together.
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault", "AcknoledgeDefault"));
    EXPECT_EQ(phone.engine().settings().gprsMultislotClass, 8);
    EXPECT_EQ(i.MultislotClass(0), 20) << "the class to send stays until the phone reports one";
}

TEST_F(PhoneInformationLink, AMalformedCapabilitiesAnswerLeavesTheFilterShut)
{
    // The phone names frame type 12, which has no bitmap: the reply is refused as a whole.
    vorn::PhoneConfig config;
    config.declaredSubtypes = {{12, 1}};
    TestPhone& phone = connectConfigured(config);
    EXPECT_THAT(phone.takeSent(), ElementsAre("41 04"));
    EXPECT_FALSE(infos().Capabilities().Known());
    EXPECT_EQ(infos().Capabilities().SupportedSubtype(4), 0);
    // "41 00" and "01 1F" are among the first requests to a phone whose capabilities were read.
    // With nothing declared, both are held back.
    ZeloprotService::SendRequest(2, 4, 0);
    ZeloprotService::SendRequest(2, 0, 31);
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    EXPECT_EQ(connector->State(), 1) << "the connection goes on";
}

} // namespace phoneInformationEndToEndTest
