/*
 * Drives the DVB-H settings object with hand-built frames and checks what comes out: the bytes it
 * sends, the events it raises, and the table of subtype bitmaps with its feature byte. The fixture
 * records sent frames and events as texts, and take() hands them over and empties the record, so a
 * check covers what happened since the previous take(). Capabilities replies fill the table,
 * settings replies raise events and leave it alone. A reply that is too short must raise an error
 * before anything is stored or announced.
 */
#include "cDVBHIS.h"

#include "AppError.h"
#include "DvbhTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace cDVBHISTest {

using namespace dvbh_test;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so every test starts with a zero table and an
// empty log.
class DvbhSettings : public ::testing::Test {
protected:
    DvbhSettings()
    {
        // Each listener turns its event into a text, so one vector comparison checks the number,
        // the order and the arguments of the events together.
        log.listen(&is, &cDVBHIS::AVPathChange, [](std::int32_t p) { return "AVPathChange(" + std::to_string(p) + ")"; });
        log.listen(&is, &cDVBHIS::MuteChange, [](bool m) { return std::string("MuteChange(") + (m ? "true" : "false") + ")"; });
        log.listen(&is, &cDVBHIS::VolumeChange, [](std::int32_t v) { return "VolumeChange(" + std::to_string(v) + ")"; });
        log.listen(&is, &cDVBHIS::CapabilitiesChange, [] { return std::string("CapabilitiesChange"); });
    }

    // Reads the table through the public getter, one entry for each type from 0 to 10, so tests
    // can compare all of it at once.
    std::vector<std::int32_t> table() const
    {
        std::vector<std::int32_t> bitmaps;
        for (int type = 0; type < cDVBHIS::TypeCount; ++type)
            bitmaps.push_back(is.SupportedSubtype(type));
        return bitmaps;
    }

    // Members are built in this order and destroyed in reverse: sent exists before is and outlives
    // it, and log is gone before is.
    SentFrames sent;
    cDVBHIS is;
    EventLog log;
};

// A capabilities entry: length 5, the type, the 32-bit bitmap.
Bytes Entry(std::uint8_t type, std::uint32_t bitmap, std::uint8_t length = 5)
{
    Bytes entry(1u + length, 0xEE); // the bytes a longer entry carries beyond its bitmap
    entry[0] = length;
    entry[1] = type;
    // Writes the highest byte first: Entry(4, 0x13) gives 05 04 00 00 00 13. The last write goes
    // to index 5, so length must be at least 5.
    for (int i = 0; i < 4; ++i)
        entry[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bitmap >> (24 - 8 * i));
    return entry;
}

// Puts the entry count in the second byte, then the entries end to end, then one byte before the
// features. Capabilities({Entry(4, 0x13)}, 0x01) gives 00 01 05 04 00 00 00 13 01 01.
Bytes Capabilities(std::initializer_list<Bytes> entries, std::uint8_t features)
{
    Bytes items{0x00, static_cast<std::uint8_t>(entries.size())};
    for (const Bytes& e : entries)
        items = nas_test::Concat({items, e});
    return nas_test::Concat({items, {0x01, features}});
}

} // namespace

TEST_F(DvbhSettings, RequestsAndCommandsBuildTheirBytes)
{
    struct Case {
        std::function<void(cDVBHIS&)> call;
        std::vector<std::string> frames;
    };
    // The second byte holds the type 4 in its high half and 0 for a command or 1 for a request in
    // its low half; the third byte is the subtype. SetVolume(100) ends in 64, which is 100 in hex.
    // Volumes outside 0 to 100 send nothing and raise no error.
    const Case cases[] = {
        {[](cDVBHIS& s) { s.RequestCapaBilities(); }, {"03 41 04"}},
        {[](cDVBHIS& s) { s.RequestAVPathMode(); }, {"03 41 00"}},
        {[](cDVBHIS& s) { s.RequestMuteMode(); }, {"03 41 01 00 00"}},
        {[](cDVBHIS& s) { s.RequestVolume(); }, {"03 41 01 01 00"}},
        {[](cDVBHIS& s) { s.SetAVPath(2); }, {"03 40 00 01 02"}},
        {[](cDVBHIS& s) { s.SetMuteMode(1); }, {"03 40 01 00 01 01"}},
        {[](cDVBHIS& s) { s.SetMuteMode(0); }, {"03 40 01 00 01 00"}},
        {[](cDVBHIS& s) { s.SetVolume(100); }, {"03 40 01 01 01 64"}},
        {[](cDVBHIS& s) { s.SetVolume(0); }, {"03 40 01 01 01 00"}},
        {[](cDVBHIS& s) { s.SetVolume(101); }, {}},
        {[](cDVBHIS& s) { s.SetVolume(-1); }, {}},
    };
    for (const Case& c : cases) {
        c.call(is);
        EXPECT_EQ(sent.take(), c.frames);
    }
    // Sending announces nothing by itself; the events come from the phone's replies.
    EXPECT_TRUE(log.take().empty());
}

TEST_F(DvbhSettings, RepliesAndInformationRaiseTheirEvents)
{
    struct Case {
        ClsFrame frame;
        Events events;
    };
    // The high half of the audio setting byte is ignored, so 0xF0 still means mute and 0x11 still
    // means volume. For mute the lowest bit decides: 0x03 is true, 0x02 is false. A received
    // volume is passed on as it is, even 200, although SetVolume stops at 100.
    const Case cases[] = {
        {Reply(4, 0, {0x01, 0x02}), {"AVPathChange(2)"}},
        {Reply(4, 0, {0x01, 0x07}, 4), {"AVPathChange(7)"}},
        {Reply(4, 1, {0x03, 0x00, 0x01, 0x03}), {"MuteChange(true)"}},
        {Reply(4, 1, {0x03, 0xF0, 0x01, 0x02}, 4), {"MuteChange(false)"}},
        {Reply(4, 1, {0x03, 0x01, 0x01, 0x64}), {"VolumeChange(100)"}},
        {Reply(4, 1, {0x03, 0x11, 0x01, 0xC8}), {"VolumeChange(200)"}},
        // Another audio setting, another subtype, a failed reply, another type or category.
        {Reply(4, 1, {0x03, 0x02, 0x01, 0x01}), {}},
        {Reply(4, 2, {0x01, 0x02}), {}},
        {FailedReply(4, 0, 0x0203, {0x01, 0x02}), {}},
        {FailedReply(4, 4, 0x0106, Capabilities({}, 0x01)), {}},
        {Reply(8, 0, {0x01, 0x02}), {}},
        {Trace(4, 0, {0x01, 0x02}), {}},
        {Received(4, 0, 5, {0x01, 0x00, 0x05}), {}},
    };
    for (const Case& c : cases) {
        is.Decode(c.frame);
        EXPECT_EQ(log.take(), c.events) << c.frame.formatToString().toStdString();
    }
    // Type 7 is 0 here as well: it becomes 1 when a capabilities reply is accepted, not before.
    EXPECT_EQ(table(), std::vector<std::int32_t>(cDVBHIS::TypeCount, 0));
}

TEST_F(DvbhSettings, CapabilitiesFillTheTableWhole)
{
    // No entry: the coverage trace alone, the feature byte after one skipped item.
    is.Decode(Reply(4, 4, {0x00, 0x00, 0x09, 0x01}));
    EXPECT_EQ(log.take(), Events{"CapabilitiesChange"});
    EXPECT_EQ(table(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(is.TraceSupported());
    EXPECT_TRUE(is.SoftwareFeature(0));
    EXPECT_FALSE(is.SoftwareFeature(1));

    // An entry of length 9 carries four bytes more: the next entry starts 10 items on. Type
    // 7 is 1 whatever is declared; types 11-15 are skipped; a bitmap keeps all 32 bits.
    is.Decode(Reply(4, 4,
                    Capabilities({Entry(4, 0x13), Entry(8, 0x0F, 9), Entry(7, 6), Entry(0x1B, 0xFF), Entry(0xFA, 0x80000001)},
                                 0x81)));
    EXPECT_EQ(log.take(), Events{"CapabilitiesChange"});
    // The low half of the type byte selects the entry: 0x1B gives 11 and is skipped, 0xFA gives
    // 10, the last one.
    EXPECT_EQ(table(), (std::vector<std::int32_t>{0, 0, 0, 0, 0x13, 0, 0, 1, 0x0F, 0, static_cast<std::int32_t>(0x80000001)}));
    // A subtype is supported when its bit is set: 0x13 has bits 0, 1 and 4, so subtypes 4 and 1
    // are there and 2 is not.
    EXPECT_TRUE(is.IsSubtypeSupported(4, 4));
    EXPECT_TRUE(is.IsSubtypeSupported(4, 1));
    EXPECT_FALSE(is.IsSubtypeSupported(4, 2));
    EXPECT_TRUE(is.IsSubtypeSupported(10, 0));
    // 0x81 has bits 0 and 7 set.
    EXPECT_TRUE(is.SoftwareFeature(7));

    // A later reply changes only the types it lists.
    is.Decode(Reply(4, 4, Capabilities({Entry(8, 0x03)}, 0x00)));
    // The new bitmap replaces the old one and is not merged into it: type 8 goes from 0x0F to
    // 0x03. The feature byte is replaced too, even when it is zero.
    EXPECT_EQ(table(), (std::vector<std::int32_t>{0, 0, 0, 0, 0x13, 0, 0, 1, 0x03, 0, static_cast<std::int32_t>(0x80000001)}));
    EXPECT_FALSE(is.SoftwareFeature(0));

    // Reset clears all eleven entries and the features.
    is.Reset();
    // The log was not emptied after the last reply, so one event belongs to that reply and one to
    // Reset.
    EXPECT_EQ(log.take(), (Events{"CapabilitiesChange", "CapabilitiesChange"}));
    EXPECT_EQ(table(), std::vector<std::int32_t>(cDVBHIS::TypeCount, 0));
    EXPECT_FALSE(is.TraceSupported());
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_FALSE(is.SoftwareFeature(bit)) << bit;
}

TEST_F(DvbhSettings, TableLookUpsOutsideTheTableAreIndexErrors)
{
    // The table has entries 0 to 10, so 11 is the first index past its end. Feature bits behave
    // differently: a bit outside 0 to 7 answers false and raises nothing.
    EXPECT_THROW(is.SupportedSubtype(11), AppError);
    EXPECT_THROW(is.SupportedSubtype(-1), AppError);
    EXPECT_THROW(is.IsSubtypeSupported(4, 31), AppError);
    EXPECT_FALSE(is.SoftwareFeature(8));
    EXPECT_FALSE(is.SoftwareFeature(-1));
}

TEST_F(DvbhSettings, ShortFramesChangeNothingAndRaiseNothing)
{
    // Stores known values first. The frame below would change type 4 from 0x13 to 0x11 and clear
    // feature 0, so a partly applied reply would be seen.
    is.Decode(Reply(4, 4, Capabilities({Entry(4, 0x13)}, 0x01)));
    log.take();
    const std::vector<std::int32_t> before = table();
    const Bytes valid = Capabilities({Entry(4, 0x11), Entry(8, 0x0F, 9), Entry(0, 0x01)}, 0x00);
    // The longest cut, 25 of 26 bytes, holds all three entries and lacks just the feature byte.
    // Even then nothing may change, so the whole reply has to be read before any of it is stored.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { is.Decode(Reply(4, 4, cut)); }, "capabilities of " + std::to_string(length));
        EXPECT_EQ(table(), before) << length;
        EXPECT_TRUE(is.SoftwareFeature(0)) << length;
    }
    // Settings replies without the items they announce.
    for (const Bytes& items : {Bytes{}, Bytes{0x01}, Bytes{0x03, 0x00, 0x01}, Bytes{0x03, 0x01}}) {
        // The single item goes to subtype 0, the AV path; the other lists, the empty one included,
        // go to subtype 1, the audio settings.
        const std::uint8_t subtype = items.size() == 1 ? 0 : 1;
        nas_test::ExpectFrameError([&] { is.Decode(Reply(4, subtype, items)); }, "settings");
    }
    EXPECT_TRUE(log.take().empty());
}

TEST_F(DvbhSettings, RandomCapabilitiesApplyWholeOrNotAtAll)
{
    // The fixed seed repeats the same frames in each run with the same standard library.
    std::mt19937 random(1506);
    std::uniform_int_distribution<int> octet(0, 255);
    for (int round = 0; round < 4000; ++round) {
        // Lengths run from 0 to 39 again and again, 100 rounds for each length.
        Bytes items(static_cast<std::size_t>(round % 40));
        for (auto& b : items)
            b = static_cast<std::uint8_t>(octet(random));
        if (items.size() > 1)
            items[1] &= 0x07; // mostly few entries, so that some frames hold them all
        // The object lives through all the rounds and keeps what earlier replies stored, so the
        // comparison needs a fresh copy each time.
        const std::vector<std::int32_t> before = table();
        try {
            is.Decode(Reply(4, 4, items));
            EXPECT_EQ(log.take(), Events{"CapabilitiesChange"});
            EXPECT_EQ(is.SupportedSubtype(7), 1);
        } catch (const AppError& e) {
            // An AppError with another code fails here too, so random bytes may lead to the index
            // error and nothing else.
            EXPECT_EQ(e.code(), -1000);
            EXPECT_EQ(table(), before);
            EXPECT_TRUE(log.take().empty());
        }
    }
}

} // namespace cDVBHISTest
