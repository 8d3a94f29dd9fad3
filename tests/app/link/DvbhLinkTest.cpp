// The DVB-H services of the connected phone against the simulated DVB-H phone through the
// real connector: the DVB-H capabilities open the send filter for exactly the subtypes the
// phone declares, and the settings, the TV, the services and the coverage trace follow the
// phone's answers.
#include "LinkTestSupport.h"

#include "ClsLog.h"
#include "cDVBHSP.h"
#include "cDVBHTRC.h"

#include <gmock/gmock.h>

namespace dvbhLinkTest {

using namespace linktest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class DvbhLink : public LinkFixture {
protected:
    // Connects default phone n of the DVB-H kind (or the plain kind) and records the DVB-H
    // services' events.
    TestPhone& connectDvbhPhone(int n = 2, bool dvbh = true)
    {
        vorn::PhoneConfig config = dvbh ? vorn::PhoneConfig::dvbhPhone(n) : vorn::PhoneConfig();
        config.imei = imei(n);
        config.clockAtPlugSeconds = 1700000000;
        config.firstFrameNumber = 5000;
        auto phone = std::make_shared<TestPhone>(clock, config, tables);
        server->plug(phone);
        makeConnector();
        connector->Connect(2, imei(n), 1);
        // The application-2 capabilities and the requests they start are answered first.
        runFor(500);
        phone->takeSent();
        takeEvents();
        listenDvbh();
        return *phone;
    }

    void listenDvbh()
    {
        QObject* const ctx = &context;
        const auto text = [this](const std::string& s) { events.push_back(s); };
        const auto number = [text](const char* name) {
            return [text, name](std::int32_t n) { text(std::string(name) + " " + std::to_string(n)); };
        };
        QObject::connect(is(), &cDVBHIS::AVPathChange, ctx, number("AVPathChange"));
        QObject::connect(is(), &cDVBHIS::MuteChange, ctx, [text](bool m) { text(m ? "MuteChange true" : "MuteChange false"); });
        QObject::connect(is(), &cDVBHIS::VolumeChange, ctx, number("VolumeChange"));
        QObject::connect(is(), &cDVBHIS::CapabilitiesChange, ctx, [text] { text("CapabilitiesChange"); });
        QObject::connect(sp(), &cDVBHSP::TVStateChange, ctx, number("TVStateChange"));
        QObject::connect(sp(), &cDVBHSP::NumberOfServiceUpdated, ctx, number("NumberOfServiceUpdated"));
        QObject::connect(sp(), &cDVBHSP::ServiceDetailsUpdated, ctx, [this, text](const std::shared_ptr<cDVBHService>& s) {
            services.push_back(s);
            text("ServiceDetailsUpdated " + s->Number().toStdString());
        });
        QObject::connect(sp(), &cDVBHSP::ServiceStop, ctx, [text] { text("ServiceStop"); });
        QObject::connect(sp(), &cDVBHSP::ServicePlay, ctx, number("ServicePlay"));
        QObject::connect(sp(), &cDVBHSP::ServiceBuffering, ctx, number("ServiceBuffering"));
        QObject::connect(trc(), &cDVBHTRC::ConfigChange, ctx, [text](std::int32_t type, std::int32_t bitmap) {
            text("ConfigChange " + std::to_string(type) + " " + std::to_string(bitmap));
        });
        QObject::connect(trc(), &cDVBHTRC::RLCoverageReportChange, ctx,
                         [this, text](const std::shared_ptr<cDVBHRLCoverageReport>& r) {
                             reports.push_back(r);
                             text("RLCoverageReportChange");
                         });
    }

    // Sends one request and tells whether it reached the phone.
    bool leaves(TestPhone& phone, std::int32_t type, std::int32_t subtype)
    {
        ZeloprotService::SendRequest(3, type, subtype);
        return !dvbhSent(phone).empty();
    }

    // The bodies of the application-3 frames the phone received since the last call.
    static std::vector<std::string> dvbhSent(TestPhone& phone)
    {
        std::vector<std::string> out;
        for (const Bytes& frame : phone.received) {
            if (frame.size() > 1 && frame[1] == 3)
                out.push_back(body(frame));
        }
        phone.received.clear();
        return out;
    }

    cDVBHIS* is() const { return connector->ConnectedZelo()->AIdDVBH()->InfosAndSettings(); }
    cDVBHSP* sp() const { return connector->ConnectedZelo()->AIdDVBH()->ServicesAndProcedures(); }
    cDVBHTRC* trc() const { return connector->ConnectedZelo()->AIdDVBH()->Trace(); }

    std::vector<std::shared_ptr<cDVBHService>> services;
    std::vector<std::shared_ptr<cDVBHRLCoverageReport>> reports;
};

} // namespace

TEST_F(DvbhLink, TheCapabilitiesOpenTheFilterForExactlyTheDeclaredSubtypes)
{
    TestPhone& phone = connectDvbhPhone();
    // Until the DVB-H capabilities are in, only their request leaves.
    EXPECT_FALSE(leaves(phone, 8, 0));
    EXPECT_FALSE(leaves(phone, 7, 31));
    is()->RequestCapaBilities();
    EXPECT_THAT(dvbhSent(phone), ElementsAre("41 04"));
    runFor(50);
    EXPECT_THAT(takeEvents(), ElementsAre("CapabilitiesChange"));

    // What the phone answers: settings 0, 1 and capabilities 4; the coverage trace (its
    // subtypes 0 and 1 counted as 0 alone); services 0 to 3.
    const std::map<int, std::uint32_t> declared{{4, 0x13}, {7, 0x01}, {8, 0x0F}};
    for (int type = 0; type < cDVBHIS::TypeCount; ++type) {
        const auto it = declared.find(type);
        const std::uint32_t bitmap = it == declared.end() ? 0 : it->second;
        EXPECT_EQ(static_cast<std::uint32_t>(is()->SupportedSubtype(type)), bitmap) << type;
        for (int subtype = 0; subtype <= 31; ++subtype) {
            const bool open = subtype == 31 ? bitmap != 0 : (bitmap >> subtype & 1) != 0;
            EXPECT_EQ(leaves(phone, type, subtype), open || (type == 4 && subtype == 4)) << type << "/" << subtype;
        }
    }
    EXPECT_TRUE(is()->TraceSupported());
    EXPECT_TRUE(is()->SoftwareFeature(0));
    runFor(100);

    // The disconnection forgets them: the filter closes again.
    connector->Disconnect(imei(2), 2);
    runFor(100);
    EXPECT_EQ(is()->SupportedSubtype(8), 0);
    EXPECT_EQ(is()->SupportedSubtype(7), 0);
}

TEST_F(DvbhLink, TheApplicationObjectsCapabilitiesRequestSendsNothing)
{
    TestPhone& phone = connectDvbhPhone();
    connector->ConnectedZelo()->AIdDVBH()->RequestCapaBilities();
    runFor(50);
    EXPECT_THAT(dvbhSent(phone), IsEmpty());
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_EQ(is()->SupportedSubtype(4), 0);
}

TEST_F(DvbhLink, APhoneWithoutDvbhRefusesTheCapabilitiesRequest)
{
    TestPhone& phone = connectDvbhPhone(1, false);
    is()->RequestCapaBilities();
    EXPECT_THAT(dvbhSent(phone), ElementsAre("41 04"));
    runFor(50);
    // The failed reply ("AId not supported") reaches no DVB-H service.
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));
    EXPECT_FALSE(is()->TraceSupported());
    EXPECT_FALSE(leaves(phone, 8, 0));
}

TEST_F(DvbhLink, SettingsTvAndServicesFollowThePhonesAnswers)
{
    TestPhone& phone = connectDvbhPhone();
    is()->RequestCapaBilities();
    runFor(50);
    dvbhSent(phone);
    takeEvents();

    is()->SetVolume(100);
    is()->SetVolume(101);   // sends nothing
    is()->SetMuteMode(1);
    is()->SetAVPath(1);
    is()->RequestVolume();
    is()->RequestAVPathMode();
    EXPECT_THAT(dvbhSent(phone), ElementsAre("40 01 01 01 64", "40 01 00 01 01", "40 00 01 01", "41 01 01 00", "41 00"));
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("VolumeChange 100", "MuteChange true", "AVPathChange 1", "VolumeChange 100",
                                          "AVPathChange 1"));

    sp()->RequestTVState();
    sp()->StartStopTV(1);
    sp()->RequestNumberOfService();
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("TVStateChange 0", "TVStateChange 1", "NumberOfServiceUpdated 4"));
    for (int index = 0; index < 4; ++index)
        sp()->RequestServiceDetails(index);
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("ServiceDetailsUpdated 1", "ServiceDetailsUpdated 2", "ServiceDetailsUpdated 5",
                                          "ServiceDetailsUpdated 9"));
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services[0]->ServiceName(), "News 24");
    EXPECT_EQ(services[0]->ToAirProperty(), "Free ,Clear");
    EXPECT_EQ(services[2]->sType(), "Radio");
    EXPECT_EQ(services[3]->Index(), 3);
    EXPECT_EQ(services[3]->ToAirProperty(), "");

    // A service buffers, then plays; stopping it, or the TV, stops it.
    sp()->PlayService(1, 2);
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("ServiceBuffering 2"));
    runFor(1500);
    EXPECT_THAT(takeEvents(), ElementsAre("ServicePlay 2"));
    sp()->PlayService(0, 2);
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("ServiceStop"));
    sp()->PlayService(1, 0);
    sp()->StartStopTV(0);
    runFor(2000);
    EXPECT_THAT(takeEvents(), ElementsAre("ServiceBuffering 0", "ServiceStop", "TVStateChange 0"));
    // A service asked for while the TV is off is refused: no event but the refusal.
    sp()->PlayService(1, 0);
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));
}

TEST_F(DvbhLink, TheCoverageTraceFollowsTheBitmapThePhoneReports)
{
    TestPhone& phone = connectDvbhPhone();
    is()->RequestCapaBilities();
    runFor(50);
    connector->ConnectedZelo()->setTSformat(1);
    sp()->StartStopTV(1);
    trc()->ChangeConfig(7, 0, true);
    dvbhSent(phone);
    runFor(50);
    takeEvents();
    EXPECT_EQ(trc()->Config(7), 1);
    // Already in force: Activate sends nothing.
    trc()->Activate(7, 1);
    EXPECT_THAT(dvbhSent(phone), IsEmpty());

    runFor(2000);
    const std::vector<std::string> events = takeEvents();
    EXPECT_THAT(events, ElementsAre("RLCoverageReportChange", "RLCoverageReportChange"));
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_NE(report->Frequency(), "***");
        EXPECT_TRUE(report->TimeStamp().contains(QLatin1Char('\''))) << report->TimeStamp().toStdString();
        EXPECT_NE(report->GuardInterval(), "***");
        EXPECT_EQ(report->Hierarchicalmode(), "Non hierarchical");
        EXPECT_EQ(report->CodeRateLP(), "***");
    }

    trc()->ChangeConfig(7, 0, false);
    EXPECT_THAT(dvbhSent(phone), ElementsAre("70 1F 00 00 00 00"));
    runFor(2000);
    EXPECT_THAT(takeEvents(), ElementsAre("ConfigChange 7 0"));

    // The disconnection resets the trace and the capabilities.
    trc()->ChangeConfig(7, 0, true);
    runFor(50);
    takeEvents();
    connector->Disconnect(imei(2), 2);
    runFor(100);
    const std::vector<std::string> end = takeEvents();
    EXPECT_NE(std::find(end.begin(), end.end(), "ConfigChange 7 0"), end.end());
    EXPECT_EQ(trc()->Config(7), 0);
}

} // namespace dvbhLinkTest
