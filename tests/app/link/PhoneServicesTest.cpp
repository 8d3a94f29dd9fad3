// The phone object's services, as far as the connector and its dispatch use them, fed with
// byte-exact frames; what they send is caught where the connector would take it.
#include "ClsMedias.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ZeloprotService.h"
#include "c2G5FRC.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHTRC.h"

#include "AppError.h"
#include "Cls2G5SCNRFResult.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace phoneServicesTest {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A received frame: 0x02, aid, length, type/category, subtype, content, checksum, 0x03.
ClsFrame received(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& content)
{
    // The length counts the type/category and subtype bytes besides the content: five content
    // bytes give 7. Its high byte stays 0, so the content may have at most 253 bytes. Type 6 with
    // category 3 becomes 0x63. In these tests category 2 is a reply, 3 a trace and 4 an
    // information; frames sent by the program carry 0 for a command and 1 for a request.
    Bytes bytes{0x02, aid, 0, static_cast<std::uint8_t>(content.size() + 2), static_cast<std::uint8_t>(type << 4 | category), subtype};
    bytes.insert(bytes.end(), content.begin(), content.end());
    bytes.insert(bytes.end(), {0, 0x03});
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// The fixture is itself the sink in the connector's place, so a service's frame lands in sent_
// during the call that sends it. Decode likewise runs the connected handlers before it returns,
// which is why the tests need no clock or event loop.
class Services : public ::testing::Test, private ZeloprotService::FrameSink {
protected:
    void SetUp() override { ZeloprotService::SetConnector(this); }
    // The sink is registered statically and would otherwise outlive the fixture. sent_ is also
    // destroyed before mobile, so a frame sent while the phone object goes must no longer reach
    // SendTo.
    void TearDown() override { ZeloprotService::SetConnector(nullptr); }

    // The swap empties the list, so each call gives just the frames sent since the one before.
    std::vector<std::string> takeSent()
    {
        std::vector<std::string> out;
        out.swap(sent_);
        return out;
    }

    // Before the phone object: its trace service still announces itself while it goes.
    std::vector<std::string> seen;
    ClsMobile mobile;
    // Both references are read out of mobile and so have to be declared after it.
    cAId2G5& aid2G5 = *mobile.AId2G5();
    cAIdDVBH& aidDVBH = *mobile.AIdDVBH();

private:
    void SendTo(std::shared_ptr<ClsFrame> Frame, bool) override { sent_.push_back(Frame->formatToString().toStdString()); }

    std::vector<std::string> sent_;
};

TEST_F(Services, TheCapabilityStoreIsKnownOnlyOnceDeclared)
{
    ClsMobileCapabilities& caps = aid2G5.InfosAndSettings()->Capabilities();
    EXPECT_FALSE(caps.Known());
    EXPECT_FALSE(caps.Trace2G5Authorized());
    ClsMobileCapabilities::Declared declared;
    // 1023 sets bits 0 to 9, so below subtype 9 is supported and subtype 10 is not.
    declared.supportedSubtypes[2] = 1023;
    // Bits 31 and 1. The value is negative as a signed number, and the store has to give it back
    // bit for bit.
    declared.supportedSubtypes[5] = static_cast<std::int32_t>(0x80000002u);
    declared.dvbh = true;
    caps.Declare(declared);
    EXPECT_TRUE(caps.Known());
    EXPECT_TRUE(caps.DVBH());
    EXPECT_TRUE(caps.Trace2G5Authorized());
    EXPECT_TRUE(caps.IsSubtypeSupported(2, 9));
    EXPECT_FALSE(caps.IsSubtypeSupported(2, 10));
    EXPECT_TRUE(caps.IsSubtypeSupported(5, 1));
    EXPECT_EQ(caps.SupportedSubtype(5), static_cast<std::int32_t>(0x80000002u));
    EXPECT_THROW(caps.SupportedSubtype(11), AppError);
    // Subtype 31 cannot be asked for singly, even though bit 31 of a bitmap may be set, as for
    // type 5 above.
    EXPECT_THROW(caps.IsSubtypeSupported(2, 31), AppError);

    int announced = 0;
    // Connected after Declare, so the count below is that of Reset alone. The signal carries the
    // phone's own store, not a copy.
    QObject::connect(aid2G5.InfosAndSettings(), &c2G5IS::CapabilitiesChange, [&](ClsMobileCapabilities* c) {
        EXPECT_EQ(c, &caps);
        ++announced;
    });
    aid2G5.InfosAndSettings()->Reset();
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(caps.Known());
    EXPECT_EQ(caps.SupportedSubtype(2), 0);
    EXPECT_FALSE(caps.DVBH());
}

TEST_F(Services, ThePhoneInformationDecodesTheIMEIAndTheRestoreModes)
{
    c2G5IS& infos = *aid2G5.InfosAndSettings();
    QObject::connect(&infos, &c2G5IS::IMEIChange, [&](const QString& i) { seen.push_back("IMEI " + i.toStdString()); });
    QObject::connect(&infos, &c2G5IS::ConfigRestoreStateChange,
                     [&](std::int32_t t, std::int32_t f) { seen.push_back("restore " + std::to_string(t) + std::to_string(f)); });
    // After four leading bytes and a zero come the number of IMEI bytes and the digits, low half
    // first. 0x21 0x43 reads 1, 2, 3, 4, and the last half-byte is dropped, which leaves "123".
    infos.Decode(received(2, 4, 1, 2, {0, 0, 0, 1, 0, 2, 0x21, 0x43}));
    EXPECT_EQ(infos.rawIMEI(), QStringLiteral("123"));
    // Eight bytes hold 16 half-bytes. The last one, the F of 0xF4, is dropped, and the 15 digits
    // of an IMEI remain.
    infos.Decode(received(2, 4, 1, 4, {0, 0, 0, 1, 0, 8, 0x00, 0x44, 0x10, 0x00, 0x00, 0x00, 0x10, 0xF4}));
    EXPECT_EQ(infos.rawIMEI(), QStringLiteral("004401000000014"));
    EXPECT_EQ(infos.IMEI(), QStringLiteral("004401 00 000001-4"));
    // Bit 0 is the trace restore mode and bit 1 the forcing one: 0x03 sets both, 0x02 the forcing
    // mode alone.
    infos.Decode(received(2, 4, 5, 2, {0, 0, 0, 1, 0, 1, 0x03}));
    infos.Decode(received(2, 4, 5, 4, {0, 0, 0, 1, 0, 1, 0x02}));
    EXPECT_EQ(infos.TraceRestoreMode(), 0);
    EXPECT_EQ(infos.ForcingRestoreMode(), 1);
    // Short replies change nothing and raise nothing; other categories are ignored.
    EXPECT_THROW(infos.Decode(received(2, 4, 1, 2, {0, 0, 0, 1, 0, 3, 0x21})), AppError);
    // Category 3 is passed over before its content is read, so this frame neither throws nor
    // changes the IMEI.
    infos.Decode(received(2, 4, 1, 3, {0, 0, 0, 1, 1, 0x21}));
    EXPECT_EQ(infos.rawIMEI(), QStringLiteral("004401000000014"));
    EXPECT_THAT(seen, ElementsAre("IMEI 123", "IMEI 004401000000014", "restore 11", "restore 01"));

    infos.RequestCapaBilities();
    EXPECT_THAT(takeSent(), ElementsAre("02 02 00 02 41 04 00 03"));
}

TEST_F(Services, TheTraceServiceKeepsTheReportedConfigurationAndSwitchesOffWhatIsDeclared)
{
    c2G5TRC& trace = *aid2G5.Trace();
    QObject::connect(&trace, &c2G5TRC::ConfigChange,
                     [&](std::int32_t t, std::int32_t b) { seen.push_back(std::to_string(t) + "=" + std::to_string(b)); });
    // The last four bytes are the bitmap, highest byte first, so this is 9. The same configuration
    // reported again is announced again, and four bytes of 0xFF read as -1.
    trace.Decode(received(2, 2, 31, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 9}));
    trace.Decode(received(2, 2, 31, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 9}));
    trace.Decode(received(2, 7, 31, 2, {0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    trace.Decode(received(2, 2, 3, 2, {0, 0, 0, 1, 0, 0, 0, 0, 0, 9}));   // not a configuration
    trace.Decode(received(2, 3, 31, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 9}));   // not a trace type
    EXPECT_THAT(seen, ElementsAre("2=9", "2=9", "7=-1"));
    EXPECT_EQ(trace.Config(2), 9);
    EXPECT_EQ(trace.Config(7), -1);
    EXPECT_THROW(trace.Config(10), AppError);

    // Type 9 only when the phone declares it; the reset announces only declared types.
    ClsMobileCapabilities::Declared declared;
    declared.supportedSubtypes[2] = 1;
    declared.supportedSubtypes[7] = 1;
    aid2G5.InfosAndSettings()->Capabilities().Declare(declared);
    // Types 0, 2, 1 and 7 are switched off in this order, although just 2 and 7 are declared. 0x20
    // 0x1F is a command for type 2, subtype 31, and the four zero bytes after it are the empty
    // bitmap.
    trace.DeactivateAll();
    EXPECT_THAT(takeSent(), ElementsAre("02 02 00 06 00 1F 00 00 00 00 00 03", "02 02 00 06 20 1F 00 00 00 00 00 03",
                                        "02 02 00 06 10 1F 00 00 00 00 00 03", "02 02 00 06 70 1F 00 00 00 00 00 03"));
    declared.supportedSubtypes[9] = 2;
    aid2G5.InfosAndSettings()->Capabilities().Declare(declared);
    trace.DeactivateAll();
    EXPECT_EQ(takeSent().back(), "02 02 00 06 90 1F 00 00 00 00 00 03");
    // Drops the announcements of the decoded configurations, so that those of Reset are compared
    // alone.
    seen.clear();
    trace.Reset();
    EXPECT_THAT(seen, ElementsAre("2=0", "7=0", "9=0"));
    EXPECT_EQ(trace.Config(2), 0);
}

TEST_F(Services, TheForcingServiceCountsTheActiveForcings)
{
    c2G5FRC& forcing = *aid2G5.Forcing();
    QObject::connect(&forcing, &c2G5FRC::ConfigUpdated, [&](std::int32_t b) { seen.push_back("config " + std::to_string(b)); });
    QObject::connect(&forcing, &c2G5FRC::StateChange,
                     [&](std::int32_t s, std::int32_t v) { seen.push_back(std::to_string(s) + "=" + std::to_string(v)); });
    // The seventh content byte is the state. Any value other than 0 counts as active, such as the
    // 6 given to subtype 5 below.
    const auto state = [](std::uint8_t subtype, std::uint8_t category, std::uint8_t s) {
        return received(2, 3, subtype, category, {0, 0, 0, 1, 0, 0, s, 0});
    };
    forcing.Decode(state(2, 2, 1));
    forcing.Decode(state(2, 4, 1));   // the same state again counts once
    forcing.Decode(state(5, 4, 6));
    forcing.Decode(state(9, 2, 0));   // inactive already
    forcing.Decode(state(12, 2, 1));  // no such forcing
    forcing.Decode(state(5, 3, 0));   // a trace frame is not a state
    // Subtypes 2 and 5 are active. The count follows changes between zero and non-zero, so neither
    // the repeated state nor the inactive subtype 9 moves it, though both are announced.
    EXPECT_EQ(forcing.NbActive(), 2);
    EXPECT_EQ(forcing.State(5), 6);
    forcing.Decode(state(2, 2, 0));
    EXPECT_EQ(forcing.NbActive(), 1);
    // 0x02 0x24 is 2 * 256 + 36 = 548. The configuration is announced as a bitmap and leaves the
    // count of active forcings alone.
    forcing.Decode(received(2, 3, 31, 2, {0, 0, 0, 1, 0, 0, 0, 0, 0x02, 0x24}));
    forcing.Decode(received(2, 3, 31, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0x02, 0x24}));   // information: ignored
    // Reset clears the states without announcing them one by one; handlers hear just "config 0".
    forcing.Reset();
    EXPECT_THAT(seen, ElementsAre("2=1", "2=1", "5=6", "9=0", "2=0", "config 548", "config 0"));
    EXPECT_EQ(forcing.NbActive(), 0);
    EXPECT_EQ(forcing.State(5), 0);
    EXPECT_THROW(forcing.State(11), AppError);

    // Without an argument the request is for subtype 31, the whole configuration; with 4 it is for
    // that forcing alone.
    forcing.RequestConfiguration();
    forcing.RequestConfiguration(4);
    EXPECT_THAT(takeSent(), ElementsAre("02 02 00 02 31 1F 00 03", "02 02 00 02 31 04 00 03"));
}

TEST_F(Services, TheScanningServiceFollowsTheReportedScanAndStopsIt)
{
    c2G5SCN& scanning = *aid2G5.Scanning();
    QObject::connect(&scanning, &c2G5SCN::StatusChange, [&](std::int32_t s) { seen.push_back("status " + std::to_string(s)); });
    // The stop command carries the current mode as its subtype: 00 here, before any scan was
    // reported, and 02 at the second call.
    scanning.Stop_();
    scanning.Decode(received(2, 5, 31, 2, {0, 0, 0, 1, 2, 1, 2}));   // a failed reply: ignored
    // The last byte is the mode. StatusChange says merely whether a scan runs, so mode 2 is
    // announced as "status 1".
    scanning.Decode(received(2, 5, 31, 4, {0, 0, 0, 1, 0, 0, 2}));
    EXPECT_EQ(scanning.Mode(), 2);
    scanning.Stop_();
    scanning.Decode(received(2, 5, 31, 2, {0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(scanning.Mode(), 0);
    // A result that cannot be read is announced neither as a result nor as a running scan.
    EXPECT_THROW(scanning.Decode(received(2, 5, 1, 3, {0, 0, 0, 1, 3, 0, 2, 0x00, 0x20, 0x30})), AppError);
    // The seventh content byte above is the number of measurements. It says 2, but the three bytes
    // of a single one follow, so reading fails before the mode or a signal changes.
    EXPECT_EQ(scanning.Mode(), 0);
    EXPECT_THAT(seen, ElementsAre("status 1", "status 0"));

    scanning.RequestState();
    EXPECT_THAT(takeSent(), ElementsAre("02 02 00 04 50 00 00 00 00 03", "02 02 00 04 50 02 00 00 00 03", "02 02 00 02 51 1F 00 03"));
}

TEST_F(Services, TheScanningServiceAnnouncesResultsAfterTheRunningScan)
{
    c2G5SCN& scanning = *aid2G5.Scanning();
    QObject::connect(&scanning, &c2G5SCN::StatusChange, [&](std::int32_t s) { seen.push_back("status " + std::to_string(s)); });
    QObject::connect(&scanning, &c2G5SCN::RFChange, [&](const std::shared_ptr<Cls2G5SCNRFResult>& r) {
        seen.push_back("RF " + std::to_string(r->count()) + " at " + r->TimeStamp().toStdString());
    });
    // Set before decoding, because the handler above formats the time stamp while the result is
    // being announced.
    mobile.setTSformat(1);
    ClsFrame result = received(2, 5, 1, 3, {0, 0, 0, 1, 3, 0, 1, 0x00, 0x20, 0x30});
    // In milliseconds: 3600000 + 2 * 60000 + 3 * 1000 + 4, shown as 01:02:03'004.
    result.setElapsedTime(3723004);
    // The first result also tells that a scan is running, so the status goes out ahead of it. The
    // second finds the scan known and announces the result alone.
    scanning.Decode(result);
    scanning.Decode(result);
    EXPECT_THAT(seen, ElementsAre("status 1", "RF 1 at 01:02:03'004", "RF 1 at 01:02:03'004"));
}

TEST_F(Services, TheDvbhServicesKeepTheirTablesAndResetThemWhole)
{
    cDVBHIS& infos = *aidDVBH.InfosAndSettings();
    cDVBHTRC& trace = *aidDVBH.Trace();
    int capabilities = 0;
    QObject::connect(&infos, &cDVBHIS::CapabilitiesChange, [&] { ++capabilities; });
    QObject::connect(&trace, &cDVBHTRC::ConfigChange,
                     [&](std::int32_t t, std::int32_t b) { seen.push_back(std::to_string(t) + "=" + std::to_string(b)); });
    // One bitmap for each type from 0 to 10, then the software features. 0x11 at type 4 sets bits
    // 0 and 4, so subtype 4 is supported and subtype 1 is not.
    infos.Declare({0, 0, 0, 0, 0x11, 0, 0, 1, 0, 0, 4}, 0x01);
    EXPECT_TRUE(infos.IsSubtypeSupported(4, 4));
    EXPECT_FALSE(infos.IsSubtypeSupported(4, 1));
    EXPECT_TRUE(infos.SoftwareFeature(0));
    infos.Reset();
    // Declare and Reset each announce the capabilities once.
    EXPECT_EQ(capabilities, 2);
    for (int type = 0; type <= 10; ++type)
        EXPECT_EQ(infos.SupportedSubtype(type), 0) << type;
    EXPECT_FALSE(infos.SoftwareFeature(0));
    EXPECT_THROW(infos.SupportedSubtype(11), AppError);

    trace.Decode(received(3, 7, 31, 2, {0, 0, 0, 1, 0, 0, 0, 0, 0, 3}));
    trace.Decode(received(3, 7, 0, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 3}));   // not a configuration
    EXPECT_EQ(trace.Config(7), 3);
    // Unlike the 2G5 trace service, this one does not go by what is declared: the capabilities
    // were reset above, yet type 7 is still announced here and switched off below.
    trace.Reset();
    EXPECT_EQ(trace.Config(7), 0);
    EXPECT_THAT(seen, ElementsAre("7=3", "7=0"));
    trace.DeactivateAll();
    EXPECT_THAT(takeSent(), ElementsAre("02 03 00 06 70 1F 00 00 00 00 00 03"));
}

TEST_F(Services, TheStorageServiceAnnouncesStoredBlocksAndAsksForTheMedia)
{
    std::vector<std::string> blocks;
    QObject::connect(aid2G5.Storage(), &c2G5Storage::SessionBlocReceived,
                     [&](const ClsFrame& f) { blocks.push_back(f.formatToString().toStdString()); });
    // The trace frame is announced whole, header included. The information frame of the same
    // subtype is not a stored block and raises nothing.
    aid2G5.Storage()->Decode(received(2, 6, 3, 3, {0, 0, 0, 1, 0xAB}));
    aid2G5.Storage()->Decode(received(2, 6, 3, 4, {0, 0, 0, 1, 0, 0xAB}));
    EXPECT_THAT(blocks, ElementsAre("02 02 00 07 63 03 00 00 00 01 AB 00 03"));
    // The list of media is asked for with type 4, subtype 0x0C and two zero bytes, the same body a
    // new phone receives among its first requests.
    aid2G5.Storage()->Medias()->RequestList();
    EXPECT_THAT(takeSent(), ElementsAre("02 02 00 04 41 0C 00 00 00 03"));
}

} // namespace

} // namespace phoneServicesTest
