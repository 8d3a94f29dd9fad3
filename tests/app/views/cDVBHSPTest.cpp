/*
 * Tests the DVB-H service object in both directions: calls must send the expected bytes, and
 * replies of type 8 must raise the matching events. The fixture logs the events as texts and also
 * keeps each service object that arrives with a details event. The texts of a service are checked
 * apart from this, on objects that decode a details reply directly through Decoded().
 */
#include "cDVBHSP.h"

#include "AppError.h"
#include "DvbhTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace cDVBHSPTest {

using namespace dvbh_test;

namespace {

class DvbhServices : public ::testing::Test {
protected:
    DvbhServices()
    {
        // Makes a listener for events with one number. It captures just the pointer to the name,
        // which is enough because the names passed in are string literals and live as long as the
        // program.
        const auto number = [](const char* name) {
            return [name](std::int32_t n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
        };
        log.listen(&sp, &cDVBHSP::TVStateChange, number("TVStateChange"));
        log.listen(&sp, &cDVBHSP::NumberOfServiceUpdated, number("NumberOfServiceUpdated"));
        log.listen(&sp, &cDVBHSP::ServiceDetailsUpdated, [this](const std::shared_ptr<cDVBHService>& s) {
            // Keeps the shared pointer, so the service can still be read after Decode has
            // returned.
            services.push_back(s);
            return std::string("ServiceDetailsUpdated");
        });
        log.listen(&sp, &cDVBHSP::ServiceStop, [] { return std::string("ServiceStop"); });
        log.listen(&sp, &cDVBHSP::ServicePlay, number("ServicePlay"));
        log.listen(&sp, &cDVBHSP::ServiceBuffering, number("ServiceBuffering"));
    }

    SentFrames sent;
    cDVBHSP sp;
    EventLog log;
    // Filled by the details listener. log.take() does not empty it, so services pile up during a
    // test.
    std::vector<std::shared_ptr<cDVBHService>> services;
};

// Service details: item 0, the index, number, type, id, name, access byte.
Bytes Details(std::uint16_t index, std::uint8_t numberHigh, std::uint8_t numberLow, std::uint8_t type, const std::string& id,
              const std::string& name, std::uint8_t access)
{
    // The id and the name each follow a length byte, so neither may be longer than 255 bytes. With
    // the id "svc-3" and the name "Sport" the result has 7 + 5 + 1 + 5 + 1 = 19 bytes.
    return nas_test::Concat({{0x00, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index), numberHigh,
                              numberLow, type, static_cast<std::uint8_t>(id.size())},
                             Bytes(id.begin(), id.end()), {static_cast<std::uint8_t>(name.size())},
                             Bytes(name.begin(), name.end()), {access}});
}

// Goes past cDVBHSP and its events, so a test can check the texts alone.
std::shared_ptr<cDVBHService> Decoded(const Bytes& items)
{
    auto service = std::make_shared<cDVBHService>();
    service->Decode(Reply(8, 3, items));
    return service;
}

} // namespace

TEST_F(DvbhServices, RequestsAndCommandsBuildTheirBytes)
{
    struct Case {
        std::function<void(cDVBHSP&)> call;
        std::vector<std::string> frames;
    };
    // Indexes are sent high byte first, and PlayService puts their length in front: 300 is 0x012C,
    // which gives 02 01 2C. With a first argument of 0 the index is left out and the length is 0.
    // The largest index that fits is 65535, sent as FF FF.
    const Case cases[] = {
        {[](cDVBHSP& s) { s.RequestTVState(); }, {"03 81 00"}},
        {[](cDVBHSP& s) { s.RequestServiceState(); }, {"03 81 01"}},
        {[](cDVBHSP& s) { s.RequestNumberOfService(); }, {"03 81 02"}},
        {[](cDVBHSP& s) { s.RequestServiceDetails(2); }, {"03 81 03 00 02"}},
        {[](cDVBHSP& s) { s.RequestServiceDetails(65535); }, {"03 81 03 FF FF"}},
        {[](cDVBHSP& s) { s.StartStopTV(1); }, {"03 80 00 01 00"}},
        {[](cDVBHSP& s) { s.StartStopTV(0); }, {"03 80 00 00 00"}},
        {[](cDVBHSP& s) { s.PlayService(1, 300); }, {"03 80 01 01 02 01 2C"}},
        {[](cDVBHSP& s) { s.PlayService(0, 300); }, {"03 80 01 00 00"}},
    };
    for (const Case& c : cases) {
        c.call(sp);
        EXPECT_EQ(sent.take(), c.frames);
    }
    // An index that does not fit two bytes sends nothing.
    EXPECT_THROW(sp.RequestServiceDetails(65536), AppError);
    EXPECT_THROW(sp.PlayService(1, -1), AppError);
    EXPECT_TRUE(sent.take().empty());
}

TEST_F(DvbhServices, RepliesAndInformationRaiseTheirEvents)
{
    struct Case {
        ClsFrame frame;
        Events events;
    };
    // TV state 0xF2 gives 2, so its high bits are not used. The second item of a subtype 1 reply
    // selects the event: 1 plays, 2 buffers, 0 stops, and 3 raises nothing. Stop is accepted with
    // or without an index. Numbers arrive high byte first, so 0x01 0x05 is 261 and 0x01 0x02 is
    // 258.
    const Case cases[] = {
        {Reply(8, 0, {0x01, 0x01}), {"TVStateChange(1)"}},
        {Reply(8, 0, {0x01, 0xF2}, 4), {"TVStateChange(2)"}},
        {Reply(8, 0, {0x01, 0x00}), {"TVStateChange(0)"}},
        {Reply(8, 1, {0x04, 0x01, 0x02, 0x00, 0x05}), {"ServicePlay(5)"}},
        {Reply(8, 1, {0x04, 0x02, 0x02, 0x01, 0x05}, 4), {"ServiceBuffering(261)"}},
        {Reply(8, 1, {0x04, 0x00, 0x02, 0x01, 0x05}), {"ServiceStop"}},
        {Reply(8, 1, {0x04, 0x00}), {"ServiceStop"}},
        {Reply(8, 1, {0x04, 0x03, 0x02, 0x00, 0x05}), {}},
        {Reply(8, 2, {0x02, 0x01, 0x02}), {"NumberOfServiceUpdated(258)"}},
        {Reply(8, 3, Details(1, 0x80, 1, 0x81, "id", "News", 0x03)), {"ServiceDetailsUpdated"}},
        {Reply(8, 4, {0x01, 0x01}), {}},
        // A failed reply carries result bytes where the items are: it is ignored.
        {FailedReply(8, 0, 0x0203, {0x01}), {}},
        {FailedReply(8, 2, 0x0106, {0x01, 0x02}), {}},
        // Other types and categories.
        {Reply(4, 0, {0x01, 0x01}), {}},
        {Trace(8, 0, {0x01, 0x01}), {}},
    };
    for (const Case& c : cases) {
        sp.Decode(c.frame);
        EXPECT_EQ(log.take(), c.events) << c.frame.formatToString().toStdString();
    }
    // The state replies bring 1, 2 and then 0. The failed, foreign and trace frames after them
    // carry 1 and must not replace that last value.
    EXPECT_EQ(sp.TVState(), 0);
    // ASSERT ends the test here if the list is empty, since services[0] would then read past its
    // end.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]->ServiceName(), "News");
}

TEST_F(DvbhServices, ServiceTexts)
{
    struct Case {
        Bytes items;
        std::int32_t index;
        const char* number;
        const char* type;
        const char* toAir;
    };
    // The top bit of the number and of the type says whether the value is valid: 0x81 0x02 gives
    // 0x0102, or 258, while 0x01 0x02 gives ***. A valid type code without a name, such as 0x85,
    // reads Unknown. The access byte holds two pairs of bits, and a pair counts when both its bits
    // are set: 0x0F gives both words, 0x0C Clear, 0x03 Free, and 0x05 neither.
    const Case cases[] = {
        {Details(0x0100, 0x81, 0x02, 0x82, "", "", 0x0F), 256, "258", "Radio", "Free ,Clear"},
        {Details(0, 0x01, 0x02, 0x85, "", "", 0x0C), 0, "***", "Unknown", "Clear"},
        {Details(65535, 0x7F, 0xFF, 0x02, "", "", 0x03), 65535, "***", "***", "Free"},
        {Details(7, 0xFF, 0xFF, 0x81, "", "", 0x05), 7, "32767", "TV", ""},
        {Details(7, 0x80, 0x00, 0x83, "", "", 0xF0), 7, "0", "Data", ""},
    };
    for (const Case& c : cases) {
        const auto service = Decoded(c.items);
        EXPECT_EQ(service->Index(), c.index);
        EXPECT_EQ(service->Number(), c.number);
        EXPECT_EQ(service->sType(), c.type);
        EXPECT_EQ(service->ToAirProperty(), c.toAir);
    }
    // The id and the name are Windows-1252 texts of the lengths given.
    const auto named = Decoded(Details(1, 0x80, 1, 0x81, "urn:dvb:\x80", "Caf\xE9 TV ", 0x00));
    // Byte 0x80 is the euro sign in Windows-1252. The blank at the end of the name is kept, as the
    // next check shows.
    EXPECT_EQ(named->ServiceID(), QString::fromUtf8("urn:dvb:\u20AC"));
    EXPECT_EQ(named->ServiceName(), QString::fromUtf8("Caf\u00E9 TV "));
}

TEST_F(DvbhServices, ShortDetailsRaiseNoEvent)
{
    const Bytes valid = Details(3, 0x80, 3, 0x81, "svc-3", "Sport", 0x03);
    // Cuts the reply at each length, down to the case where just the access byte is missing. The
    // error must come before the event, so listeners never get a half-filled service.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { sp.Decode(Reply(8, 3, cut)); }, "details of " + std::to_string(length));
    }
    for (const Bytes& items : {Bytes{0x01}, Bytes{0x04, 0x01, 0x02, 0x00}, Bytes{0x02, 0x01}}) {
        // The number of items picks the subtype: one item for the TV state, four for a play reply
        // with half an index, two for half a service count.
        const std::uint8_t subtype = items.size() == 1 ? 0 : items.size() == 4 ? 1 : 2;
        nas_test::ExpectFrameError([&] { sp.Decode(Reply(8, subtype, items)); }, "reply");
    }
    EXPECT_TRUE(log.take().empty());
    // The uncut reply decodes on the same object, which shows that the errors came from the
    // missing bytes and that they left the object usable.
    sp.Decode(Reply(8, 3, valid));
    EXPECT_EQ(log.take(), Events{"ServiceDetailsUpdated"});
}

} // namespace cDVBHSPTest
