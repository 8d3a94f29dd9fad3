// Trace frames turned into reports: the class of every row of the dispatch table, its event
// number, its time stamp, and the particular cases (block headers, AMR configuration, NMEA).
#include "TraceEventLog.h"
#include "TraceTestSupport.h"

#include "AppError.h"

#include <gmock/gmock.h>


using namespace tracetest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Content long enough for every report's fixed part; all items 0 decode as "nothing valid".
Bytes zeros(std::size_t n = 600)
{
    // The default of 600 items is for tests that don't care about length; shorter reports pass
    // their own count.
    return Bytes(n, 0);
}

// A block-header batch of one uplink control block (header type 3) at offset 9.
Bytes blockHeaders()
{
    // An unused item, the record count, the base frame number, the record sizes, the record.
    return {0x5A, 1, 0, 0, 0x10, 0x00, 5, 5, 6, 4, 3, 7, 6, 6, 7, 6, 6, 3, 9, 0x40, 0x04};
}

// An NMEA report: a leading item, the sentence length, then the sentence with its line end.
Bytes nmea(const std::string& sentence)
{
    // The length counts the line end too and is stored high byte first: a sentence of 70
    // characters gives 72, stored as 0 and 72. The leading item stays 0.
    const std::string text = sentence + "\r\n";
    Bytes items(3 + text.size());
    items[1] = static_cast<std::uint8_t>(text.size() >> 8);
    items[2] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), items.begin() + 3);
    return items;
}

// "$", the sentence body, "*" and its checksum (the XOR of the body's characters).
std::string sentence(const std::string& body)
{
    // For the body "AB" the sum is 0x41 ^ 0x42 = 0x03, giving "$AB*03". The cast to unsigned char
    // keeps the sum within 0 to 255, so both indexes into digits stay below 16.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    static const char digits[] = "0123456789ABCDEF";
    return "$" + body + "*" + digits[sum >> 4] + digits[sum & 0x0F];
}

// The RMC sentence yields a message and coordinates, the GGA sentence only a message. Tests choose
// between them by the number of events they expect.
const std::string kRmc = sentence("GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,,,A");
const std::string kGga = sentence("GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,47.0,M,,");

class TraceDispatch : public TraceFixture {
protected:
    // This initializer runs in the fixture's constructor, before SetUp, so the mobile and its
    // trace service must already exist when the base class has been constructed.
    TraceEventLog log{trace(), mobile->AId2G5()->InfosAndSettings(), false};
};

TEST_F(TraceDispatch, EveryRowCreatesItsClassAndRaisesItsEvent)
{
    // reportClass is a reference because std::type_info cannot be copied.
    struct Row {
        std::uint8_t type, subtype;
        int event;
        const std::type_info& reportClass;
        Bytes items;
    };
    // Each row gives type, subtype, event number, report class and content. Row 9/0 uses the GGA
    // sentence because an RMC sentence would raise a second event and break the check for exactly
    // one.
    const Row rows[] = {
        {0, 0, 2, typeid(ClsLM), zeros()},
        {0, 1, 2, typeid(ClsLM), zeros()},
        {0, 2, 2, typeid(ClsLM), zeros()},
        {0, 3, 2, typeid(ClsLM), zeros()},
        {0, 4, 3, typeid(ClsLM2G5RLCBlockHeaders), blockHeaders()},
        {0, 5, 2, typeid(ClsLM), zeros()},
        {0, 6, 2, typeid(ClsLM), zeros()},
        {0, 7, 2, typeid(ClsLM), zeros()},
        {1, 0, 15, typeid(Cls2G5QOSRLC), zeros()},
        {1, 1, 16, typeid(Cls2G5QOSLLC), zeros()},
        {1, 2, 14, typeid(ClsQoSGSM), zeros()},
        {1, 3, 17, typeid(c2G5QoSAMR), zeros()},
        {2, 0, 4, typeid(Cls2G5ServiceState), zeros()},
        {2, 1, 5, typeid(Cls2G5MAC), zeros()},
        {2, 2, 6, typeid(Cls2G5RLC), zeros()},
        {2, 3, 7, typeid(Cls2G5RR), zeros()},
        {2, 4, 8, typeid(Cls2G5LLC), zeros()},
        {2, 5, 10, typeid(ClsNASMM), zeros()},
        {2, 6, 9, typeid(ClsNASGMM), zeros()},
        {2, 7, 11, typeid(ClsNASSM), zeros()},
        {2, 8, 12, typeid(Cls2G5SNDCP), zeros()},
        {2, 9, 13, typeid(c2G5LSGARC), zeros()},
        {7, 0, 18, typeid(Cls2G5L1), zeros()},
        {7, 1, 19, typeid(Cls2G5RLSNR), zeros()},
        {7, 2, 20, typeid(ClsBAList), zeros()},
        {7, 3, 21, typeid(cRLWifi), zeros()},
        {9, 0, 23, typeid(cLOCNmeaMessage), nmea(kGga)},
        {9, 1, 22, typeid(cLOCCoordinates), zeros()},
        {9, 2, 24, typeid(cLOCQos), zeros()},
    };
    for (const Row& row : rows) {
        // Without the int conversions the two bytes would be printed as characters.
        SCOPED_TRACE(testing::Message() << "type " << int(row.type) << " subtype " << int(row.subtype));
        try {
            trace().Decode(traceFrame(row.type, row.subtype, row.items));
        } catch (const AppError& e) {
            // A row that throws is recorded and skipped, so the remaining rows are still tested.
            ADD_FAILURE() << "decoding failed: " << e.description().toStdString();
            continue;
        }
        const std::vector<TraceEvent> events = log.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].number, row.event);
        // The class below is compared through this pointer, so it must hold a report first.
        ASSERT_TRUE(events[0].report);
        // This compares the exact class, so a report of a base or derived class would not pass.
        EXPECT_EQ(*events[0].reportClass, row.reportClass);
    }
}

TEST_F(TraceDispatch, EventsCarryObjectsOfTheirKindAndNobodyElseHoldsThem)
{
    trace().Decode(traceFrame(2, 3, zeros()));
    trace().Decode(traceFrame(7, 3, zeros()));
    std::vector<TraceEvent> events = log.take();
    ASSERT_EQ(events.size(), 2u);
    // The two digits in the name are type and subtype: 2 and 3 here, 7 and 3 below.
    EXPECT_EQ(events[0].as<Cls2G5RR>()->TraceName(), QStringLiteral("SubType23"));
    EXPECT_EQ(events[1].as<cRLWifi>()->TraceName(), QStringLiteral("SubType73"));
    // A count of 1 means that events holds the only reference, so the log has handed over its own
    // as well.
    EXPECT_EQ(events[0].report.use_count(), 1) << "the service keeps no reference";
}

TEST_F(TraceDispatch, UnlistedSubtypesTypesAndCategoriesCreateNothing)
{
    // 1/4, 2/10, 7/4 and 9/3 lie just past the last row of their types, while 3, 5 and 8 are types
    // without any row.
    const std::pair<std::uint8_t, std::uint8_t> unlisted[] = {{0, 9}, {1, 4}, {2, 10}, {7, 4}, {9, 3}, {3, 0}, {5, 1}, {8, 0}};
    for (const auto& [type, subtype] : unlisted)
        trace().Decode(traceFrame(type, subtype, zeros()));
    // Type 2 with subtype 3 does have a row, so only the categories 0 and 1 keep these two frames
    // from becoming reports.
    trace().Decode(received(2, 2, 3, 0, zeros()));   // a command of a listed kind
    trace().Decode(received(2, 2, 3, 1, zeros()));   // a request
    EXPECT_THAT(log.names(), IsEmpty());
}

TEST_F(TraceDispatch, AFailingDecodeRaisesTheFrameErrorAndNoEvent)
{
    // The frame ends inside the report: the error goes to the receiving loop.
    EXPECT_THROW(trace().Decode(traceFrame(7, 2, {})), AppError);
    // Two items are too few for a location quality report, whereas the ten zeros used in the RMC
    // test are enough.
    EXPECT_THROW(trace().Decode(traceFrame(9, 2, {1, 2})), AppError);
    EXPECT_THAT(log.names(), IsEmpty());
}

TEST_F(TraceDispatch, BlockHeadersThatFailToDecodeRaiseDecodingErrorWithTheFrame)
{
    // The second item promises three records and none follow. The frame is kept in a variable so
    // that its text can be compared with the event.
    const ClsFrame bad = traceFrame(0, 4, {0x5A, 3, 0, 0});   // ends before its records
    // Unlike the reports in the previous test, this failure must not reach the caller: an
    // exception here would fail the test. It becomes event 25 instead.
    trace().Decode(bad);
    const std::vector<TraceEvent> events = log.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 25);
    EXPECT_EQ(events[0].values, bad.formatToString().toStdString());
}

TEST_F(TraceDispatch, BlockHeadersGetTheTimeFormatAndStampThemselves)
{
    // The format has to be set before decoding, because the headers take it over while the frame
    // is handled.
    mobile->setTSformat(1);
    trace().Decode(traceFrame(0, 4, blockHeaders(), 77));
    const std::vector<TraceEvent> events = log.take();
    ASSERT_EQ(events.size(), 1u);
    const auto headers = events[0].as<ClsLM2G5RLCBlockHeaders>();
    EXPECT_EQ(headers->TSformat(), 1);
    EXPECT_EQ(headers->RefTS(), 0) << "no connector: no first frame number";
    // The one record matches the count given in the second item of blockHeaders().
    EXPECT_EQ(headers->count(), 1);
}

TEST_F(TraceDispatch, AnRmcSentenceAnnouncesTheMessageThenItsCoordinates)
{
    // Three frames lead to four events, since the RMC sentence raises two. Their frame numbers
    // differ by one, so a stamp taken from a neighbouring frame would show.
    trace().Decode(traceFrame(9, 0, nmea(kRmc), 1234567));
    trace().Decode(traceFrame(9, 0, nmea(kGga), 1234568));
    trace().Decode(traceFrame(9, 2, zeros(10), 1234569));
    const std::vector<TraceEvent> events = log.take();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "NMEAFrameReceived");
    // The reported text ends at the checksum; the line end that nmea() adds is gone.
    EXPECT_EQ(events[0].values, kRmc);
    EXPECT_EQ(events[1].name, "CoordinatesChange");
    // 4807.0380 means 48 degrees and 7.0380 minutes, and 7.0380 / 60 = 0.1173.
    EXPECT_EQ(events[1].as<cLOCCoordinates>()->sLatitudeEnDegre(), QStringLiteral("48.1173"));
    EXPECT_EQ(events[2].name, "NMEAFrameReceived");
    EXPECT_EQ(events[2].values, kGga);
    // Location reports carry their frame's time stamp like every other report, the
    // coordinates of an RMC sentence that of the sentence's frame.
    EXPECT_EQ(events[0].as<cLOCNmeaMessage>()->TimeStamp(), QStringLiteral("1234567"));
    EXPECT_EQ(events[1].as<cLOCCoordinates>()->TimeStamp(), QStringLiteral("1234567"));
    EXPECT_EQ(events[2].as<cLOCNmeaMessage>()->TimeStamp(), QStringLiteral("1234568"));
    EXPECT_EQ(events[3].name, "LocationQOSChange");
    EXPECT_EQ(events[3].as<cLOCQos>()->TimeStamp(), QStringLiteral("1234569"));
}

TEST_F(TraceDispatch, TheLastAmrConfigurationIsKept)
{
    // A report of one descriptor without configuration, then one with (cause "Reception of
    // L3 Handover message"), then one without again.
    const Bytes withoutConfig{0x01, 0x02, 0x19, 0x21};
    const Bytes withConfig{0x81, 0x02, 0x19, 0x21, 0x00, 0x6B, 0x3C, 0x02, 0x1E, 0x04, 0x22, 0x06};
    trace().Decode(traceFrame(1, 3, withoutConfig));
    // With no configuration received yet, the pointer is null.
    EXPECT_EQ(trace().AMRConfiguration(), nullptr);
    trace().Decode(traceFrame(1, 3, withConfig));
    const auto kept = trace().AMRConfiguration();
    ASSERT_NE(kept, nullptr);
    trace().Decode(traceFrame(1, 3, withoutConfig));
    // The pointers are compared, so the very same object must survive a report without
    // configuration, not merely an equal one.
    EXPECT_EQ(trace().AMRConfiguration(), kept);
    const std::vector<TraceEvent> events = log.take();
    ASSERT_EQ(events.size(), 3u);
    // The report and the service share one configuration object.
    EXPECT_EQ(events[1].as<c2G5QoSAMR>()->Config(), kept);
    trace().Reset();
    // This differs from the bitmaps, which the same call sets to 0.
    EXPECT_EQ(trace().AMRConfiguration(), kept) << "a reset keeps it";
}

TEST_F(TraceDispatch, TimeStampIsTheFrameNumberOrTheElapsedTimeText)
{
    struct Case {
        std::int32_t tsFormat;
        std::uint32_t frameNumber;
        std::int32_t elapsedMs;
        const char* expected;
    };
    // Format 0 prints the frame number as unsigned and ignores the elapsed time; 1 and 2 do the
    // reverse. 3723045 ms is 1 h, 2 min, 3 s and 45 ms, hence 01:02:03'045. 360000000 ms is 100 h:
    // hours do not wrap at 24, and the field grows beyond two digits.
    const Case cases[] = {
        {0, 1234567, 3723045, "1234567"},
        {0, 0, 5, "0"},
        {0, 0xFFFFFFFFu, 0, "4294967295"},
        {1, 1234567, 3723045, "01:02:03'045"},
        {1, 1, 360000000, "100:00:00'000"},
        {2, 1, 0, "00:00:00'000"},
    };
    for (const Case& c : cases) {
        mobile->setTSformat(c.tsFormat);
        ClsFrame frame = traceFrame(2, 0, zeros(4), c.frameNumber);
        // The elapsed time must be in the frame before Decode, which creates the report with its
        // stamp.
        frame.setElapsedTime(c.elapsedMs);
        trace().Decode(frame);
        const std::vector<TraceEvent> events = log.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].as<Cls2G5ServiceState>()->TimeStamp().toStdString(), c.expected) << c.tsFormat;
    }
}

} // namespace
