// The services-and-procedures service: its commands and requests, the attach and voice
// states it follows, and the phone's event notifications.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "c2G5SP.h"
#include "cEvent.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace controltest {
namespace {

// Calls the service's commands and compares the frames the fixture caught, then feeds received
// frames to Decode and compares the signals they raise. SetUp turns those signals into lines of
// seen, so their order and number are checked as well as their values. No phone answers here: a
// reply exists just where a test builds it. takeSent empties what was caught, so an expectation
// covers the calls made since the one before.
class Procedures : public Services {
protected:
    void SetUp() override
    {
        Services::SetUp();
        const auto note = [this](std::string s) { seen.push_back(std::move(s)); };
        QObject::connect(&sp, &c2G5SP::AttachStateGSMChange, [=](std::int32_t s) { note("GSM " + std::to_string(s)); });
        QObject::connect(&sp, &c2G5SP::AttachStateGPRSChange, [=](std::int32_t s) { note("GPRS " + std::to_string(s)); });
        QObject::connect(&sp, &c2G5SP::PlayVoiceActivated,
                         [=](std::int32_t m, const QString& f) { note("play " + std::to_string(m) + " " + f.toStdString()); });
        QObject::connect(&sp, &c2G5SP::PlayVoiceDeactivated, [=] { note("play off"); });
        QObject::connect(&sp, &c2G5SP::RecordVoiceActivated, [=](std::int32_t m) { note("record " + std::to_string(m)); });
        QObject::connect(&sp, &c2G5SP::RecordVoiceDeactivated, [=] { note("record off"); });
        QObject::connect(&sp, &c2G5SP::NewEvent, [=](const std::shared_ptr<cEvent>& e) {
            note("event " + std::to_string(e->EventType()) + " " + e->EventGroupToText().toStdString() + " / "
                 + e->EventIDToText().toStdString() + " at " + e->TimeStamp().toStdString());
        });
    }

    c2G5SP& sp = *aid2G5.ServicesAndProcedures();
};

TEST_F(Procedures, CommandsAndRequestsCarryTheirContent)
{
    sp.Attach(3);
    sp.Detach(2);
    sp.RAURequest();
    sp.LAURequest();
    sp.StartStopEventNotification(true);
    sp.StartStopEventNotification(false);
    sp.RecordVoice(1, 2);
    sp.RecordVoice(0, 2);
    sp.RecordVoice(3, 2);
    sp.PlayVoice(1, 2, QStringLiteral("AB"));
    sp.PlayVoice(1, 1, QString());
    sp.PlayVoice(1, 1, QStringLiteral("é€"));   // Windows-1252 bytes
    sp.PlayVoice(0, 1, QStringLiteral("AB"));
    // One frame for each call, in call order. The argument of Attach and Detach is the subtype
    // itself, 3 for GPRS and 2 for GSM. A played name is counted twice: for AB in mode 2, 04
    // covers the four bytes after it and 02 the two letters. Recording drops the mode for actions
    // 0 and 3.
    EXPECT_THAT(takeSent(), ElementsAre("3: 01 01", "2: 01 00", "0: 00", "1: 00", "4: 01 00", "4: 00 00", "5: 01 01 02", "5: 00 00",
                                        "5: 03 00", "6: 01 04 02 02 41 42", "6: 01 02 01 00", "6: 01 04 01 02 E9 80", "6: 00 00"));
    EXPECT_THROW(sp.RecordVoice(1, 256), AppError);
    EXPECT_THROW(sp.PlayVoice(1, 256, QString()), AppError);
    // The outer count byte covers the mode, the name length and the name: 253 + 2 = 255 still
    // fits, 254 + 2 does not.
    EXPECT_THROW(sp.PlayVoice(1, 1, QString(254, QLatin1Char('a'))), AppError);
    sp.PlayVoice(1, 1, QString(253, QLatin1Char('a')));
    EXPECT_EQ(takeSent().size(), 1u);

    sp.RequestPlayVoiceStatus();
    EXPECT_THAT(takeSent(), ElementsAre("6:", "5:"));
    // A request goes out for a subtype whose bit is declared: 0x04 is bit 2, GSM alone, and 0x0C
    // adds bit 3, GPRS, which is asked first.
    declare(0, 0x04);
    sp.RequestAttachState();
    EXPECT_THAT(takeSent(), ElementsAre("2:"));
    declare(0, 0x0C);
    sp.RequestAttachState();
    EXPECT_THAT(takeSent(), ElementsAre("3:", "2:"));
}

TEST_F(Procedures, RepliesAndInformationSetTheStates)
{
    sp.Decode(report(8, 2, 2, {1, 0xFF}));
    sp.Decode(report(8, 3, 2, {1, 0xFE}));
    sp.Decode(report(8, 3, 4, {1, 0x01}));      // attach information: not a reply
    // Seven bytes follow the first: action 1, then a count of 5 that covers mode 2, name length 3
    // and the letters abc.
    sp.Decode(report(8, 6, 2, {7, 1, 5, 2, 3, 0x61, 0x62, 0x63}));
    sp.Decode(report(8, 6, 4, {2, 0x20, 0}));   // low nibble 0: stopped, the name stays
    sp.Decode(report(8, 5, 4, {3, 0x01, 1, 2}));
    sp.Decode(report(8, 5, 2, {2, 0x02, 0}));   // another action: nothing
    sp.Decode(report(8, 5, 4, {2, 0x10, 0}));
    sp.Decode(report(8, 0, 2, {1, 0}));
    EXPECT_THAT(seen, ElementsAre("GSM 1", "GPRS 0", "play 2 abc", "play off", "record 2", "record off"));
    EXPECT_EQ(sp.GSMAttachState(), 1);
    EXPECT_EQ(sp.GPRSAttachState(), 0);
    EXPECT_EQ(sp.PlayVoiceStatus(), 0);
    EXPECT_EQ(sp.PlayVoiceFilename(), QStringLiteral("abc"));
    EXPECT_EQ(sp.RecordVoiceStatus(), 0);

    // A play report whose name runs past the frame changes nothing.
    seen.clear();
    // The name claims nine bytes where one is left; the name stored before must survive the throw.
    EXPECT_THROW(sp.Decode(report(8, 6, 2, {7, 1, 5, 1, 9, 0x61})), AppError);
    EXPECT_THROW(sp.Decode(report(8, 2, 2, {0})), AppError);
    EXPECT_THAT(seen, IsEmpty());
    EXPECT_EQ(sp.PlayVoiceFilename(), QStringLiteral("abc"));
    EXPECT_EQ(sp.GSMAttachState(), 1);
}

TEST_F(Procedures, EventNotificationsBecomeEventRecords)
{
    mobile.setTSformat(0);
    sp.Decode(report(8, 4, 4, {2, 3, 2}));
    sp.Decode(report(8, 4, 4, {2, 2, 5}));
    sp.Decode(report(8, 4, 4, {2, 7, 1}));
    sp.Decode(report(8, 4, 2, {2, 1, 1}));                          // a reply of subtype 4: no event
    sp.Decode(received(8, 4, 5, {0, 0, 0, 1, 3, 1, 4, 1, 1}));     // error frames are not decoded here
    // Group and identifier are turned into text separately and fall back to hexadecimal: group 2
    // has a text but its identifier 5 has none, and group 7 has neither.
    EXPECT_THAT(seen, ElementsAre("event 0 Group GAN / GARC register at 1", "event 0 Group GPRS / 0x05 at 1",
                                  "event 0 0x07 / 0x01 at 1"));
    EXPECT_THROW(sp.Decode(report(8, 4, 4, {2, 1})), AppError);
    EXPECT_EQ(seen.size(), 3u);

    // A record decodes an error frame from items 2 and 3 when it is given one.
    cEvent error;
    // The same bytes gave no event through the service above, so the filter on the category sits
    // there and not in the record.
    error.Decode(received(8, 4, 5, {0, 0, 0, 1, 3, 1, 4, 1, 1}));
    EXPECT_EQ(error.EventType(), cEvent::ErrorEvent);
    EXPECT_EQ(error.EventGroup(), 1);
    EXPECT_EQ(error.EventIDToText(), QStringLiteral("location area update"));
}

} // namespace
} // namespace controltest
