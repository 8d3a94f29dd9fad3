// The replay object of a trace-file port, driven through the client on a virtual clock.
#include "VornTestSupport.h"

#include "server/ReplaySession.h"

#include <QFileInfo>

#include <algorithm>

#include <gmock/gmock.h>

using namespace vorntest;
using vorn::VornError;

namespace {

// Frame i of the sample file: a layer-1 report whose last content byte is i.
Bytes numbered(int i)
{
    // The number is narrowed to one byte, so frame 256 would carry 0 again.
    return frame(2, 7, 0, 3, {0, 0, 0, static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(i)});
}

int numberOf(const Bytes& f)
{
    // A frame ends with its checksum and the end byte, so the last content byte is the third from
    // the end.
    return f[f.size() - 3];
}

class Replay : public ServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the client, the log and the drain are built on
        // its server and clock.
        ServerFixture::SetUp();
        client = std::make_unique<vorn::VornClient>(server);
        log = std::make_unique<EventLog>(*client);
        drain = std::make_unique<Drain>(*client, clock);
    }

    // Opens a file of `count` frames, frame i recorded at i * 100 ms.
    vorn::VornReplay& open(int count = 10, vorn::tracefile::Header header = {})
    {
        std::vector<TimedFrame> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back({i * 100, numbered(i)});
        // The frame list picks the overload that writes and opens the file; the other overload
        // goes the same way.
        return open(frames, header);
    }
    // Opens a file of frame i at `elapsed[i]` ms.
    vorn::VornReplay& open(const std::vector<std::int32_t>& elapsed)
    {
        std::vector<TimedFrame> frames;
        for (std::size_t i = 0; i < elapsed.size(); ++i)
            frames.push_back({elapsed[i], numbered(static_cast<int>(i))});
        return open(frames, {});
    }
    vorn::VornReplay& open(const std::vector<TimedFrame>& frames, const vorn::tracefile::Header& header)
    {
        // OpenPort only starts the opening. The port handle comes with the Connected event, so
        // lastParam can be read only after deliverEvents(). The log is then emptied, which lets a
        // test count the events of its replay alone.
        writeTrace(path("replay.zf2"), frames, header);
        client->OpenPort(2, path("replay.zf2"));
        deliverEvents();
        port = log->lastParam.PortHandle;
        log->take();
        return client->ReplayOf(port);
    }

    std::vector<int> numbers() const
    {
        // Lists the frames in the order they were drained, which lets one comparison show lost,
        // repeated and swapped frames together.
        std::vector<int> out;
        for (const auto& got : drain->frames)
            out.push_back(numberOf(got.frame));
        return out;
    }
    std::vector<std::int64_t> arrivals() const
    {
        // These are readings of the virtual clock, not times since Play. A test that does not
        // start playing at 0 has to subtract its own start.
        std::vector<std::int64_t> out;
        for (const auto& got : drain->frames)
            out.push_back(got.atMs);
        return out;
    }

    // Members are destroyed in reverse order, so the drain and the log go before the client they
    // are attached to.
    std::unique_ptr<vorn::VornClient> client;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<Drain> drain;
    // Set by open() only; a test that calls OpenPort itself reads the handle from the log.
    std::int32_t port = -1;
};

} // namespace

TEST_F(Replay, ConnectsATraceFileWithItsHeader)
{
    vorn::tracefile::Header header;
    header.sourceKind = vorn::tracefile::FullStoredTrace;
    header.startTime = 1700000000;
    header.endTime = 1700000009;
    header.imei = QStringLiteral("004401000000017");
    // The file is opened by hand here, because open() would take the Connected event out of the
    // log and that event is what is being tested.
    writeTrace(path("h.zf2"), {{0, numbered(0)}}, header);
    client->OpenPort(2, path("h.zf2"), 0);
    EXPECT_TRUE(log->events.empty());   // never inside the call
    deliverEvents();
    EXPECT_EQ(log->take(), (std::vector<std::string>{"Connected 2 port=1 aid=2 parse=0 kind=10 imei=004401000000017"}));

    vorn::VornReplay& replay = client->ReplayOf(1);
    EXPECT_EQ(replay.FrameCount(), 1);
    EXPECT_EQ(replay.StartTime(), 1700000000);
    EXPECT_EQ(replay.EndTime(), 1700000009);
    // The same port shows 3 here and kind=10 in the event text, so the two numbers must not be
    // mixed up.
    EXPECT_EQ(replay.SourceKind(), 3);
    EXPECT_EQ(replay.FilePath(), QDir::toNativeSeparators(QFileInfo(path("h.zf2")).absoluteFilePath()));
    // Speed 4, the recorded pace, is what a fresh replay starts with.
    EXPECT_EQ(replay.Speed(), 4);
    // A trace-file port can only be replayed: both sending a frame and starting a recorder throw.
    EXPECT_THROW(client->SendFrame(1, 2, Bytes{0x41, 0x04}, 2), VornError);
    EXPECT_THROW(client->RecorderOf(1).Start(), VornError);

    client->ClosePort(1);
    // The reference was taken before the port closed. The replay object has to outlive its port
    // far enough to answer a late call with a VornError.
    EXPECT_THROW(replay.FrameCount(), VornError);
}

TEST_F(Replay, EachSpeedPacesTheRecordedGaps)
{
    vorn::VornReplay& replay = open(4);   // frames at 0, 100, 200, 300 ms
    struct Case {
        std::int32_t speed;
        std::vector<std::int64_t> offsets;   // arrival after Play
    };
    // Up to speed 6 each step halves the wait: a recorded gap of 100 ms takes 800 ms at speed 1,
    // 100 ms at speed 4 and 25 ms at speed 6. Speed 7 does not wait at all, so the four frames
    // share one arrival time.
    const Case cases[] = {
        {1, {0, 800, 1600, 2400}}, {2, {0, 400, 800, 1200}}, {3, {0, 200, 400, 600}},
        {4, {0, 100, 200, 300}}, {5, {0, 50, 100, 150}}, {6, {0, 25, 50, 75}}, {7, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Every case begins from a stopped replay, an empty frame list and an empty log. In the
        // first case nothing has played yet, so Stop must also be accepted on an idle replay.
        replay.Stop();
        drain->frames.clear();
        log->take();
        replay.setSpeed(c.speed);
        // The clock runs on from case to case, so arrivals are compared relative to this reading.
        const std::int64_t start = clock.nowMs();
        replay.Play();
        // Long enough for the slowest case, whose last frame comes 2400 ms after Play.
        runFor(3000);
        std::vector<std::int64_t> offsets;
        for (const std::int64_t at : arrivals())
            offsets.push_back(at - start);
        EXPECT_EQ(offsets, c.offsets) << "speed " << c.speed;
        EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2, 3})) << "speed " << c.speed;
        EXPECT_EQ(log->count("EOFReached"), 1u) << "speed " << c.speed;
    }
    EXPECT_THROW(replay.setSpeed(0), VornError);
    EXPECT_THROW(replay.setSpeed(8), VornError);
    // A refused speed leaves the current one alone, here the 7 of the last case.
    EXPECT_EQ(replay.Speed(), 7);
}

TEST_F(Replay, ChangingTheSpeedWhilePlayingKeepsThePosition)
{
    vorn::VornReplay& replay = open(3);   // frames at 0, 100, 200 ms
    replay.Play();
    runFor(60);                           // frame 0 played; frame 1 is 40 ms of the file away
    replay.setSpeed(2);                   // 1:4: those 40 ms now take 160
    runFor(600);
    // Frame 1 comes at 60 + 40 * 4 = 220 ms and frame 2 a full slowed gap later, at 220 + 100 * 4
    // = 620 ms. Restarting the gap at the change would put frame 1 at 460 ms instead.
    EXPECT_EQ(arrivals(), (std::vector<std::int64_t>{0, 220, 620}));
}

TEST_F(Replay, TheFileEndsOnceAfterItsLastFrame)
{
    vorn::VornReplay& replay = open(3);
    replay.Play();
    // One millisecond short of the last frame at 200 ms, so the end must not have been announced
    // yet.
    runFor(199);
    EXPECT_EQ(log->count("EOFReached"), 0u);
    runFor(1);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2}));
    // The last frames are read before the end is announced.
    ASSERT_FALSE(log->events.empty());
    EXPECT_EQ(log->events.back(), "EOFReached 1");
    // A long idle stretch after the end must not bring a second announcement.
    runFor(5000);
    EXPECT_EQ(log->count("EOFReached"), 1u);

    // The end went back to the start, as a stop does: Play replays the whole file again.
    replay.Play();
    // 200 ms is exactly the length of the file, so the second pass ends here with its own
    // EOFReached.
    runFor(200);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(log->count("EOFReached"), 2u);
    replay.Stop();
    replay.Play();
    // No recorded gap is run off here, so only frame 0, which is due at once, is added to the
    // list.
    settle();
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(Replay, AnEmptyFileEndsAtOnce)
{
    vorn::VornReplay& replay = open(0);
    EXPECT_EQ(replay.FrameCount(), 0);
    replay.PlayAsync();
    settle();
    // The whole log is compared: an empty file brings the end and no FramesReceived.
    EXPECT_EQ(log->take(), (std::vector<std::string>{"EOFReached 1"}));
}

TEST_F(Replay, NextFrameDeliversExactlyOneFrame)
{
    vorn::VornReplay& replay = open(3);
    for (int i = 0; i < 3; ++i) {
        replay.NextFrame();
        settle();
        EXPECT_EQ(drain->frames.size(), static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log->count("FramesReceived"), 3u);
    // The end is announced along with the last frame; the third NextFrame brings it and no fourth
    // call is needed.
    EXPECT_EQ(log->count("EOFReached"), 1u);
    EXPECT_EQ(drain->frames[1].elapsedMs, 100);   // trace-file frames carry the file's elapsed time
}

TEST_F(Replay, PauseHoldsThePlaybackAndPlayResumesWithTheNextFrame)
{
    vorn::VornReplay& replay = open(5);
    replay.Play();
    // By 150 ms frames 0 and 1 have played and frame 2 is still 50 ms away.
    runFor(150);
    replay.Pause();
    // Far longer than the rest of the file, so a pause that only delayed the playback would show
    // up.
    runFor(2000);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1}));
    const std::int64_t resumed = clock.nowMs();
    replay.Play();
    runFor(500);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2, 3, 4}));
    // The 50 ms still open at the pause are not waited for: frame 2 comes at the very moment of
    // Play, and the recorded gap of 100 ms counts again from there to frame 3.
    EXPECT_EQ(arrivals()[2], resumed);
    EXPECT_EQ(arrivals()[3], resumed + 100);
}

TEST_F(Replay, StopGoesBackToTheStartAndDropsQueuedFrames)
{
    vorn::VornReplay& replay = open(5);
    replay.setSpeed(7);
    replay.Play();
    clock.runDue();      // all five are queued, none read yet
    replay.Stop();
    // Whatever events the playback had posted are delivered only now, after the stop, and must not
    // lead to a frame being read.
    deliverEvents();
    EXPECT_TRUE(drain->frames.empty());
    EXPECT_EQ(client->IsQueueEmpty(port), 1);
    // Back at the recorded pace, 50 ms is enough for frame 0 only. Getting frame 0 rather than a
    // later one shows that Stop went back to the start.
    replay.setSpeed(4);
    replay.Play();
    runFor(50);
    EXPECT_EQ(numbers(), (std::vector<int>{0}));
}

TEST_F(Replay, CursorTimeStartsAtTheFirstFrameAtOrAfterIt)
{
    vorn::VornReplay& replay = open(10);
    struct Case {
        std::int32_t ms;
        int next;
    };
    // Frames lie at 0, 100, up to 900 ms. 250 falls between two frames and goes on to frame 3 at
    // 300, while 300 hits that frame itself. A negative time means the start. 901 is past the last
    // frame, so NextFrame has nothing to deliver and only announces the end.
    for (const Case c : {Case{250, 3}, Case{300, 3}, Case{0, 0}, Case{-20, 0}, Case{901, 10}}) {
        drain->frames.clear();
        log->take();
        replay.setCursorTime(c.ms);
        replay.NextFrame();
        settle();
        if (c.next < 10)
            EXPECT_EQ(numbers(), (std::vector<int>{c.next})) << c.ms;
        else
            EXPECT_EQ(log->take(), (std::vector<std::string>{"EOFReached 1"})) << c.ms;
    }

    // While playing, the cursor moves the playback on at once.
    drain->frames.clear();
    replay.setCursorTime(0);
    replay.Play();
    runFor(150);
    replay.setCursorTime(700);
    runFor(250);
    // Frames 0 and 1 play before the jump at 150 ms. Frame 7 then comes at once, without waiting
    // for a gap, and frames 8 and 9 follow 100 and 200 ms later, inside the 250 ms run.
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 7, 8, 9}));
}

TEST_F(Replay, UnknownOrEarlierElapsedTimesFollowTheFrameBeforeAndLongGapsAreKept)
{
    const std::vector<std::int32_t> elapsed{0, 100, -1, 50, 300, 66300, 66400};
    vorn::VornReplay& replay = open(elapsed);
    // The times the replay goes by are 0, 100, 100, 100, 300, 66300 and 66400: the unknown -1 and
    // the 50 that goes back both take the 100 before them. Divided by 4 they give the offsets
    // expected below. The gap of 66 seconds is not shortened; it takes 66000 / 4 = 16500 ms.
    replay.setSpeed(6);   // 4:1
    const std::int64_t start = clock.nowMs();
    replay.Play();
    runFor(16700);
    std::vector<std::int64_t> offsets;
    std::vector<std::int32_t> delivered;
    for (const auto& got : drain->frames) {
        offsets.push_back(got.atMs - start);
        delivered.push_back(got.elapsedMs);
    }
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 25, 25, 25, 75, 16575, 16600}));
    EXPECT_EQ(delivered, elapsed);   // each frame still carries its own elapsed time

    // The cursor goes by the same times: a frame that follows its predecessor is found with it.
    const std::pair<std::int32_t, int> cases[] = {{150, 4}, {100, 1}, {101, 4}, {66300, 5}, {66301, 6}};
    // Frames 1, 2 and 3 share the time 100, so a cursor at 100 finds the first of them and a
    // cursor at 101 passes all three and lands on frame 4 at 300.
    for (const auto& [ms, next] : cases) {
        drain->frames.clear();
        replay.setCursorTime(ms);
        replay.NextFrame();
        settle();
        EXPECT_EQ(numbers(), (std::vector<int>{next})) << ms;
    }
}

TEST_F(Replay, FramesCanBeReadAndSearchedWhilePlayingOrNot)
{
    std::vector<TimedFrame> frames{{0, numbered(0)}, {10, frame(2, 6, 2, 4, {0, 0, 0, 1, 0, 6, 0, 1})}, {20, numbered(2)},
                                   {-1, frame(2, 6, 2, 4, {0, 0, 0, 2, 0, 6, 0, 2})}};
    writeTrace(path("m.zf2"), frames);
    client->OpenPort(2, path("m.zf2"));
    deliverEvents();
    vorn::VornReplay& replay = client->ReplayOf(log->lastParam.PortHandle);
    std::vector<std::int32_t> positions;
    // FindFrames takes the category before the type and subtype, whereas frame() takes it after
    // them. Both calls mean application id 2, type 6, subtype 2, category 4. The return value is
    // the number of positions found.
    EXPECT_EQ(replay.FindFrames(2, 4, 6, 2, 0, replay.FrameCount() - 1, positions), 2);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 3}));
    Bytes bytes;
    EXPECT_EQ(replay.ReadFrame(3, bytes), static_cast<std::int32_t>(frames[3].frame.size()));
    EXPECT_EQ(bytes, frames[3].frame);
    replay.Play();
    runFor(5);
    // Reading frame 1 ahead of its turn at 10 ms must not disturb the playback, which still
    // delivers all four frames below.
    EXPECT_EQ(replay.ReadFrame(1, bytes), static_cast<std::int32_t>(frames[1].frame.size()));
    // A position past the last frame gives length 0 instead of an exception.
    EXPECT_EQ(replay.ReadFrame(4, bytes), 0);
    runFor(50);
    ASSERT_EQ(drain->frames.size(), 4u);
    EXPECT_EQ(drain->frames[3].elapsedMs, -1);   // unknown stays unknown, and plays without waiting
    EXPECT_EQ(drain->frames[3].atMs, drain->frames[2].atMs);
}

TEST_F(Replay, MaxSpeedKeepsTheQueueShortUntilTheClientReads)
{
    std::vector<TimedFrame> frames;
    // The remainder keeps the frame number within its one byte.
    for (int i = 0; i < 1000; ++i)
        frames.push_back({i, numbered(i % 200)});
    writeTrace(path("long.zf2"), frames);
    client->OpenPort(2, path("long.zf2"));
    deliverEvents();
    const std::int32_t longPort = log->lastParam.PortHandle;
    vorn::VornReplay& replay = client->ReplayOf(longPort);
    replay.setSpeed(7);
    drain.reset();   // nobody reads yet
    replay.PlayAsync();
    // Without a reader the replay must stop filling the queue by itself, however often its due
    // work runs.
    for (int i = 0; i < 20; ++i)
        clock.runDue();
    std::size_t queued = 0;
    Bytes bytes;
    std::int32_t length = 0, elapsed = 0;
    // A length of 0 marks the empty queue and ends the loop. From the second read on the clock is
    // left alone, so what is counted is the first read plus what the queue took in around it.
    for (;; ++queued) {
        client->ReadFrame(longPort, bytes, length, elapsed);
        if (length == 0)
            break;
        if (queued == 0) {
            for (int i = 0; i < 20; ++i)
                clock.runDue();   // one read makes room, and the rest wait for more reads
        }
    }
    // 257 is what a queue of at most 256 waiting frames allows: the first one read and the 256
    // that can be waiting after it.
    EXPECT_LE(queued, 257u);
    drain = std::make_unique<Drain>(*client, clock);
    settle();
    // The new drain picks up where the manual reads stopped, so holding the playback back must
    // neither lose nor repeat a frame.
    EXPECT_EQ(queued + drain->frames.size(), 1000u);
    EXPECT_EQ(log->count("EOFReached"), 1u);
}

TEST_F(Replay, FramesRecordedInOneMillisecondArriveTogetherAndALongRunOfThemStillInSlices)
{
    // Runs of 1 to 9 frames, each recorded in one millisecond (a phone's burst), a run every
    // 10 ms; then 2000 frames recorded in one millisecond.
    std::vector<TimedFrame> frames;
    // The size is checked only between runs, so the last run is complete. The loop passes 3000
    // inside a run of 8 and ends with 3006 frames, the last of them at 6010 ms.
    for (int run = 0; frames.size() < 3000; ++run)
        for (int k = 0; k <= run % 9; ++k)
            frames.push_back({run * 10, numbered(static_cast<int>(frames.size()) % 200)});
    const std::size_t runsEnd = frames.size();
    // The long run gets a millisecond of its own, so it does not merge with the last short run.
    const std::int32_t lastMs = frames.back().elapsedMs + 10;
    for (int k = 0; k < 2000; ++k)
        frames.push_back({lastMs, numbered(k % 200)});
    writeTrace(path("runs.zf2"), frames);
    client->OpenPort(2, path("runs.zf2"));
    deliverEvents();
    vorn::VornReplay& replay = client->ReplayOf(log->lastParam.PortHandle);
    replay.setSpeed(7);
    replay.Play();
    // The bound of 100 rounds lets a replay that never ends fail the check below instead of
    // hanging the test.
    for (int i = 0; i < 100 && log->count("EOFReached") == 0; ++i)
        settle();
    ASSERT_EQ(drain->frames.size(), frames.size());

    std::vector<std::size_t> splitRuns;
    std::size_t longestDrain = 0;
    std::size_t longRunDrains = 0;
    // Each entry of ends is the number of frames read when that drain finished, so a drain covers
    // the frames from the previous entry up to its own. The step sets begin from the current entry
    // before moving i on.
    for (std::size_t i = 0, begin = 0; i < drain->ends.size(); begin = drain->ends[i++]) {
        const std::size_t end = drain->ends[i];
        longestDrain = std::max(longestDrain, end - begin);
        // A drain reaching past runsEnd belongs to the long run, which may be cut. Before that, a
        // drain split a run when the frames on both sides of its end carry the same time.
        if (end > runsEnd)
            ++longRunDrains;
        else if (end < runsEnd && drain->frames[end - 1].elapsedMs == drain->frames[end].elapsedMs)
            splitRuns.push_back(end);
    }
    EXPECT_THAT(splitRuns, ::testing::IsEmpty()) << "drains that ended inside a run";
    // More than one drain for the 2000 frames shows that the long run is delivered in slices.
    EXPECT_GT(longRunDrains, 1u);
    EXPECT_LE(longestDrain, vorn::ReplaySession::QueueLimit + vorn::ReplaySession::MomentLimit);
}

TEST_F(Replay, AFileCutDuringTheReplayEndsWithTheFramesBeforeTheCutAndTheDamageReported)
{
    // Frames large enough for the file to span several read-ahead blocks.
    const auto indexed = [](int i) {
        // The index goes into two content bytes, since one could not tell 30000 frames apart.
        Bytes content(40, 0x5A);
        content[4] = static_cast<std::uint8_t>(i >> 8);
        content[5] = static_cast<std::uint8_t>(i);
        return frame(2, 7, 0, 3, content);
    };
    constexpr int kCount = 30000;
    std::vector<TimedFrame> frames;
    for (int i = 0; i < kCount; ++i)
        frames.push_back({i, indexed(i)});
    writeTrace(path("cut.zf2"), frames);
    const qint64 fullSize = QFileInfo(path("cut.zf2")).size();
    client->OpenPort(2, path("cut.zf2"));
    deliverEvents();
    vorn::VornReplay& replay = client->ReplayOf(log->lastParam.PortHandle);
    replay.setSpeed(7);
    replay.Play();
    for (int round = 0; round < 1000 && drain->frames.size() < 1000; ++round)
        settle();
    ASSERT_GE(drain->frames.size(), 1000u);
    // The replay must still be under way at this point; if all frames had been read, cutting the
    // file would test nothing.
    ASSERT_LT(drain->frames.size(), static_cast<std::size_t>(kCount));

    const qint64 cut = fullSize / 2;
    ASSERT_TRUE(QFile::resize(path("cut.zf2"), cut));
    for (int round = 0; round < 1000 && log->count("EOFReached") == 0; ++round)
        settle();

    // Every frame delivered is whole and in order; none comes from past the cut, beyond
    // what was read before it.
    const std::size_t got = drain->frames.size();
    // A record is 8 + 48 = 56 bytes, so the file has 48 + 30000 * 56 = 1680048 bytes. Half of that
    // leaves 14999 whole records and cuts into the next one.
    const auto record = static_cast<qint64>(vorn::tracefile::RecordHeaderSize + indexed(0).size());
    const auto wholeBeforeCut = static_cast<std::size_t>((cut - static_cast<qint64>(vorn::tracefile::HeaderSize)) / record);
    // More frames than remain whole in the file are allowed, because a block read before the cut
    // may still be played out.
    EXPECT_GE(got, wholeBeforeCut);
    EXPECT_LT(got, static_cast<std::size_t>(kCount));
    for (std::size_t i = 0; i < got; ++i)
        ASSERT_EQ(drain->frames[i].frame, indexed(static_cast<int>(i))) << i;
    EXPECT_EQ(log->count("EOFReached"), 1u);
    ASSERT_EQ(log->count("ServerEvent 8 0 "), 1u);
    const auto damage = std::find_if(log->events.begin(), log->events.end(), [](const std::string& e) { return e.rfind("ServerEvent 8", 0) == 0; });
    // Records count from 0, so the number of frames delivered is also the number of the first
    // record that could not be read.
    EXPECT_NE(damage->find("record " + std::to_string(got) + " at offset"), std::string::npos) << *damage;
}

TEST_F(Replay, AFileDamagedInTheMiddleReportsTheDamageRightAfterConnectedAndOnce)
{
    // 390 frames of one size; record 20's length field becomes 0xFFFF0.
    constexpr int kCount = 390;
    constexpr int kDamaged = 20;
    std::vector<TimedFrame> frames;
    for (int i = 0; i < kCount; ++i)
        frames.push_back({i * 10, numbered(i)});
    writeTrace(path("damaged.zf2"), frames);
    {
        QFile file(path("damaged.zf2"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const auto record = static_cast<qint64>(vorn::tracefile::RecordHeaderSize + numbered(0).size());
        // The offset skips the file header, 20 whole records and the 4 bytes of elapsed time,
        // which puts the write on the length field alone.
        ASSERT_TRUE(file.seek(static_cast<qint64>(vorn::tracefile::HeaderSize) + kDamaged * record + 4));
        // Written with the high byte first, as lengths are stored. 0xFFFF0 is 1048560 bytes, far
        // more than the whole file of under 9000.
        ASSERT_EQ(file.write(QByteArray::fromHex("000FFFF0")), 4);
    }
    client->OpenPort(2, path("damaged.zf2"));
    deliverEvents();
    const std::vector<std::string> opened = log->take();
    // Exactly two events, in this order: a client must know the port before it hears of damage on
    // it.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].rfind("Connected 2 ", 0), 0u) << opened[0];
    const std::string damage = "ServerEvent 8 0 " + std::to_string(log->lastParam.PortHandle) + " record 20 at offset";
    EXPECT_EQ(opened[1].rfind(damage, 0), 0u) << opened[1];

    vorn::VornReplay& replay = client->ReplayOf(log->lastParam.PortHandle);
    // Intact records behind the damaged one are out of reach, since its length is needed to find
    // the next.
    EXPECT_EQ(replay.FrameCount(), kDamaged);
    replay.setSpeed(7);
    replay.Play();
    for (int round = 0; round < 100 && log->count("EOFReached") == 0; ++round)
        settle();
    EXPECT_EQ(drain->frames.size(), static_cast<std::size_t>(kDamaged));
    EXPECT_EQ(log->count("EOFReached"), 1u);
    // The log was emptied after the open, so a count of 0 means that playing up to the damage did
    // not report it again.
    EXPECT_EQ(log->count("ServerEvent 8 "), 0u) << "reported once, at the open";
}
