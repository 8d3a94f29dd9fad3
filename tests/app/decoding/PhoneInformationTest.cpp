/*
 * Checks how a phone information object turns received frames into stored values and events, and
 * which frames its commands and requests send. The fixture gathers the object's signals, the
 * frames caught by RecordingSink and the sibling callbacks in one log, so a test compares their
 * order as well as their content. Tests pass frames from InfoFrame to Decode, then read and empty
 * the log with take; state gives the stored values as text for checks before and after. Events
 * raised while preparing a test must be taken first, or they count against the next check.
 */
#include "c2G5IS.h"

#include "PhoneInformationTestSupport.h"

#include "AppError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QObject>

#include <functional>

namespace phoneInformationTest {

using namespace phoneinfo_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A phone information object whose events, sent frames and sibling requests are written
// down in one log, in the order they happen.
class PhoneInformation : public ::testing::Test {
protected:
    // The slots capture by copy, so the two helper lambdas stay usable after SetUp returns. The
    // connections name no receiver and call the slots directly, so an event is in the log before
    // Decode returns.
    void SetUp() override
    {
        const auto text = [this](const QString& event) { log.push_back(event.toStdString()); };
        const auto number = [this](const char* event, std::int64_t v) { log.push_back(event + (" " + std::to_string(v))); };
        c2G5IS* const i = &infos;
        QObject::connect(i, &c2G5IS::ProductNameChange, [=](const QString& v) { text("ProductNameChange " + v); });
        QObject::connect(i, &c2G5IS::IMEIChange, [=](const QString& v) { text("IMEIChange " + v); });
        QObject::connect(i, &c2G5IS::SoftwareVersionChange, [=](const QString& v) { text("SoftwareVersionChange " + v); });
        QObject::connect(i, &c2G5IS::ProtocolVersionChange, [=](const QString& v) { text("ProtocolVersionChange " + v); });
        // The signal carries a pointer; comparing it with the address of the object's own store
        // makes a signal about another instance show up as a different line.
        QObject::connect(i, &c2G5IS::CapabilitiesChange, [=](ClsMobileCapabilities* c) {
            text(c == &i->Capabilities() ? QStringLiteral("CapabilitiesChange") : QStringLiteral("CapabilitiesChange of another store"));
        });
        QObject::connect(i, &c2G5IS::IMSIChange, [=](const QString& v) { text("IMSIChange " + v); });
        QObject::connect(i, &c2G5IS::GPRSExtendedSettingsChange, [=](std::int32_t id, std::uint8_t v) {
            text(QStringLiteral("GPRSExtendedSettingsChange %1 %2").arg(id).arg(v));
        });
        QObject::connect(i, &c2G5IS::MultislotClassGPRSUpdated, [=](std::uint8_t v) { number("MultislotClassGPRSUpdated", v); });
        QObject::connect(i, &c2G5IS::MultislotClassEDGEUpdated, [=](std::uint8_t v) { number("MultislotClassEDGEUpdated", v); });
        QObject::connect(i, &c2G5IS::USBCharginModeChange, [=](std::int32_t v) { number("USBCharginModeChange", v); });
        QObject::connect(i, &c2G5IS::ReleaseChange, [=](std::int32_t v) { number("ReleaseChange", v); });
        QObject::connect(i, &c2G5IS::ConfigRestoreStateChange, [=](std::int32_t t, std::int32_t f) {
            text(QStringLiteral("ConfigRestoreStateChange %1 %2").arg(t).arg(f));
        });
        QObject::connect(i, &c2G5IS::AudioPathModeChange, [=](std::int32_t v) { number("AudioPathModeChange", v); });
        // Requests that belong to other objects come in as callbacks; logging a name for each
        // shows at which point of requestAll it is made.
        infos.setSiblingRequests({[this] { log.push_back("media list"); }, [this] { log.push_back("trace configuration"); },
                                  [this] { log.push_back("forcing configuration"); }});
    }

    std::vector<std::string> take()
    {
        // Swapping empties the member but keeps the same vector object, to which sink holds a
        // reference.
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // Everything the object reports of the phone, to compare before and after.
    std::string state() const
    {
        QString s = infos.ProductName() + "|" + infos.rawIMEI() + "|" + infos.SoftwareVersion() + "|" + infos.ProtocolVersion()
            + "|" + infos.IMSI() + "|" + infos.Release() + QStringLiteral("|%1 %2|%3 %4|%5 %6|")
                                                               .arg(infos.MultislotClass(0))
                                                               .arg(infos.MultislotClass(1))
                                                               .arg(infos.TraceRestoreMode())
                                                               .arg(infos.ForcingRestoreMode())
                                                               .arg(infos.AudioPathMode())
                                                               .arg(infos.USBChargingMode());
        // The settings run together without a separator: 0, 0, 0, 0 and 200 read 0000200.
        for (int id = 0; id < c2G5IS::ExtendedSettingCount; ++id)
            s += QString::number(infos.GPRSExtendedSetting(id));
        return s.toStdString();
    }

    // The order of these members matters: log must exist before sink takes a reference to it, and
    // sink is installed before infos is built. Destruction runs in reverse, so log and sink
    // outlive infos.
    std::vector<std::string> log;
    RecordingSink sink{log};
    c2G5IS infos;
};

// What requestAll sends, with the sibling requests where they come.
const std::vector<std::string> kRequestAll = {
    "41 00", "41 01", "41 02", "41 03", "41 07", "41 05", "41 08", "41 09",
    "41 0A 01", "41 0A 02", "41 0A 03", "41 0A 04", "media list", "41 0B", "41 0D",
    "trace configuration", "forcing configuration"};

// Replies of every subtype with the events they raise.
struct ReplyCase {
    int subtype;
    Bytes items;
    std::vector<std::string> events;
};
// IMEI and IMSI digits sit low nibble first. The IMEI loses its last digit, be it F or not: 0x21
// 0x43 gives 1, 2, 3, 4 and then 123. The IMSI skips F even in the middle: 0x10 0xF0 0x32 gives 0,
// 1, 0, 2, 3. Surplus bits are masked off: 0xFD leaves trace 1 and forcing 0, 0x2C gives class 12,
// 0x07 gives release 3.
const ReplyCase kReplyCases[] = {
    {0, {3, 'S', 'i', 0xE9}, {"ProductNameChange Si\u00e9"}},
    {1, {8, 0x00, 0x44, 0x10, 0x00, 0x00, 0x00, 0x41, 0xF3}, {"IMEIChange 004401000000143"}},
    {1, {2, 0x21, 0x43}, {"IMEIChange 123"}},
    {2, {4, 'V', '1', '.', '2'}, {"SoftwareVersionChange V1.2"}},
    {3, {7, '4', '.', '0', '8', '.', '0', '0'}, {"ProtocolVersionChange 4.08.00"}},
    {7, {8, 0x09, 0x10, 0xF0, 0x32, 0x54, 0x76, 0x98, 0xF9}, {"IMSIChange 90010234567899"}},
    {5, {1, 0x02}, {"ConfigRestoreStateChange 0 1"}},
    {5, {1, 0xFD}, {"ConfigRestoreStateChange 1 0"}},
    {8, {2, 0x2C, 0x0A}, {"MultislotClassGPRSUpdated 12", "MultislotClassEDGEUpdated 10"}},
    {9, {1, 0x07}, {"ReleaseChange 3"}},
    {10, {2, 4, 0xC8}, {"GPRSExtendedSettingsChange 4 200"}},
    {11, {1, 0x81}, {"AudioPathModeChange 129"}},
    {13, {1, 0x02}, {"USBCharginModeChange 2"}},
    // Subtypes without an item, the media list (not ours) among them.
    {6, {1, 1}, {}},
    {12, {2, 0, 0}, {}},
    {14, {1, 1}, {}},
    {31, {1, 1}, {}},
};

} // namespace

TEST_F(PhoneInformation, RepliesAndInformationFramesDecodeByItem)
{
    // The second category repeats values already stored, and the events must come again: they are
    // tied to the arrival of a reply, not to a change of value.
    for (const int category : {2, 4}) {
        for (const ReplyCase& c : kReplyCases) {
            infos.Decode(InfoFrame(c.subtype, c.items, category));
            EXPECT_EQ(take(), c.events) << "subtype " << c.subtype << ", category " << category << ": " << Hex(c.items);
        }
    }
    // Where a subtype occurs twice the later reply wins: IMEI 123 from the short one, restore
    // modes 1 and 0 from 0xFD.
    EXPECT_EQ(state(), "Si\u00e9|123|V1.2|4.08.00|90010234567899|3|12 10|1 0|129 2|0000200");
    EXPECT_EQ(infos.IMEI(), "123  -");
    EXPECT_TRUE(infos.UpToDate());
    EXPECT_THAT(take(), IsEmpty()) << "nothing sent";

    // An empty product name is still an answer, and the phone is then not up to date.
    infos.Decode(InfoFrame(0, {0}));
    EXPECT_THAT(take(), ElementsAre("ProductNameChange "));
    EXPECT_EQ(infos.ProductName(), "");
    EXPECT_FALSE(infos.UpToDate());
}

TEST_F(PhoneInformation, OtherCategoriesAndTypesAreIgnored)
{
    for (const int category : {0, 1, 3, 5, 6, 7})
        infos.Decode(InfoFrame(0, {1, 'X'}, category));
    ClsFrame otherType = InfoFrame(0, {1, 'X'});
    std::vector<std::uint8_t> bytes = otherType.bytes();
    // Index 4 follows the two start bytes and the two length bytes. Category 2 stays in the low
    // nibble, so type 5 in the high one is the sole reason for Decode to ignore the frame.
    bytes[4] = 5 << 4 | 2;
    otherType.setDataArray(bytes);
    infos.Decode(otherType);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(infos.ProductName(), "");
    EXPECT_EQ(infos.IMSI(), "***");
}

TEST_F(PhoneInformation, ShortOrMalformedRepliesChangeNothingAndAnnounceNothing)
{
    // Values other than the defaults come first, so that a decoder which cleared or half wrote a
    // field before failing would change state().
    infos.Decode(InfoFrame(0, {2, 'O', 'K'}));
    infos.Decode(InfoFrame(8, {2, 3, 4}));
    infos.Decode(InfoFrame(10, {2, 1, 7}));
    take();
    const std::string before = state();
    struct Case {
        int subtype;
        Bytes items;
        int code;   // -1000: the frame's index error
    };
    // In {5, 'a', 'b', 'c'} the two missing items fall exactly on the checksum and end byte that
    // InfoFrame appends, so reading must stop at the end of the content, not of the raw array. Ids
    // 5 and 0xFF arrive complete but lie outside the settings 0 to 4, hence the other code.
    const Case cases[] = {
        {0, {}, -1000}, {0, {5, 'a', 'b', 'c'}, -1000}, {1, {8, 1, 2, 3}, -1000}, {2, {1}, -1000},
        {3, {0xFF, '4'}, -1000}, {7, {3, 0x21}, -1000}, {5, {1}, -1000}, {8, {2, 5}, -1000},
        {9, {}, -1000}, {10, {2, 1}, -1000}, {11, {1}, -1000}, {13, {1}, -1000}, {4, {16, 1, 0x1F}, -1000},
        {10, {2, 5, 9}, AppError::IndexOutOfRange}, {10, {2, 0xFF, 9}, AppError::IndexOutOfRange},
    };
    for (const Case& c : cases) {
        // A try block instead of EXPECT_THROW, because the code of the error is compared too. An
        // exception of another type is not caught and fails the test.
        try {
            infos.Decode(InfoFrame(c.subtype, c.items));
            ADD_FAILURE() << "subtype " << c.subtype << " " << Hex(c.items) << ": decoded";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), c.code) << "subtype " << c.subtype << " " << Hex(c.items);
        }
        EXPECT_THAT(take(), IsEmpty()) << "subtype " << c.subtype << " " << Hex(c.items);
        EXPECT_EQ(state(), before) << "subtype " << c.subtype << " " << Hex(c.items);
    }
    EXPECT_FALSE(infos.Capabilities().Known());
}

TEST_F(PhoneInformation, CommandsAndRequestsBuildTheirExactContent)
{
    struct Case {
        const char* name;
        std::function<void(c2G5IS&)> call;
        std::vector<std::string> sent;
    };
    // A sent line starts with the type byte: 0x40 is type 4 with category 0 for a command, 0x41
    // has category 1 for a request. Classes 10 and 12 go out with 0x80 added, as 8A and 8C. The
    // restore modes use bit 0 and bit 1, the layout their reply has. Release 6 goes out as 2. A
    // forced send would add a word to the line and fail the comparison.
    const Case cases[] = {
        {"ChangeMultislotClass", [](c2G5IS& i) { i.setMultislotClassGPRS(10); i.setMultislotClassEDGE(12); i.ChangeMultislotClass(); },
         {"40 08 02 8A 8C"}},
        {"ChangeConfigRestoreState(1, 0)", [](c2G5IS& i) { i.ChangeConfigRestoreState(1, 0); }, {"40 05 01 01"}},
        {"ChangeConfigRestoreState(0, 1)", [](c2G5IS& i) { i.ChangeConfigRestoreState(0, 1); }, {"40 05 01 02"}},
        {"ChangeConfigRestoreState(2, -1): only 1 is on", [](c2G5IS& i) { i.ChangeConfigRestoreState(2, -1); }, {"40 05 01 00"}},
        {"SetRelease(6)", [](c2G5IS& i) { i.SetRelease(6); }, {"40 09 01 02"}},
        {"SetGPRSExtendedSetting(3, 9)", [](c2G5IS& i) { i.SetGPRSExtendedSetting(3, 9); }, {"40 0A 02 03 09"}},
        {"SetAudioPath(2)", [](c2G5IS& i) { i.SetAudioPath(2); }, {"40 0B 01 02"}},
        {"SetUSBchargingMode(1): no length byte", [](c2G5IS& i) { i.SetUSBchargingMode(1); }, {"40 0D 01"}},
        {"RequestCapaBilities", [](c2G5IS& i) { i.RequestCapaBilities(); }, {"41 04"}},
        {"RequestConfigRestoreState", [](c2G5IS& i) { i.RequestConfigRestoreState(); }, {"41 05"}},
        {"RequestMultislotClass", [](c2G5IS& i) { i.RequestMultislotClass(); }, {"41 08"}},
        {"RequestRelease", [](c2G5IS& i) { i.RequestRelease(); }, {"41 09"}},
        {"RequestGPRSExtendedSetting(2)", [](c2G5IS& i) { i.RequestGPRSExtendedSetting(2); }, {"41 0A 02"}},
        {"RequestGPRSExtendedSettings", [](c2G5IS& i) { i.RequestGPRSExtendedSettings(); }, {"41 0A 01", "41 0A 02", "41 0A 03", "41 0A 04"}},
        {"RequestAudioPathState", [](c2G5IS& i) { i.RequestAudioPathState(); }, {"41 0B"}},
        {"RequestUSBChargingMode", [](c2G5IS& i) { i.RequestUSBChargingMode(); }, {"41 0D"}},
        {"requestAll", [](c2G5IS& i) { i.requestAll(); }, kRequestAll},
        // A value that does not fit its byte sends nothing.
        {"SetAudioPath(256)", [](c2G5IS& i) { EXPECT_THROW(i.SetAudioPath(256), AppError); }, {}},
    };
    // The calls act on one object in turn, so the classes set by the first case are still stored
    // after the loop.
    for (const Case& c : cases) {
        c.call(infos);
        EXPECT_EQ(take(), c.sent) << c.name;
    }
    EXPECT_EQ(infos.MultislotClass(0), 10) << "the classes to send share the reported classes' storage";
    EXPECT_EQ(infos.MultislotClass(1), 12);
    // Index 2 is past the two classes and reads 0 instead of raising an error.
    EXPECT_EQ(infos.MultislotClass(2), 0);
}

TEST_F(PhoneInformation, TheCapabilitiesReplyLeadsToEveryRequest)
{
    struct Case {
        const char* name;
        Bytes items;
        // Whether the four extended-setting requests are expected a second time, after the full
        // round.
        bool extendedAgain;
    };
    // Type 4 declares subtype 10 (0x0400) or not; the technology byte has GPRS or not.
    const Case cases[] = {
        {"GPRS phone with extended settings", {0, 1, 0x1F, 1, 0x03, 2, 10, 10, 1, 5, 0x04, 0, 0, 0x04, 0x00, 1, 0}, true},
        {"without the extended-setting subtype", {0, 1, 0x1F, 1, 0x03, 2, 10, 10, 1, 5, 0x04, 0, 0, 0x03, 0xFF, 1, 0}, false},
        {"without GPRS", {0, 1, 0x1F, 1, 0x08, 2, 10, 10, 1, 5, 0x04, 0, 0, 0x04, 0x00, 1, 0}, false},
    };
    // The mask 00 00 04 00 is 1 << 10, while 03 FF covers subtypes 0 to 9. The extra requests need
    // both this bit and GPRS, as the second and third case each lack one. One object decodes all
    // three, so the later cases also show that nothing of the first reply lingers. The overall
    // length in front is 0 although 16 items follow, and the reply still decodes.
    for (const Case& c : cases) {
        infos.Decode(InfoFrame(4, c.items));
        // The event comes first, so a listener hears of the new capabilities before the requests
        // go out.
        std::vector<std::string> expected = {"CapabilitiesChange"};
        expected.insert(expected.end(), kRequestAll.begin(), kRequestAll.end());
        if (c.extendedAgain)
            expected.insert(expected.end(), {"41 0A 01", "41 0A 02", "41 0A 03", "41 0A 04"});
        EXPECT_EQ(take(), expected) << c.name;
    }

    // A short capabilities reply is announced nowhere and asks for nothing.
    EXPECT_THROW(infos.Decode(InfoFrame(4, {0, 1, 0x1F, 1, 0x03, 2, 10})), AppError);
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(PhoneInformation, ResetForgetsTheCapabilitiesOnly)
{
    infos.Decode(InfoFrame(3, {7, '4', '.', '0', '8', '.', '0', '0'}));
    infos.Decode(InfoFrame(4, kWorkedCapabilities));
    take();
    infos.Reset();
    // One event and no frames: forgetting the capabilities must not start the round of requests
    // that a capabilities reply does.
    EXPECT_THAT(take(), ElementsAre("CapabilitiesChange"));
    EXPECT_FALSE(infos.Capabilities().Known());
    EXPECT_FALSE(infos.Capabilities().Trace2G5Authorized());
    EXPECT_EQ(infos.Capabilities().SupportedSubtype(2), 0);
    EXPECT_EQ(infos.ProtocolVersion(), "4.08.00");
}

TEST_F(PhoneInformation, TheProtocolVersionGateReadsTheReportedVersion)
{
    EXPECT_FALSE(infos.LaterProtocolVersion("4.06.00")) << "no version yet";
    struct Case {
        const char* version;
        bool later;
    };
    // Naming Case in the first element lets the compiler deduce the type of the list. 3.10.00 has
    // the higher second component yet is not later, because the first one decides.
    for (const Case& c : {Case{"4.10.00", true}, {"5.00.00", true}, {"4.06.00", false}, {"4.05.99", false}, {"3.10.00", false}, {"", false}}) {
        const QByteArray v(c.version);
        Bytes items{static_cast<std::uint8_t>(v.size())};
        items.insert(items.end(), v.begin(), v.end());
        infos.Decode(InfoFrame(3, items));
        EXPECT_EQ(infos.LaterProtocolVersion("4.06.00"), c.later) << c.version;
        // Asked through the base class as well, since a derived function that merely hid the base
        // one could answer differently here.
        const MobileInfo& asDecodersSeeIt = infos;
        EXPECT_EQ(asDecodersSeeIt.LaterProtocolVersion("4.06.00"), c.later) << c.version;
    }
}

TEST_F(PhoneInformation, AnyReplyContentIsReadWithinTheFrame)
{
    // Random contents of every subtype: decoded, or refused with the program's own error
    // without an event or a change; good replies after them still decode.
    std::uint32_t seed = 0x1234567u;
    // A linear congruential generator with a fixed start gives the same contents in every run, so
    // a failure can be repeated. Item bytes use the top eight bits, because the low bits of such a
    // generator repeat after short periods.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes items(next() % 40);
        for (auto& b : items)
            b = static_cast<std::uint8_t>(next() >> 24);
        // Odd rounds set the first item to the true count or up to two below it, 9, 8 or 7 for ten
        // items, so that decoding gets past the length more often. With a single item the
        // subtraction wraps and the cast leaves 0, 255 or 254.
        if (!items.empty() && round % 2)
            items[0] = static_cast<std::uint8_t>(items.size() - 1 - next() % 3);
        const std::string before = state();
        // Drops what an accepted round has raised, since the check after a refusal expects an
        // empty log.
        take();
        try {
            infos.Decode(InfoFrame(static_cast<int>(next() % 32), items));
        } catch (const AppError&) {
            ++refused;
            EXPECT_EQ(state(), before) << Hex(items);
            EXPECT_THAT(take(), IsEmpty()) << Hex(items);
        }
    }
    // Keeps the loop from proving nothing: with few refusals the checks in the handler would
    // hardly have run.
    EXPECT_GT(refused, 100);
    take();
    for (const ReplyCase& c : kReplyCases) {
        infos.Decode(InfoFrame(c.subtype, c.items));
        EXPECT_EQ(take(), c.events) << "subtype " << c.subtype << ": " << Hex(c.items);
    }
}

} // namespace phoneInformationTest
