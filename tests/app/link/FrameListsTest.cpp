// The frame log, the pending-command list and the frame senders on their own.
#include "ClsCommandList.h"
#include "ClsLog.h"
#include "ZeloprotService.h"

#include "AppError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace frameListsTest {

namespace {

// Returned by shared pointer, so the tests' EXPECT_EQ on two FrameRefs checks that they are the
// same object, not merely equal bytes.
std::shared_ptr<ClsFrame> built(std::int32_t aid, std::int32_t type, std::int32_t subtype, std::int32_t category = 0,
                                ZeloprotService::Content content = {})
{
    auto frame = std::make_shared<ClsFrame>();
    frame->Create(aid, type, subtype, category, content);
    return frame;
}

TEST(FrameLog, KeepsTheNewestFramesUpToItsCapacityAndAnnouncesEveryChange)
{
    ClsLog log;
    int changes = 0;
    QObject::connect(&log, &ClsLog::Change, [&] { ++changes; });
    EXPECT_EQ(log.MaxItemNumber(), 256);
    std::vector<FrameRef> frames;
    // One frame more than the capacity of 256, so the last Add pushes out frames[0]. Positions
    // count from 1 with the oldest first: Item(1) is then frames[1] and Item(256) is frames[256].
    // The % 32 keeps the subtype within 0 to 31.
    for (int i = 0; i < 257; ++i) {
        frames.push_back(built(2, 4, i % 32, 1));
        log.Add(frames.back());
    }
    EXPECT_EQ(log.count(), 256);
    EXPECT_EQ(changes, 257);
    EXPECT_EQ(log.Item(1), frames[1]) << "the oldest went";
    EXPECT_EQ(log.Item(256), frames[256]);
    EXPECT_THROW(log.Item(257), AppError);
    EXPECT_THROW(log.Item(0), AppError);

    // Removing position 1 shifts the rest down, so frames[2] becomes the oldest.
    log.Remove(1);
    EXPECT_EQ(log.Item(1), frames[2]);
    EXPECT_EQ(changes, 257) << "Remove raises nothing";
    log.Reset();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(changes, 258);

    // A smaller capacity drops one old frame per addition.
    log.setMaxItemNumber(2);
    for (int i = 0; i < 4; ++i)
        log.Add(frames[static_cast<std::size_t>(i)]);
    EXPECT_EQ(log.count(), 2);
}

TEST(CommandList, AnAcknowledgementTakesTheNewestMatchingCommand)
{
    ClsCommandList list;
    const FrameRef older = built(2, 3, 2);
    const FrameRef other = built(2, 3, 1);
    // The content differs from older's, yet both match an acknowledgement, which carries only
    // application, type and subtype.
    const FrameRef newer = built(2, 3, 2, 0, {1});
    list.Add(older);
    list.Add(other);
    list.Add(newer);
    // Numbered the other way round from the log: the newest command is 1, so the list reads newer,
    // other, older.
    EXPECT_EQ(list.Item(1), newer);
    EXPECT_EQ(list.FindFirst(2, 3, 2), 1);
    EXPECT_EQ(list.FindFirst(2, 3, 1), 2);
    EXPECT_EQ(list.FindFirst(3, 3, 2), -1);

    FrameRef acked;
    EXPECT_EQ(list.AckCommand(2, 3, 2, acked), 0);
    EXPECT_EQ(acked, newer);
    EXPECT_EQ(list.count(), 2);
    // Starts out non-null to show that a failed search leaves the caller's reference as it was.
    FrameRef untouched = other;
    EXPECT_EQ(list.AckCommand(2, 5, 2, untouched), ClsCommandList::NotFound);
    EXPECT_EQ(untouched, other);
    EXPECT_EQ(list.AckCommand(2, 3, 2, acked), 0);
    EXPECT_EQ(acked, older);
    // Only other is left after two acknowledgements, so position 2 is out of range.
    EXPECT_THROW(list.Remove(2), AppError);
    list.Clear();
    EXPECT_EQ(list.count(), 0);
}

// What a sender hands the connector.
struct RecordingSink final : ZeloprotService::FrameSink {
    void SendTo(std::shared_ptr<ClsFrame> Frame, bool bForcedSend) override
    {
        sent.push_back(Frame->formatToString().toStdString() + (bForcedSend ? " forced" : ""));
    }
    std::vector<std::string> sent;
};

TEST(FrameSenders, BuildTheirFramesAndHandThemToTheConnector)
{
    RecordingSink sink;
    // The senders keep this pointer to a local object, so it has to be cleared before the sink
    // goes out of scope.
    ZeloprotService::SetConnector(&sink);
    ZeloprotService::SendRequest(2, 4, 12, {0, 0});
    ZeloprotService::SendCommand(2, 5, 1, 0, {0, 0});
    ZeloprotService::SendForced(3, 4, 0, 1);
    ZeloprotService::SendConfigBitmap(2, 1, 5);
    ZeloprotService::SendConfigBitmap(3, 7, -1);
    ZeloprotService::SendConfigBitmap(2, 2, static_cast<std::int32_t>(0x80000001u));
    // 256 does not fit in a byte; the throw comes before the hand-over, so the sink holds six
    // frames, not seven.
    EXPECT_THROW(ZeloprotService::SendCommand(2, 5, 1, 0, {256}), AppError);
    ZeloprotService::SetConnector(nullptr);
    ZeloprotService::SendRequest(2, 4, 0);   // no connector: nothing, and no failure

    // In the first frame, 00 04 counts type, subtype and two content bytes; 41 is type 4 with
    // category 1, and 0C is subtype 12. The byte before the closing 03 is the checksum, still 00
    // when the sink gets the frame. Bitmaps go out under subtype 31 (1F), high byte first.
    EXPECT_THAT(sink.sent, ::testing::ElementsAre("02 02 00 04 41 0C 00 00 00 03", "02 02 00 04 50 01 00 00 00 03",
                                                  "02 03 00 02 41 00 00 03 forced", "02 02 00 06 10 1F 00 00 00 05 00 03",
                                                  "02 03 00 06 70 1F FF FF FF FF 00 03", "02 02 00 06 20 1F 80 00 00 01 00 03"));
}

} // namespace

} // namespace frameListsTest
