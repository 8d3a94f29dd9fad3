// The storage service against a simulated phone with trace storage, through the real
// connector: the media and session cascade, retrieval, deletion, and markers live and
// replayed from a retrieved session.
#include "LinkTestSupport.h"

#include "ClsMArker.h"
#include "ClsMedias.h"
#include "ClsSession.h"
#include "ClsSessions.h"
#include "c2G5Storage.h"
#include "clsMedia.h"

#include "phone/handlers/StorageModel.h"
#include "tracefile/TraceFormat.h"

#include <gmock/gmock.h>

#include <QFile>

#include <map>

namespace storagephonetest {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace linktest;

// 1700000001 is 14/11/2023 22:13:21 UTC. The literal dates and times expected below are counted
// back from it, so changing it breaks them.
constexpr std::int64_t kPlugSeconds = 1700000001;
// Long enough for the retrieval of any stored session of the default media.
constexpr std::int64_t kWholeRetrievalMs = 30 * vorn::storage::RetrievalBlockPeriodMs;

// Tests act through the connector's media and session objects, then compare the outcome with the
// phone engine's own storage model. Signals become short strings in one ordered list, so a check
// covers both what was raised and in which sequence.
class StoragePhone : public LinkFixture {
protected:
    // Plugs and connects phone 1 with these software features and declares its capabilities.
    TestPhone& connectStoragePhone(std::uint8_t features)
    {
        // The feature byte is set twice, here for the simulated phone and below in the declared
        // capabilities, so that both ends of the link agree on it.
        vorn::PhoneConfig config;
        config.imei = imei(1);
        config.clockAtPlugSeconds = kPlugSeconds;
        config.firstFrameNumber = 1000;
        config.softwareFeatures = features;
        // The reference returned at the end outlives this local pointer, so it is valid only while
        // something else still shares the phone.
        auto phone = std::make_shared<TestPhone>(clock, config, tables);
        server->plug(phone);
        makeConnector();
        connector->Connect(2, imei(1), 1);
        settle();
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.softwareFeatures = features;
        learnPhone(*phone, declared);
        // Whatever the connection asked for on its own has been answered.
        runFor(500);
        // Drops the connection's own requests, so the next takeSent holds only what the test
        // causes. The storage listeners are attached afterwards for the same reason.
        phone->takeSent();
        listenStorage();
        return *phone;
    }

    c2G5Storage& storage() { return *connector->ConnectedZelo()->AId2G5()->Storage(); }
    ClsMedias& medias() { return *storage().Medias(); }

    // The storage events, and each retrieval object's data bytes as the trace storage window
    // writes them, keyed "trace" or "marker N".
    void listenStorage()
    {
        c2G5Storage& s = storage();
        QObject* const ctx = &context;
        // The slots outlive this method, so they copy note instead of referring to it. Having
        // context as receiver ends the connections when it is destroyed.
        const auto note = [this](std::string e) { storageEvents.push_back(std::move(e)); };
        // Clearing through operator[] creates the entry even if no block follows, so
        // retrieved.size() counts the distinct objects started.
        QObject::connect(&s, &c2G5Storage::ObjectRetrieveStart, ctx, [this](std::int32_t type, std::int32_t id) {
            object = type == 0 ? std::string("trace") : "marker " + std::to_string(id);
            retrieved[object].clear();
        });
        QObject::connect(&s, &c2G5Storage::ObjectRetrieveEnd, ctx, [this](std::int32_t, std::int32_t) { object.clear(); });
        QObject::connect(&s, &c2G5Storage::SessionBlocReceived, ctx, [this](const ClsFrame& f) {
            // The name is empty before the first start and after each end, so a block arriving
            // outside an object is not stored.
            if (object.empty())
                return;
            // Items 0 and 1 hold the byte count, high byte first: 0x01 and 0x02 give 258, so the
            // data runs from item 2 to item 259.
            const int length = f.Item(0) << 8 | f.Item(1);
            for (int i = 0; i < length; ++i)
                retrieved[object].push_back(f.Item(2 + i));
        });
        QObject::connect(&s, &c2G5Storage::SessionRetrievingStarted, ctx,
                         [=](std::int32_t m, std::int32_t id) { note("started " + std::to_string(m) + "/" + std::to_string(id)); });
        QObject::connect(&s, &c2G5Storage::SessionRetrievingCompleted, ctx, [=] { note("completed"); });
        QObject::connect(&s, &c2G5Storage::SessionRetrievingCanceled, ctx, [=] { note("canceled"); });
        QObject::connect(&s, &c2G5Storage::SessionDeleted, ctx,
                         [=](std::int32_t m, std::int32_t id) { note("deleted " + std::to_string(m) + "/" + std::to_string(id)); });
        QObject::connect(&s, &c2G5Storage::SessionListChange, ctx, [=](std::int32_t m) { note("list " + std::to_string(m)); });
        QObject::connect(&s, &c2G5Storage::MarkerReached, ctx, [=, this](const std::shared_ptr<ClsMArker>& m) {
            note("marker " + m->sMarkerType().toStdString() + " " + std::to_string(m->ID()) + " " + m->sTime().toStdString());
            lTimes.push_back(m->lTime());
        });
    }

    // The media list and what follows from it, until the phone has answered everything.
    void requestMedia(TestPhone& phone)
    {
        // One request goes out here; the follow-ups for media and sessions depend on the replies,
        // so the link has to run before the sent frames are taken.
        medias().RequestList();
        runFor(300);
        sent = phone.takeSent();
    }

    std::vector<std::string> takeStorageEvents()
    {
        // Swapping empties the record, so each check sees only the events since the previous take.
        std::vector<std::string> out;
        out.swap(storageEvents);
        return out;
    }

    std::vector<std::string> sent;
    std::vector<std::string> storageEvents;
    std::map<std::string, vorn::Bytes> retrieved;
    std::string object;
    std::vector<double> lTimes;
};

TEST_F(StoragePhone, MediaListAsksForEachMediumAndItsSessions)
{
    TestPhone& phone = connectStoragePhone(0x10);
    requestMedia(phone);
    // Media 1 and 2 each get three requests, medium 0 only one and no session list. The session
    // requests follow once the lists are in; their last two bytes are medium and session: 01 01,
    // 01 02 and 02 07.
    EXPECT_THAT(sent, ElementsAre("41 0C 00 00", "41 0C 02 01 01", "41 0C 03 01 01", "61 00 01 01", "41 0C 02 01 02",
                                  "41 0C 03 01 02", "61 00 01 02", "41 0C 02 01 00", "61 01 02 01 01", "61 01 02 01 02",
                                  "61 01 02 02 07"));
    EXPECT_THAT(takeStorageEvents(), ElementsAre("list 1", "list 2"));
    ASSERT_EQ(medias().count(), 3);
    std::vector<std::string> names;
    for (const auto& m : medias().NewEnum())
        names.push_back(m->Name().toStdString());
    EXPECT_THAT(names, ElementsAre("Zelo mem", "SD card", "USB (def.)"));

    vorn::storage::PhoneStorage& stored = vorn::storage::storageOf(phone.engine());
    const clsMedia& sd = *medias().Media(2);
    EXPECT_EQ(sd.FormatedTotalMemory(), "1048576 Ko");
    EXPECT_EQ(sd.FreeMemory(), stored.medium(2)->freeBytes());
    EXPECT_EQ(sd.SupportedSubtype(9), phone.engine().tables().traceSubtypes(2, 9));
    EXPECT_EQ(medias().Media(0)->SupportedSubtype(7), phone.engine().tables().traceSubtypes(2, 7));
    // Session 7 is the third recording: it ends three hours before the phone was plugged.
    const ClsSession& session = *sd.Sessions()->Item(7);
    const vorn::storage::StoredSession& recorded = *stored.medium(2)->session(7);
    EXPECT_EQ(session.Size(), recorded.size());
    // 22:13:21 less three hours gives 19:13:21, and the 40 s length of the recording puts its
    // start at 19:12:41.
    EXPECT_EQ(session.EndTime(), "14/11/2023 19:13:21");
    EXPECT_EQ(session.StartTime(), "14/11/2023 19:12:41");
    // The whole-number division drops the incomplete kilobyte: 2047 bytes would read "1 kB".
    EXPECT_EQ(session.FormatedSize(), QString::number(recorded.size() / 1024) + " kB");
    EXPECT_EQ(medias().Media(1)->Sessions()->count(), 2);
}

TEST_F(StoragePhone, PhoneWithoutTraceStorageListsNoMedia)
{
    // 0x0E is binary 0000 1110: bits 0 and 4 are clear, the two that the other tests set one at a
    // time. The list request still goes out, but nothing follows it.
    TestPhone& phone = connectStoragePhone(0x0E);
    requestMedia(phone);
    EXPECT_THAT(sent, ElementsAre("41 0C 00 00"));
    EXPECT_EQ(medias().count(), 0);
}

TEST_F(StoragePhone, RetrievalSendsTheSessionObjectByObject)
{
    // Bit 0 in place of the 0x10 used elsewhere; with it the trace header is expected to carry
    // LimitedStoredTrace.
    TestPhone& phone = connectStoragePhone(0x01);
    requestMedia(phone);
    takeStorageEvents();
    QObject::connect(connector->ConnectedZelo()->AId2G5()->Storage(), &c2G5Storage::ObjectRetrieveProgress, &context,
                     [&](std::int32_t, std::int32_t, std::int32_t o, std::int32_t t) {
                         // Both percentages must lie between 1 and 99, so a report of 0 or 100
                         // fails the test.
                         EXPECT_TRUE(o > 0 && o < 100 && t > 0 && t < 100) << o << " " << t;
                     });
    medias().Media(2)->Sessions()->Item(7)->Retreive();
    runFor(kWholeRetrievalMs);
    // A single request brings the whole session: the connector sends nothing more while the blocks
    // arrive.
    EXPECT_THAT(phone.takeSent(), ElementsAre("60 01 02 02 02 07"));
    EXPECT_THAT(takeStorageEvents(), ElementsAre("started 2/7", "completed"));
    const vorn::storage::StoredSession& recorded = *vorn::storage::storageOf(phone.engine()).medium(2)->session(7);
    EXPECT_EQ(retrieved["trace"], recorded.trace);
    EXPECT_EQ(retrieved["marker 2"], recorded.vocalMarkers.at(2));
    // Two entries mean that the trace and vocal marker 2 were the only objects started.
    EXPECT_EQ(retrieved.size(), 2u);
    // The trace is a stored trace file of a limited-storage phone.
    vorn::tracefile::Header header;
    std::size_t headerSize = 0;
    QString error;
    ASSERT_TRUE(vorn::tracefile::decodeHeader(retrieved["trace"], header, headerSize, error)) << error.toStdString();
    EXPECT_EQ(header.sourceKind, vorn::tracefile::LimitedStoredTrace);
    // The header's span must match the 40 s between the start and end times listed for session 7.
    EXPECT_EQ(header.endTime - header.startTime, 40);

    // A second retrieve, then a stop mid-way: canceled, and a stop with nothing running is refused.
    medias().Media(1)->Sessions()->Item(2)->Retreive();
    runFor(vorn::storage::RetrievalBlockPeriodMs + 70);   // its first block is in
    storage().StopRetreiving();
    runFor(100);
    EXPECT_THAT(takeStorageEvents(), ElementsAre("started 1/2", "canceled"));
    EXPECT_TRUE(object.size() > 0);   // the trace had not ended
    takeEvents();
    storage().StopRetreiving();
    runFor(100);
    EXPECT_THAT(takeStorageEvents(), IsEmpty());
    // Nothing was taken since the first retrieval, so this covers the second one and both stops.
    // The refused stop is still sent; it just raises no storage event.
    EXPECT_THAT(phone.takeSent(), ElementsAre("60 01 02 02 01 02", "60 01 00 00", "60 01 00 00"));
}

TEST_F(StoragePhone, RetrievalSuspendsTheTracesUntilItEnds)
{
    TestPhone& phone = connectStoragePhone(0x10);
    requestMedia(phone);
    // Set on the phone directly to give the retrieval something to suspend: the mask reads 0 while
    // it runs and 7 again once it completes.
    phone.engine().setTraceConfiguration(2, 9, 0x7);
    medias().Media(1)->Sessions()->Item(1)->Retreive();
    runFor(60);
    EXPECT_EQ(phone.engine().traceConfiguration(2, 9), 0u);
    runFor(kWholeRetrievalMs);
    // The list events are still here because this test did not take them after requestMedia.
    EXPECT_THAT(takeStorageEvents(), ElementsAre("list 1", "list 2", "started 1/1", "completed"));
    EXPECT_EQ(phone.engine().traceConfiguration(2, 9), 7u);
    // The retrieval ends with the connection: a new one finds nothing running.
    medias().Media(1)->Sessions()->Item(2)->Retreive();
    runFor(vorn::storage::RetrievalBlockPeriodMs + 60);   // started
    EXPECT_EQ(phone.engine().traceConfiguration(2, 9), 0u);
    connector->Disconnect(imei(1), 2);
    runFor(200);
    EXPECT_EQ(phone.engine().traceConfiguration(2, 6), 0u);
    // Losing the connection mid-way raises neither "completed" nor "canceled".
    EXPECT_THAT(takeStorageEvents(), ElementsAre("started 1/2"));
}

TEST_F(StoragePhone, DeletionIsAnnouncedAndTheNextListLeavesTheSessionOut)
{
    TestPhone& phone = connectStoragePhone(0x10);
    requestMedia(phone);
    takeStorageEvents();
    // Item takes the session's number, not its position: session 7 is the only one on medium 2,
    // and Item(2) still works below when one session is left on medium 1.
    medias().Media(1)->Sessions()->Item(1)->Delete();
    runFor(100);
    EXPECT_THAT(takeStorageEvents(), ElementsAre("deleted 1/1"));
    EXPECT_EQ(medias().Media(1)->Sessions()->count(), 2);   // until the next list
    medias().Media(1)->RequestSessionsList();
    runFor(100);
    EXPECT_EQ(medias().Media(1)->Sessions()->count(), 1);
    // The three requests go out without waiting for replies. The expected events show the deletion
    // handled before the list, which is why that list comes back empty.
    medias().Media(2)->DeleteAllSession();
    medias().Media(2)->RequestSessionsList();
    medias().Media(2)->RequestMemory();
    runFor(100);
    EXPECT_THAT(takeStorageEvents(), ElementsAre("list 1", "deleted 2/7", "list 2"));
    EXPECT_EQ(medias().Media(2)->Sessions()->count(), 0);
    EXPECT_EQ(medias().Media(2)->FormatedFreeMemory(), "1048576 Ko");
    // Deleting a session twice: the phone refuses the second (0x215) and announces nothing.
    medias().Media(1)->Sessions()->Item(2)->Delete();
    // This still finds the session because the local list changes only with the next list reply.
    medias().Media(1)->Sessions()->Item(2)->Delete();
    runFor(100);
    EXPECT_THAT(takeStorageEvents(), ElementsAre("deleted 1/2"));
    EXPECT_TRUE(vorn::storage::storageOf(phone.engine()).medium(1)->sessions.empty());
}

TEST_F(StoragePhone, MarkersLiveAndFromARetrievedSession)
{
    TestPhone& phone = connectStoragePhone(0x10);
    // The second argument picks the kind, 1 for vocal and 0 for numeric, and both kinds share one
    // numbering. Kind 2 returns 0 and raises no event.
    EXPECT_EQ(vorn::storage::setMarker(phone.engine(), 1), 1);
    EXPECT_EQ(vorn::storage::setMarker(phone.engine(), 0), 2);
    EXPECT_EQ(vorn::storage::setMarker(phone.engine(), 2), 0);
    settle();
    const std::vector<std::string> live = takeStorageEvents();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_THAT(live[0], ::testing::StartsWith("marker Vocal 1 "));
    EXPECT_THAT(live[1], ::testing::StartsWith("marker Numeric 2 "));
    EXPECT_EQ(lTimes[0], static_cast<double>(phone.engine().clockSeconds()));

    // The stored session 1 (the first recording, 20 s) played from its trace file.
    const vorn::storage::StoredSession& recorded = *vorn::storage::storageOf(phone.engine()).medium(1)->session(1);
    const QString path = TempPath(QStringLiteral("Traces.zf2"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(recorded.trace.data()), static_cast<qint64>(recorded.trace.size()));
    file.close();
    connector->Disconnect(imei(1), 2);
    settle();
    // The listeners are not attached again: the replayed markers reach them because the replay
    // feeds the same storage object as the live link did.
    openTrace(path);
    lTimes.clear();
    playToEnd();
    // The recording starts at 21:13:01, so markers 5, 10 and 15 s into it give these times.
    EXPECT_THAT(takeStorageEvents(), ElementsAre("marker Numeric 1 21:13:06", "marker Vocal 2 21:13:11", "marker Numeric 3 21:13:16"));
    EXPECT_EQ(lTimes.front(), static_cast<double>(recorded.startSeconds + 5));
}

} // namespace

} // namespace storagephonetest
