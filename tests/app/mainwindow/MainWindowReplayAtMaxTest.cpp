// A long replay at "Max" stays in the user's hands: the program's own replay of a trace of
// hundreds of thousands of frames goes on slice by slice, the replay bar's clock following
// it pass by pass, and the commands that end a replay end it at once. The virtual clock moves
// with the event loop, as time does while the program runs.
#include "MainWindowFixture.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QToolButton>

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace replayatmaxtest {

using namespace mainwindowtest;

namespace {

constexpr int kFrames = 300'000;
constexpr int kMaxItem = 6;   // "Max"

class ReplayAtMax : public MainWindowFixture {
protected:
    // Fifty minutes of service-state reports, one every 10 ms.
    QString longTrace()
    {
        std::vector<linktest::TimedFrame> frames;
        frames.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i)
            frames.push_back({i * 10, linktest::frame(2, 2, 0, 3, {0, 0, 0, static_cast<std::uint8_t>(i), 2})});
        return writeTrace(QStringLiteral("long.zf2"), frames, 1700000000, 1700003000);
    }

    // The frames the connector has handled since the connection began.
    std::size_t handled() const
    {
        return static_cast<std::size_t>(std::count_if(frameCounts.begin(), frameCounts.end(), [](std::int32_t n) { return n > 0; }));
    }
};

} // namespace

TEST_F(ReplayAtMax, TheReplayGoesOnPassByPassAndTheCommandsThatEndItEndItAtOnce)
{
    struct Command {
        const char* name;
        std::function<void()> give;
    };
    const std::vector<Command> commands = {
        {"File > Disconnect", [this] { window->item(QStringLiteral("MnuFileDisconnect"))->trigger(); }},
        {"File > Replay > Open replay...",
         [this] {
             dialogs.answerMessageBox(MsgBoxAnswer::Yes);   // the current file is closed
             dialogs.answerFileDialog(std::nullopt);        // and no other one chosen
             window->item(QStringLiteral("MnuFileOpenReplay"))->trigger();
         }},
    };
    const QString trace = longTrace();
    start();
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        frameCounts.clear();
        dialogs.answerFileDialog(trace);
        window->item(QStringLiteral("MnuFileOpenReplay"))->trigger();
        settle();
        ASSERT_EQ(connector->State(), 1);
        window->menu(QStringLiteral("MnuFileReplaySpeed"))->actions()[kMaxItem]->trigger();
        window->findChild<QToolButton*>(QStringLiteral("SNBPlay"))->click();

        linktest::ClockOnTheEventLoop loop(clock);
        std::set<QString> clockShown;
        for (int pass = 0; pass < 40; ++pass) {
            QCoreApplication::processEvents();
            clockShown.insert(text("LblTime"));
        }
        const std::size_t played = handled();
        EXPECT_GT(played, 0u);
        EXPECT_LT(played, static_cast<std::size_t>(kFrames) / 10) << "a bounded slice a pass";
        EXPECT_GE(clockShown.size(), 20u) << "the bar's clock follows the replay as it goes";

        const int passesBefore = loop.passes();
        QElapsedTimer wall;
        wall.start();
        command.give();
        while (connector->State() != 0 && loop.passes() - passesBefore < 100)
            QCoreApplication::processEvents();
        const qint64 elapsedMs = wall.elapsed();
        EXPECT_EQ(connector->State(), 0);
        EXPECT_FALSE(shown("PicReplay"));
        EXPECT_LE(loop.passes() - passesBefore, 5) << "the replay ends within a few passes of the command";
        EXPECT_EQ(handled(), played) << "no frame is played after the command";
        EXPECT_LT(elapsedMs, 500);
    }
}

} // namespace replayatmaxtest
