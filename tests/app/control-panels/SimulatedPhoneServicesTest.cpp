// The command services end to end: the real connector on the in-process server, a
// simulated phone that obeys the commands, and the services' events as the phone's
// answers arrive.
#include "LinkTestSupport.h"

#include "Cls2G5ScannedBCCH.h"
#include "c2G5FRC.h"
#include "c2G5SCN.h"
#include "c2G5SP.h"
#include "cEvent.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Calls the services directly, lets time pass with runFor so that the phone's answers come in, and
// compares the lines the connected slots put into seen. ready() has to come first, because the
// services belong to the connected phone and are reached through it. A command can be compared
// right after the call, but a state or a signal needs the runFor in between. takeEvents yields
// AcknoledgeDefault after a refused command, so an empty list there means that the phone accepted
// what it was sent.
class PhoneServices : public linktest::LinkFixture {
protected:
    // Connects the phone and declares what it can do, every band included.
    linktest::TestPhone& ready()
    {
        linktest::TestPhone& phone = connectPhone();
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.bands = 0x1F;
        learnPhone(phone, declared);
        return phone;
    }

    // Goes through the phone the connector holds at that moment, so it needs ready() to have run.
    cAId2G5& aid() { return *connector->ConnectedZelo()->AId2G5(); }

    std::vector<std::string> seen;
    QObject scope;   // ends the connections before what they fill goes
};

TEST_F(PhoneServices, ABcchScanReportsTheNetworksCarriersUntilItIsStopped)
{
    linktest::TestPhone& phone = ready();
    c2G5SCN& scanning = *aid().Scanning();
    QObject::connect(&scanning, &c2G5SCN::StatusChange, &scope, [&](std::int32_t s) { seen.push_back("status " + std::to_string(s)); });
    QObject::connect(&scanning, &c2G5SCN::ParamChange, &scope, [&](std::int32_t s) { seen.push_back("param " + std::to_string(s)); });
    std::vector<std::int32_t> carriers;
    QObject::connect(&scanning, &c2G5SCN::BCCHChange, &scope, [&](const std::shared_ptr<Cls2G5ScannedBCCH>& r) {
        carriers.push_back(r->ARFCN());
        // A run of carriers collapses into one line, so the list does not depend on how many
        // arrive in the nine seconds. back() needs an entry before the first carrier; the param
        // and status lines provide it.
        if (seen.back() != "BCCH")
            seen.push_back("BCCH");
    });
    scanning.Start(c2G5SCN::BCCHScan, 0x02);
    // After the type and subtype, 01 starts, the next 01 counts the byte that follows and 02 is
    // the band mask; the stop below is 00 with a count of 00.
    EXPECT_THAT(phone.takeSent(), ElementsAre("50 02 01 01 02"));
    EXPECT_TRUE(scanning.ShowScanningWindow());
    runFor(9000);
    EXPECT_THAT(seen, ElementsAre("param 1", "status 1", "BCCH")) << "the scan runs until it is stopped";
    EXPECT_EQ(scanning.Mode(), c2G5SCN::BCCHScan);
    // Drops what the phone received meanwhile, so that the stop is compared alone.
    phone.takeSent();
    scanning.Stop_();
    EXPECT_THAT(phone.takeSent(), ElementsAre("50 02 00 00"));
    runFor(100);
    EXPECT_THAT(seen, ElementsAre("param 1", "status 1", "BCCH", "status 0"));
    EXPECT_EQ(scanning.ScanningParamBand, 0x02);
    EXPECT_EQ(scanning.Mode(), 0);
    EXPECT_FALSE(scanning.ShowScanningWindow());
    EXPECT_GE(carriers.size(), 6u);
    // The mask 0x02 is bit 1, GSM 900, whose channels are 0 to 124 and 975 upwards.
    for (const std::int32_t arfcn : carriers)
        EXPECT_TRUE(arfcn <= 124 || arfcn >= 975) << arfcn;
    EXPECT_THAT(takeEvents(), IsEmpty());

    // By set: the phone reports the ranges it scans, a PCS 1900 range with its 1024.
    cFreqSets set;
    set.FreqSet(1).Add({10, 60});
    set.FreqSet(3).Add({512, 520});
    scanning.StartBySet(c2G5SCN::RFScan, set);
    runFor(300);
    EXPECT_EQ(scanning.ScnType(), c2G5SCN::BySet);
    EXPECT_EQ(scanning.ScanningParamFreq.FreqSet(1).ToAscii(), QStringLiteral("10-60"));
    // 512 + 1024 = 1536 and 520 + 1024 = 1544. The addition keeps the range apart from DCS 1800,
    // which uses the same channel numbers.
    EXPECT_EQ(scanning.ScanningParamFreq.FreqSet(3).ToAscii(), QStringLiteral("1536-1544"));
    EXPECT_EQ(scanning.Mode(), c2G5SCN::RFScan);
    scanning.Stop_();
    runFor(100);
    EXPECT_EQ(scanning.Mode(), 0);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(PhoneServices, AttachAndAreaUpdatesProduceTheirStatesAndEvents)
{
    ready();
    c2G5SP& sp = *aid().ServicesAndProcedures();
    QObject::connect(&sp, &c2G5SP::AttachStateGSMChange, &scope, [&](std::int32_t s) { seen.push_back("GSM " + std::to_string(s)); });
    // Counted and kept out of seen: a state request asks for both services, so the two requests
    // below give two GPRS reports.
    int gprsReports = 0;
    QObject::connect(&sp, &c2G5SP::AttachStateGPRSChange, &scope, [&](std::int32_t) { ++gprsReports; });
    QObject::connect(&sp, &c2G5SP::NewEvent, &scope, [&](const std::shared_ptr<cEvent>& e) {
        seen.push_back(e->EventGroupToText().toStdString() + " / " + e->EventIDToText().toStdString());
    });
    sp.StartStopEventNotification(true);
    sp.Detach(2);
    runFor(100);
    sp.RequestAttachState();
    runFor(100);
    sp.LAURequest();   // refused while detached
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));
    sp.Attach(2);
    sp.LAURequest();
    runFor(100);
    sp.RequestAttachState();
    runFor(100);
    // Switched off before the routing area update, which therefore leaves no line in seen.
    sp.StartStopEventNotification(false);
    sp.RAURequest();
    runFor(100);
    // Detaching and attaching show as the events 0x03 and 0x02; the lines GSM 0 and GSM 1 come
    // from the two state requests. The refused update adds nothing.
    EXPECT_THAT(seen, ElementsAre("Group GSM / 0x03", "GSM 0", "Group GSM / 0x02", "Group GSM / location area update", "GSM 1"));
    EXPECT_EQ(sp.GSMAttachState(), 1);
    EXPECT_EQ(gprsReports, 2);
}

TEST_F(PhoneServices, ForcingsAndVoiceFollowThePhone)
{
    ready();
    c2G5FRC& forcing = *aid().Forcing();
    QObject::connect(&forcing, &c2G5FRC::StateChange, &scope,
                     [&](std::int32_t s, std::int32_t v) { seen.push_back(std::to_string(s) + "=" + std::to_string(v)); });
    QObject::connect(&forcing, &c2G5FRC::ConfigUpdated, &scope, [&](std::int32_t b) { seen.push_back("config " + std::to_string(b)); });
    forcing.SetState(c2G5FRC::CodingScheme, 1, 3);
    forcing.SetState(c2G5FRC::CellForcing, 1, 1536);
    cLmForcing& slot = *forcing.LMforcing().Forcing(2);
    slot.setPd(QStringLiteral("06"));
    slot.setMt(QStringLiteral("1C"));
    slot.setChannel(cLmForcing::SDCCH);
    slot.setData(QStringLiteral("AABB"));
    slot.setState(1);
    // A copy, because slot refers to the live object, which the phone's report may overwrite;
    // compared with itself it would prove nothing.
    const cLmForcing sent = slot;
    forcing.SendLayerMessageForcing();
    runFor(100);
    forcing.RequestConfiguration();
    runFor(100);
    // 133 = 1 + 4 + 128 has bits 0, 2 and 7 set, the numbers of the three forcings reported before
    // it.
    EXPECT_THAT(seen, ElementsAre("2=1", "0=1", "7=4", "config 133"));
    EXPECT_EQ(forcing.FRCCodingScheme(), 3);
    EXPECT_EQ(forcing.FRCCellForcingBCCH(), QStringLiteral("1536"));
    EXPECT_EQ(*forcing.LMforcing().Forcing(2), sent);
    EXPECT_EQ(forcing.NbActive(), 3);
    forcing.DeactivateAll();
    runFor(100);
    EXPECT_EQ(forcing.NbActive(), 0);
    EXPECT_EQ(forcing.LMforcing().Forcing(2)->State(), 0);
    forcing.SetState(c2G5FRC::CodingScheme, 1, 9);   // no such coding scheme: refused
    runFor(100);
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));

    c2G5SP& sp = *aid().ServicesAndProcedures();
    seen.clear();
    QObject::connect(&sp, &c2G5SP::RecordVoiceActivated, &scope, [&](std::int32_t m) { seen.push_back("record " + std::to_string(m)); });
    QObject::connect(&sp, &c2G5SP::RecordVoiceDeactivated, &scope, [&] { seen.push_back("record off"); });
    QObject::connect(&sp, &c2G5SP::PlayVoiceActivated, &scope,
                     [&](std::int32_t m, const QString& f) { seen.push_back("play " + std::to_string(m) + " " + f.toStdString()); });
    QObject::connect(&sp, &c2G5SP::PlayVoiceDeactivated, &scope, [&] { seen.push_back("play off"); });
    sp.RecordVoice(1, 2);
    runFor(100);
    sp.RecordVoice(0, 2);
    sp.PlayVoice(1, 2, QString());
    runFor(100);
    sp.RequestPlayVoiceStatus();
    runFor(100);
    sp.PlayVoice(0, 2, QString());
    runFor(100);
    // Given no name, the phone answers with one of its own. The status request asks for play and
    // record alike, hence the second play line and the second record off.
    EXPECT_THAT(seen, ElementsAre("record 2", "record off", "play 2 VOICE_001.amr", "play 2 VOICE_001.amr", "record off", "play off"));
    EXPECT_THAT(takeEvents(), IsEmpty());
}

} // namespace
