// The media list (application 2, type 4, subtype 12) and its media: the request cascade of a
// media-list reply, memory and trace authorisation, and what malformed frames change.
#include "StorageTestSupport.h"

#include "AppError.h"
#include "ClsSessions.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace storage_test {
namespace {

using Media = StorageFixture;

std::vector<std::int32_t> ids(const ClsMedias& medias)
{
    std::vector<std::int32_t> out;
    for (const auto& m : medias.NewEnum())
        out.push_back(m->ID());
    return out;
}

TEST_F(Media, ListRepliesAskEachMediumInTurn)
{
    struct Case {
        const char* what;
        std::uint8_t features;
        bool traceFile;
        std::vector<std::string> sent;
    };
    const std::string auth1 = "41 0C 02 01 01", memory1 = "41 0C 03 01 01", sessions1 = "61 00 01 01";
    const std::string auth2 = "41 0C 02 01 02", memory2 = "41 0C 03 01 02", sessions2 = "61 00 01 02";
    const std::string auth0 = "41 0C 02 01 00";
    const Case cases[] = {
        {"full trace storage", 0x10, false, {auth1, memory1, sessions1, auth2, memory2, sessions2, auth0}},
        {"limited trace storage", 0x01, false, {auth1, memory1, sessions1, auth2, memory2, sessions2, auth0}},
        {"no trace storage", 0x0E, false, {auth1, auth2, auth0}},
        {"trace file", 0x11, true, {}},
    };
    for (const Case& c : cases) {
        declareFeatures(c.features);
        mobile.setVirtual(c.traceFile);
        receiveMediaList({1, 2, 0});
        EXPECT_THAT(takeSent(), ElementsAreArray(c.sent)) << c.what;
        EXPECT_THAT(ids(medias), ElementsAre(1, 2, 0)) << c.what;
        EXPECT_TRUE(medias.IsMediaSupported(0));
        EXPECT_FALSE(medias.IsMediaSupported(3));
    }
    // An empty list (an information frame this time) clears the list and asks nothing.
    aid2G5.Decode(Info(4, 12, {0, 0}));
    EXPECT_EQ(medias.count(), 0);
    EXPECT_THAT(takeSent(), IsEmpty());
}

TEST_F(Media, ListReplacesTheMediaAndTheirSessions)
{
    receiveMediaList({1, 2});
    const std::shared_ptr<clsMedia> kept = medias.Media(2);
    aid2G5.Decode(Reply(6, 0, {2, 1, 9}));
    ASSERT_EQ(kept->Sessions()->count(), 1);
    // The list ignores the result field and the high bits of its kind.
    aid2G5.Decode(Received(4, 12, 2, {0x10, 1, 2}, 3));
    EXPECT_THAT(ids(medias), ElementsAre(2));
    EXPECT_NE(medias.Media(2), kept);
    EXPECT_EQ(medias.Media(2)->Sessions()->count(), 0);
    // A window's reference keeps the old medium, now without a list.
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_EQ(kept->Sessions()->count(), 1);
    EXPECT_EQ(medias.Media(2)->Parent(), &medias);
    EXPECT_EQ(medias.Media(2)->Sessions()->Parent(), medias.Media(2).get());
    EXPECT_THROW(medias.Media(1), AppError);
    // Requests and commands are not media frames.
    aid2G5.Decode(Received(4, 12, 1, {0, 0}));
    aid2G5.Decode(Received(4, 12, 6, {0, 0}));
    EXPECT_THAT(ids(medias), ElementsAre(2));
    medias.CLear();
    EXPECT_EQ(medias.count(), 0);
}

TEST_F(Media, MalformedListsChangeNothingAndAskNothing)
{
    declareFeatures(0x10);
    receiveMediaList({2});
    takeSent();
    const Bytes lists[] = {
        {0, 3, 1, 2, 1},   // a repeated id
        {0, 3, 1, 2},      // fewer ids than announced
        {0},               // no count
        {},                // no kind
    };
    for (const Bytes& items : lists) {
        EXPECT_THROW(aid2G5.Decode(Reply(4, 12, items)), AppError);
        EXPECT_THAT(ids(medias), ElementsAre(2));
        EXPECT_THAT(takeSent(), IsEmpty());
    }
}

TEST_F(Media, MemoryReadsInRoundedKilobytes)
{
    receiveMediaList({1, 2});
    int changes = 0;
    QObject::connect(medias.Media(2).get(), &clsMedia::MemoryChange, &scope, [&] { ++changes; });
    EXPECT_EQ(medias.Media(2)->FormatedTotalMemory(), "0 Ko");
    struct Case {
        std::uint32_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "0 Ko"}, {511, "0 Ko"}, {512, "1 Ko"}, {1535, "1 Ko"}, {1536, "2 Ko"},
                          {0x80000000u, "2097152 Ko"}, {0xFFFFFFFFu, "4194304 Ko"}};
    for (const Case& c : cases) {
        const auto b = [&](int shift) { return static_cast<std::uint8_t>(c.bytes >> shift); };
        aid2G5.Decode(Reply(4, 12, {3, 1, 2, b(24), b(16), b(8), b(0), 0, 0, 0x06, 0x00}));
        EXPECT_EQ(medias.Media(2)->FormatedTotalMemory(), c.text) << c.bytes;
        EXPECT_EQ(medias.Media(2)->FormatedFreeMemory(), "2 Ko");
        EXPECT_EQ(medias.Media(2)->TotalMemory(), static_cast<double>(c.bytes));
    }
    EXPECT_EQ(changes, 7);
    EXPECT_EQ(medias.Media(1)->FormatedFreeMemory(), "0 Ko");
    // A memory frame cut short, or naming a medium not listed, changes nothing.
    EXPECT_THROW(aid2G5.Decode(Reply(4, 12, {3, 1, 2, 0, 0, 0x10, 0, 0, 0, 0})), AppError);
    EXPECT_THROW(aid2G5.Decode(Reply(4, 12, {3, 1, 4, 0, 0, 0x10, 0, 0, 0, 0x10, 0})), AppError);
    EXPECT_EQ(medias.Media(2)->FormatedTotalMemory(), "4194304 Ko");
    EXPECT_EQ(changes, 7);
}

TEST_F(Media, TraceAuthorisationFillsTheSubtypeTable)
{
    receiveMediaList({1, 2});
    clsMedia& medium = *medias.Media(1);
    int changes = 0;
    QObject::connect(&medium, &clsMedia::TraceAuthorizationChange, &scope, [&] { ++changes; });
    // Two entries: the first one with L = 9 (four extra bytes skipped), type 0x27 read as 7.
    aid2G5.Decode(Info(4, 12, {2, 1, 1, 2, 9, 0x00, 0x80, 0, 0, 0x0F, 0xEE, 0xEE, 0xEE, 0xEE, 5, 0x27, 0, 0, 0, 7}));
    EXPECT_EQ(medium.SupportedSubtype(0), 0x8000000Fu);
    EXPECT_EQ(medium.SupportedSubtype(7), 7u);
    EXPECT_EQ(medium.SupportedSubtype(9), 0u);
    EXPECT_EQ(changes, 1);
    // A later reply keeps the types it does not name.
    aid2G5.Decode(Info(4, 12, {2, 1, 1, 1, 5, 9, 0, 0, 0, 3}));
    EXPECT_EQ(medium.SupportedSubtype(0), 0x8000000Fu);
    EXPECT_EQ(medium.SupportedSubtype(9), 3u);
    EXPECT_EQ(changes, 2);
    // A type above 10 or a cut entry: nothing stored, no event. Item 1 = 0x12 reaches the
    // medium, which compares the whole byte and ignores it.
    const Bytes ignored[] = {{2, 1, 1, 2, 5, 1, 0, 0, 0, 1, 5, 11, 0, 0, 0, 1}, {2, 1, 1, 1, 5, 1, 0, 0, 0}};
    for (const Bytes& items : ignored)
        EXPECT_THROW(aid2G5.Decode(Info(4, 12, items)), AppError);
    aid2G5.Decode(Info(4, 12, {0x12, 1, 1, 1, 5, 1, 0, 0, 0, 1}));
    EXPECT_EQ(medium.SupportedSubtype(1), 0u);
    EXPECT_EQ(changes, 2);
    EXPECT_THROW(medium.SupportedSubtype(11), AppError);
    EXPECT_THROW(medium.SupportedSubtype(-1), AppError);
}

TEST_F(Media, NamesAndSentFrames)
{
    const char* const names[] = {"USB (def.)", "Zelo mem", "SD card", "JAVA", "BT", ""};
    for (std::int32_t id = 0; id < 6; ++id)
        EXPECT_EQ(clsMedia(nullptr, id).Name(), names[id]) << id;
    EXPECT_EQ(clsMedia(nullptr, -1).Name(), "");
    receiveMediaList({2});
    takeSent();
    medias.RequestList();
    medias.RequestMediaConnection();
    medias.Media(2)->DeleteAllSession();
    storage.StopRetreiving();
    EXPECT_THAT(takeSent(), ElementsAre("41 0C 00 00", "41 0C 01 00", "60 00 01 02", "60 01 00 00"));
}

} // namespace
} // namespace storage_test
