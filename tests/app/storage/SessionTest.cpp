// Stored sessions (application 2, type 6): session lists and information, their texts, the
// frames sent for a session, the retrieval progress events and the markers.
#include "StorageTestSupport.h"

#include "AppError.h"
#include "ClsSession.h"
#include "ClsSessions.h"
#include "NasTestSupport.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace storage_test {
namespace {

using Sessions = StorageFixture;

// Keeps the order of the collection, so the tests can compare it with the order of the reply.
std::vector<std::int32_t> ids(const ClsSessions& sessions)
{
    std::vector<std::int32_t> out;
    for (const auto& s : sessions.NewEnum())
        out.push_back(s->ID());
    return out;
}

// Splits a number into four bytes, highest first, as the frames carry it: 4096 becomes 0, 0, 0x10,
// 0.
Bytes u32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A session-information reply of session `id` on medium 2.
ClsFrame SessionInfo(std::uint8_t id, std::uint32_t size, std::uint32_t start, std::uint32_t end, std::uint8_t result = 0)
{
    Bytes items{2, id};
    // The order size, start, end is the order in the frame, so it must not be changed.
    for (const std::uint32_t v : {size, start, end}) {
        const Bytes b = u32(v);
        items.insert(items.end(), b.begin(), b.end());
    }
    return Reply(6, 1, items, result);
}

TEST_F(Sessions, ListRepliesReplaceTheListAndAskForEverySession)
{
    receiveMediaList({1, 2});
    takeSent();
    // The list object stays while a reply replaces its content, so this reference remains usable
    // through the whole test.
    ClsSessions& list = *medias.Media(2)->Sessions();
    aid2G5.Decode(Reply(6, 0, {2, 3, 7, 3, 200}));
    EXPECT_THAT(ids(list), ElementsAre(7, 3, 200));
    // The information requests leave after the event's handlers have run.
    EXPECT_EQ(sentAtEvent, 0u);
    // One request for each session, in list order, with the medium and the session as the last two
    // bytes: 200 is C8.
    EXPECT_THAT(takeSent(), ElementsAre("61 01 02 02 07", "61 01 02 02 03", "61 01 02 02 C8"));
    EXPECT_THAT(takeEvents(), ElementsAre("list 2"));
    aid2G5.Decode(SessionInfo(3, 4096, 0, 86400));
    // The shared pointer keeps this session alive after the next reply drops it, so the old and
    // the new object can be compared.
    const std::shared_ptr<ClsSession> kept = list.Item(3);
    EXPECT_EQ(kept->FormatedSize(), "4 kB");

    // A new list: sessions still listed come back without information.
    aid2G5.Decode(Reply(6, 0, {2, 2, 3, 9}));
    EXPECT_THAT(ids(list), ElementsAre(3, 9));
    EXPECT_NE(list.Item(3), kept);
    EXPECT_EQ(list.Item(3)->FormatedSize(), "***");
    // A replaced session is cut loose from its list, so whoever still holds it finds no parent.
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_EQ(list.Item(9)->Parent(), &list);
    EXPECT_THROW(list.Item(7), AppError);
    takeSent();
    takeEvents();

    // On a trace file nothing is asked; an empty list empties the medium's list.
    mobile.setVirtual(true);
    aid2G5.Decode(Reply(6, 0, {2, 0}));
    EXPECT_EQ(list.count(), 0);
    EXPECT_THAT(takeSent(), IsEmpty());
    // The event is raised even for an empty list on a trace file, where no request is sent.
    EXPECT_THAT(takeEvents(), ElementsAre("list 2"));
}

TEST_F(Sessions, BadListRepliesChangeNothing)
{
    receiveMediaList({2});
    aid2G5.Decode(Reply(6, 0, {2, 1, 5}));
    takeSent();
    takeEvents();
    ClsSessions& list = *medias.Media(2)->Sessions();
    // In turn: a repeated id, fewer ids than announced, no count, and a medium that is not listed.
    const Bytes bad[] = {{2, 3, 1, 2, 1}, {2, 3, 1, 2}, {2}, {4, 1, 1}};
    for (const Bytes& items : bad)
        EXPECT_THROW(aid2G5.Decode(Reply(6, 0, items)), AppError);
    // A failed reply is ignored without a look at its content.
    aid2G5.Decode(Reply(6, 0, {2, 0}, 3));
    EXPECT_THAT(ids(list), ElementsAre(5));
    EXPECT_THAT(takeSent(), IsEmpty());
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(Sessions, InformationGivesSizesAndDates)
{
    receiveMediaList({2});
    aid2G5.Decode(Reply(6, 0, {2, 1, 7}));
    takeEvents();
    // Information replies update this object in place. The reference stays valid because no
    // further session list arrives in this test.
    const ClsSession& session = *medias.Media(2)->Sessions()->Item(7);
    EXPECT_EQ(session.FormatedSize(), "***");
    EXPECT_EQ(session.StartTime(), "***");
    EXPECT_EQ(session.EndTime(), "***");
    struct Case {
        std::uint32_t size, start, end;
        const char* texts;
    };
    // Sizes are cut to whole kilobytes, so 2047 reads "1 kB", but a size from 1 to 1023 still
    // reads 1 and only zero reads 0. Times are seconds since 1970, day first: 1210640461 is 3661
    // seconds after 1210636800, hence 01:01:01.
    const Case cases[] = {
        {0, 0, 86400, "0 kB | 01/01/1970 00:00:00 | 02/01/1970 00:00:00"},
        {1, 1210636800, 1210640461, "1 kB | 13/05/2008 00:00:00 | 13/05/2008 01:01:01"},
        {1023, 0, 0, "1 kB | 01/01/1970 00:00:00 | 01/01/1970 00:00:00"},
        {1024, 0, 0, "1 kB | 01/01/1970 00:00:00 | 01/01/1970 00:00:00"},
        {2047, 0, 0, "1 kB | 01/01/1970 00:00:00 | 01/01/1970 00:00:00"},
        {2048, 0, 0, "2 kB | 01/01/1970 00:00:00 | 01/01/1970 00:00:00"},
        // 2^31 and more stay unsigned: sizes, and dates after January 2038.
        {0x80000000u, 0x80000000u, 0xFFFFFFFFu, "2097152 kB | 19/01/2038 03:14:08 | 07/02/2106 06:28:15"},
    };
    for (const Case& c : cases) {
        aid2G5.Decode(SessionInfo(7, c.size, c.start, c.end));
        const std::string texts = (session.FormatedSize() + " | " + session.StartTime() + " | " + session.EndTime()).toStdString();
        EXPECT_EQ(texts, c.texts) << c.size;
        EXPECT_EQ(session.Size(), static_cast<double>(c.size));
    }
    // Each accepted reply raises exactly one event, also when its texts do not differ from the
    // last ones.
    EXPECT_EQ(takeEvents().size(), std::size(cases));

    // Failed, short, or naming a session or medium not listed: nothing changes.
    aid2G5.Decode(SessionInfo(7, 4096, 0, 0, 5));
    // Unlike the failed reply, which is ignored quietly, these three raise an error: an unlisted
    // session, an unlisted medium, and a content one byte short.
    EXPECT_THROW(aid2G5.Decode(SessionInfo(8, 4096, 0, 0)), AppError);
    EXPECT_THROW(aid2G5.Decode(Reply(6, 1, {1, 7, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0})), AppError);
    EXPECT_THROW(aid2G5.Decode(Reply(6, 1, {2, 7, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})), AppError);
    // The size is still that of the last row of the table.
    EXPECT_EQ(session.FormatedSize(), "2097152 kB");
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(Sessions, SessionFramesNameTheirMedium)
{
    receiveMediaList({2});
    aid2G5.Decode(Reply(6, 0, {2, 1, 7}));
    takeSent();
    // Held by a shared pointer, because the list gives up its own hold in the removal below.
    const std::shared_ptr<ClsSession> session = medias.Media(2)->Sessions()->Item(7);
    session->Retreive();
    session->Delete();
    session->RequestInfo();
    EXPECT_THAT(takeSent(), ElementsAre("60 01 02 02 02 07", "60 01 01 02 02 07", "61 01 02 02 07"));
    // Once its list let go of it, the session no longer knows its medium.
    medias.Media(2)->Sessions()->Remove(7);
    // The medium's number is part of the frame, so without a list the request fails before
    // anything is sent.
    EXPECT_THROW(session->Retreive(), AppError);
    EXPECT_THROW(medias.Media(2)->Sessions()->Remove(7), AppError);
    EXPECT_THAT(takeSent(), IsEmpty());
}

TEST_F(Sessions, ProgressInformationRaisesItsEventsInOrder)
{
    struct Case {
        Bytes items;
        std::vector<std::string> events;
    };
    // The last two bytes are percentages. The first decides between start (0), progress and end
    // (100 or more); the second adds "completed" from 100 on and is shown as 100 at most, so 50
    // and 150 give "50% 100%" and "completed". "started" comes in front only where both are 0.
    // Before them, 1, 12 reads as "1/12" and a single 0 as "0/0".
    const Case cases[] = {
        {{2, 2, 7, 1, 0, 0, 0}, {"started 2/7", "start 0/0"}},
        {{2, 2, 7, 1, 0, 40, 20}, {"progress 0/0 40% 20%"}},
        {{2, 2, 7, 1, 0, 100, 60}, {"end 0/0"}},
        {{2, 2, 7, 2, 1, 12, 0, 60}, {"start 1/12"}},
        {{2, 2, 7, 2, 1, 12, 99, 99}, {"progress 1/12 99% 99%"}},
        {{2, 2, 7, 2, 1, 12, 100, 100}, {"end 1/12", "completed"}},
        {{2, 2, 7, 2, 1, 12, 150, 150}, {"end 1/12", "completed"}},
        {{2, 2, 7, 1, 0, 50, 150}, {"progress 0/0 50% 100%", "completed"}},
        {{2, 2, 7, 1, 0, 0, 100}, {"start 0/0", "completed"}},
        {{0}, {"canceled"}},
        {{1, 2, 7}, {"deleted 2/7"}},
        {{3, 2, 7}, {}},
        // Cut short: no event at all.
        {{2, 2, 7, 2, 1, 12, 100}, {}},
        {{2, 2, 7, 1, 0, 0}, {}},
        {{1, 2}, {}},
    };
    for (const Case& c : cases) {
        // Some of the cut frames may raise an error. Only the events count here, so it is
        // swallowed.
        try {
            aid2G5.Decode(Info(6, 1, c.items));
        } catch (const AppError&) {
        }
        EXPECT_THAT(takeEvents(), ElementsAreArray(c.events)) << ::testing::PrintToString(c.items);
    }
    // A deletion leaves the session listed.
    receiveMediaList({2});
    // The session must be listed first, or the count after the deletion would prove nothing.
    aid2G5.Decode(Reply(6, 0, {2, 1, 7}));
    aid2G5.Decode(Info(6, 1, {1, 2, 7}));
    EXPECT_EQ(medias.Media(2)->Sessions()->count(), 1);
}

TEST_F(Sessions, BlocksAndMarkersLiveOrReplayed)
{
    // The block event carries the frame's time stamp: 0x12345678 is 305419896.
    aid2G5.Decode(Received(6, 0, 3, {0, 2, 0xAB, 0xCD}, 0, 0x12345678));
    for (const bool traceFile : {false, true}) {
        mobile.setVirtual(traceFile);
        // The last four bytes are seconds since 1970, of which the event shows the time of day:
        // 0x499602D2 is 1234567890, hence 23:31:30, and 0x0001517F in the next frame is 86399, the
        // last second of a day.
        aid2G5.Decode(Info(6, 2, {0x11, 12, 0x49, 0x96, 0x02, 0xD2}));
        aid2G5.Decode(Info(6, 2, {0x00, 12, 0x00, 0x01, 0x51, 0x7F}));
    }
    EXPECT_THAT(takeEvents(), ElementsAre("block 305419896", "marker Vocal 12 23:31:30", "marker Numeric 12 23:59:59",
                                          "marker Vocal 12 23:31:30", "marker Numeric 12 23:59:59"));
    ASSERT_EQ(markers.size(), 4u);
    // The replayed marker is an object of its own, although its text equals the live one.
    EXPECT_NE(markers[0], markers[2]);
    EXPECT_EQ(markers[0]->TimeStamp(), 1u);
    // Short markers, failed or other subtypes and other categories raise nothing.
    EXPECT_THROW(aid2G5.Decode(Info(6, 2, {0x01, 12, 0x49, 0x96, 0x02})), AppError);
    aid2G5.Decode(Info(6, 3, {0x01, 12, 0x49, 0x96, 0x02, 0xD2}));
    aid2G5.Decode(Reply(6, 2, {0x01, 12, 0x49, 0x96, 0x02, 0xD2}));
    aid2G5.Decode(Received(6, 2, 5, {0x01, 12, 0x49, 0x96, 0x02, 0xD2}));
    EXPECT_THAT(takeEvents(), IsEmpty());
}

// Everything the storage service shows of the phone's media and sessions.
std::string storageState(const ClsMedias& medias)
{
    // One text holds the whole state, so a single comparison shows whether a refused frame changed
    // anything.
    std::string out;
    for (const auto& medium : medias.NewEnum()) {
        out += "[" + std::to_string(medium->ID()) + " " + (medium->FormatedTotalMemory() + " " + medium->FormatedFreeMemory()).toStdString();
        for (const auto& session : medium->Sessions()->NewEnum())
            out += " " + std::to_string(session->ID()) + ":" + std::to_string(session->InformationValid()) + " "
                   + (session->FormatedSize() + " " + session->StartTime() + " " + session->EndTime()).toStdString();
        out += "]";
    }
    return out;
}

// Random frames of every kind the service reads: each decodes or is refused, and a refused
// frame raises no event, sends nothing and changes nothing.
TEST_F(Sessions, RandomFramesAreTakenOrRefusedWhole)
{
    // Media and sessions are listed first, so that random frames can hit existing entries and not
    // only unknown ones.
    receiveMediaList({1, 2});
    aid2G5.Decode(Reply(6, 0, {2, 2, 1, 2}));
    int taken = 0;
    int refused = 0;
    const auto feed = [&](const ClsFrame& trace, std::uint8_t typeAndCategory) {
        Bytes bytes = trace.bytes();
        // Byte 4 holds the type in its upper half and the category in its lower half: type 6 with
        // category 2 is 0x62. It is set after the random change, so each frame still reaches the
        // storage service.
        bytes[4] = typeAndCategory;
        ClsFrame frame;
        frame.setDataArray(bytes);
        // Empties both records, so whatever is found after a refusal comes from this frame alone.
        takeEvents();
        takeSent();
        const std::size_t markersBefore = markers.size();
        // Taken anew for each frame, because accepted frames do change the state.
        const std::string before = storageState(medias);
        try {
            aid2G5.Decode(frame);
            ++taken;
        } catch (const AppError&) {
            ++refused;
            EXPECT_THAT(takeEvents(), IsEmpty()) << frame.formatToString().toStdString();
            EXPECT_THAT(takeSent(), IsEmpty()) << frame.formatToString().toStdString();
            EXPECT_EQ(markers.size(), markersBefore);
            EXPECT_EQ(storageState(medias), before) << frame.formatToString().toStdString();
            // Passed on so that the caller of this function also learns of the refusal.
            throw;
        }
    };
    const std::pair<int, Bytes> valid[] = {
        {0, {0, 0, 0, 1, 0, 0, 0, 2, 2, 1, 2}},                         // session list
        {1, {0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},   // session information
        {2, {0, 0, 0, 1, 0, 0, 0x11, 3, 0, 0, 0, 1}},                   // marker
    };
    for (const auto& [subtype, content] : valid) {
        // The same contents go through each of these categories, so a refusal has to leave no
        // trace in any of them.
        for (const int category : {2, 3, 4}) {
            nas_test::FuzzFrames(6, subtype, content, 24,
                                 [&](const ClsFrame& trace) { feed(trace, static_cast<std::uint8_t>(6 << 4 | category)); });
        }
    }
    nas_test::FuzzFrames(4, 12, {0, 0, 0, 1, 0, 0, 2, 1, 1, 1, 5, 0, 0, 0, 0, 1}, 24,
                         [&](const ClsFrame& trace) { feed(trace, 4 << 4 | 2); });
    // Both outcomes must occur often. Without these limits the test would also pass if nearly all
    // frames were taken and the checks for refused ones hardly ran.
    EXPECT_GT(taken, 1000);
    EXPECT_GT(refused, 1000);
}

} // namespace
} // namespace storage_test
