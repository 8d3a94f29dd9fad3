// The replay control of a trace file opened on the connector.
#include "LinkTestSupport.h"

#include "AppError.h"
#include "FctStd.h"

#include <QDir>

#include <gmock/gmock.h>

namespace clsReplayTest {

using namespace linktest;
using ::testing::ElementsAre;

namespace {

// Base of the tests that open trace files: the three replay signals and the frame count go into
// one list, `events`, in order of arrival, so that a test can compare a whole sequence.
class Replay : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        makeConnector();
        QObject::connect(&connector->Replay(), &ClsReplay::ReplayPlay, &context, [this] { events.push_back("ReplayPlay"); });
        QObject::connect(&connector->Replay(), &ClsReplay::ReplayPause, &context, [this] { events.push_back("ReplayPause"); });
        QObject::connect(&connector->Replay(), &ClsReplay::ReplayStop, &context, [this] { events.push_back("ReplayStop"); });
        // Sharing the list with the replay signals shows that the frames fall between ReplayPlay
        // and the pause or stop.
        QObject::connect(connector.get(), &ClsQuelmZeloConnector::NBFrameChange, &context,
                         [this](std::int32_t n) { events.push_back("NBFrameChange " + std::to_string(n)); });
    }

    // A file of `n` service-state frames 100 ms apart.
    QString sampleFile(const QString& name, int n, std::int64_t start = 1700000000, std::int64_t end = 1700000100,
                       std::uint32_t kind = 1)
    {
        std::vector<TimedFrame> frames;
        // Only one payload byte differs from frame to frame, so every record has the same size.
        // The byte wraps at 256: frame 300 carries 44.
        for (int i = 0; i < n; ++i)
            frames.push_back({100 * i, frame(2, 2, 0, 3, {0, 0, 0, static_cast<std::uint8_t>(i), 2})});
        return writeTrace(name, frames, start, end, kind);
    }
};

TEST(ReplayTimes, ShowSecondsSince1970WithoutTimeZone)
{
    EXPECT_EQ(ReplayTimeText(0, true), QStringLiteral("01/01/1970 00:00:00"));
    EXPECT_EQ(ReplayTimeText(0, false), QStringLiteral("00:00:00"));
    // 86399 is the last second of a day: 23 * 3600 + 59 * 60 + 59.
    EXPECT_EQ(ReplayTimeText(86399, true), QStringLiteral("01/01/1970 23:59:59"));
    EXPECT_EQ(ReplayTimeText(86399, false), QStringLiteral("23:59:59"));
    // 1700000000 is 19675 whole days and 80000 seconds, and 80000 seconds are 22:13:20.
    EXPECT_EQ(ReplayTimeText(1700000000, true), QStringLiteral("14/11/2023 22:13:20"));
    // A negative time is no time at all: it gives the stars whether or not the date is asked for.
    EXPECT_EQ(ReplayTimeText(-1, true), QStringLiteral("***"));
    EXPECT_EQ(ReplayTimeText(-1, false), QStringLiteral("***"));
}

TEST_F(Replay, DescribesTheOpenFile)
{
    struct Case {
        std::uint32_t kind;
        const char* source;
    };
    for (const Case& k : {Case{1, "Halvex 4 trace file"}, Case{2, "Limited stored trace file"}, Case{3, "Full SD Stored trace file"}}) {
        SCOPED_TRACE(k.source);
        // The dot in the folder name checks that the extension is cut from the file name and not
        // from the path: a.b/run1.zf2 has to give run1.
        MakeFolder(QStringLiteral("a.b"));
        // Start 0 is a real time and shows as the first second of 1970, while end -1 shows as
        // stars.
        const QString path = sampleFile(QStringLiteral("a.b/run%1.zf2").arg(k.kind), 3, 0, -1, k.kind);
        openTrace(path);
        ClsReplay& replay = connector->Replay();
        EXPECT_EQ(replay.ZF2FileName(), QStringLiteral("run%1").arg(k.kind));
        EXPECT_EQ(replay.Source(), QString::fromLatin1(k.source));
        EXPECT_EQ(replay.StartDateHour(), QStringLiteral("01/01/1970 00:00:00"));
        EXPECT_EQ(replay.EndTime(), QStringLiteral("***"));
        EXPECT_EQ(replay.NbFrame(), 3);
        EXPECT_EQ(replay.HeaderToExport(),
                  QStringLiteral("File name ;") + path + QStringLiteral("\r\nSource ID;") + QString::fromLatin1(k.source)
                      + QStringLiteral("\r\nStart date/hour;01/01/1970 00:00:00\r\nEnd date/hour;***\r\n")
                      // the IMEI the file was recorded with, before the file has played
                      + QStringLiteral("IMEI;004401 00 000009-7"));
        // The connection to this file has to end before the next case opens its own.
        connector->Disconnect(infos().rawIMEI(), 2);
        settle();
    }
}

TEST_F(Replay, AFileDamagedInTheMiddleIsReportedWhenItOpens)
{
    const QString path = sampleFile(QStringLiteral("damaged.zf2"), 390);
    {
        // Record 20's length becomes 0xFFFF0.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // With records of equal size, record 20 starts 20 * `record` bytes after the file header.
        // Its length field lies 4 bytes into the record header.
        const auto record = static_cast<qint64>(vorn::tracefile::RecordHeaderSize + frame(2, 2, 0, 3, {0, 0, 0, 0, 2}).size());
        ASSERT_TRUE(file.seek(static_cast<qint64>(vorn::tracefile::HeaderSize) + 20 * record + 4));
        ASSERT_EQ(file.write(QByteArray::fromHex("000FFFF0")), 4);
    }
    // Empties the list, so that `opened` holds nothing but what opening the file raises.
    takeEvents();
    openTrace(path);
    const std::vector<std::string> opened = takeEvents();
    const auto warning = std::find_if(opened.begin(), opened.end(), [](const std::string& e) { return e.rfind("Warning ", 0) == 0; });
    ASSERT_NE(warning, opened.end()) << ::testing::PrintToString(opened);
    // Only the beginning is compared, which leaves the offset and the rest of the text free.
    EXPECT_THAT(*warning, ::testing::StartsWith("Warning The trace file is damaged: record 20 at offset"));
    // Records count from 0, so the twenty intact ones before the damage, 0 to 19, stay available.
    EXPECT_EQ(connector->Replay().NbFrame(), 20);
}

TEST_F(Replay, PlayPauseAndStopFollowThePlaybackAndAnnounceIt)
{
    openTrace(sampleFile(QStringLiteral("play.zf2"), 10));
    ClsReplay& replay = connector->Replay();
    takeEvents();
    EXPECT_EQ(replay.State(), ClsReplay::Stopped);
    EXPECT_EQ(replay.Mobile(), nullptr);

    replay.Play();
    EXPECT_EQ(replay.State(), ClsReplay::Playing);
    EXPECT_EQ(replay.Mobile(), connector->ConnectedZelo());
    // 250 ms ends between the third frame and the fourth, due at 300 ms.
    runFor(250);   // speed "1:1": frames at 0, 100 and 200 ms
    replay.Pause();
    EXPECT_EQ(replay.State(), ClsReplay::Paused);
    // A pause that did not hold would let the remaining frames, due at 300 to 900 ms, through in
    // this second.
    runFor(1000);
    EXPECT_THAT(takeEvents(), ElementsAre("ReplayPlay", "NBFrameChange 1", "NBFrameChange 2", "NBFrameChange 3", "ReplayPause"));

    replay.Play();
    settle();
    EXPECT_EQ(replay.State(), ClsReplay::Playing);
    replay.Stop_();
    EXPECT_EQ(replay.State(), ClsReplay::Stopped);
    // Playback resumes where it paused, with frame 4 rather than 1. Stop_ takes the count back to
    // 0 before it announces the stop.
    EXPECT_THAT(takeEvents(), ElementsAre("ReplayPlay", "NBFrameChange 4", "NBFrameChange 0", "ReplayStop"));
    EXPECT_EQ(connector->NbFrame(), 0);
}

TEST_F(Replay, TheEndOfTheFileStopsTheReplayOnce)
{
    openTrace(sampleFile(QStringLiteral("end.zf2"), 3));
    ClsReplay& replay = connector->Replay();
    // At the highest speed, settle() alone is enough to reach the end of the file.
    replay.setSpeed(vorn::ReplayControl::MaxSpeed);
    EXPECT_EQ(replay.Speed(), vorn::ReplayControl::MaxSpeed);
    takeEvents();
    replay.PlayAsync();
    settle();
    EXPECT_THAT(takeEvents(), ElementsAre("ReplayPlay", "NBFrameChange 1", "NBFrameChange 2", "NBFrameChange 3", "ReplayStop"));
    EXPECT_EQ(replay.State(), ClsReplay::Stopped);

    // The end took the replay back to the start: playing again replays the file once more.
    replay.Play();
    settle();
    // Unlike Stop_, the end of the file does not reset the count, so the second run goes on with
    // 4.
    EXPECT_THAT(takeEvents(), ElementsAre("ReplayPlay", "NBFrameChange 4", "NBFrameChange 5", "NBFrameChange 6", "ReplayStop"));
}

TEST_F(Replay, StepsAndMovesTheCursor)
{
    openTrace(sampleFile(QStringLiteral("step.zf2"), 10));
    ClsReplay& replay = connector->Replay();
    replay.GetNextFrame();
    settle();
    EXPECT_EQ(frameTimes, (std::vector<std::int32_t>{0}));
    // 650 ms lies between the frames at 600 and 700 ms, and the step after it has to deliver the
    // later one.
    replay.SetCursorOnTime(650);
    replay.GetNextFrame();
    settle();
    EXPECT_EQ(frameTimes, (std::vector<std::int32_t>{0, 700}));
    EXPECT_EQ(replay.State(), ClsReplay::Stopped) << "stepping is no playback";
}

TEST_F(Replay, WithoutATraceFileEveryMemberButStateFails)
{
    ClsReplay& replay = connector->Replay();
    EXPECT_THROW(replay.Play(), AppError);
    EXPECT_THROW(replay.ZF2FileName(), AppError);
    EXPECT_EQ(replay.State(), ClsReplay::Stopped);

    TestPhone& phone = connectPhone();
    (void)phone;
    // A live connection is expected to fail with VornError, where the connector without any
    // connection gives AppError.
    EXPECT_THROW(replay.Play(), vorn::VornError) << "a live port has no replay";
    EXPECT_EQ(replay.State(), ClsReplay::Stopped);
}

} // namespace

} // namespace clsReplayTest
