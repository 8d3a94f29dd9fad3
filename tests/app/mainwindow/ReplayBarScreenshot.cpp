// Takes the picture of the main window replaying a trace file with markers that the
// documentation shows: writes a ten-minute trace with two numeric and two vocal markers into a
// temporary folder, opens it through the program's window on the built-in connector server,
// plays it, pauses it and moves it four minutes in, then saves the window as a PNG.
// Run by scripts/screenshot.sh under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "EventWait.h"
#include "KeyedToolBar.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "frame/ZeloFrame.h"
#include "tracefile/TraceFileWriter.h"

#include <QApplication>
#include <QSize>
#include <QTemporaryDir>

namespace {

// 10:00:00 on the phone's clock.
constexpr std::int64_t kStart = 1699956000;
constexpr std::int64_t kEnd = kStart + 600;

vorn::Bytes marker(std::uint8_t type, std::uint8_t id, std::int64_t time)
{
    const auto t = static_cast<std::uint32_t>(time);
    const vorn::Bytes content{0, 0, 0, 0, 0, 0, type, id, std::uint8_t(t >> 24), std::uint8_t(t >> 16),
                              std::uint8_t(t >> 8), std::uint8_t(t)};
    return vorn::zelo::build(2, 6, 2, 4, content);
}

QString writeTrace(const QString& path)
{
    vorn::TraceFileWriter writer;
    vorn::tracefile::Header header;
    header.sourceKind = 1;
    header.startTime = kStart;
    header.endTime = kEnd;
    header.imei = QStringLiteral("354123456789012");
    writer.create(path, header);
    const struct {
        std::int32_t ms;
        std::uint8_t type, id;
    } markers[] = {{60000, 0, 1}, {200000, 1, 2}, {400000, 0, 3}, {510000, 1, 4}};
    std::size_t next = 0;
    for (std::int32_t ms = 0; ms <= 600000; ms += 500) {
        if (next < std::size(markers) && markers[next].ms == ms) {
            writer.append(ms, marker(markers[next].type, markers[next].id, kStart + ms / 1000));
            ++next;
        }
        const auto n = static_cast<std::uint8_t>(ms / 500);
        const vorn::Bytes state{0, 0, 0, n, 2};
        writer.append(ms, vorn::zelo::build(2, 2, 0, 3, state));
    }
    writer.finish(kEnd);
    return path;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    QTemporaryDir folder;
    const QString trace = writeTrace(folder.filePath(QStringLiteral("drive-test.zf2")));
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 600));
    connector.Connect(2, trace, 1);
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    if (connector.State() != 1)
        return picture.Fail(QStringLiteral("the trace file did not open"));
    ProgramPicture::Settle(300);
    mdi->TbrReplay_Click(mdi->cTbrReplay()->Position(QStringLiteral("Play")));
    ProgramPicture::Settle(500);
    mdi->TbrReplay_Click(mdi->cTbrReplay()->Position(QStringLiteral("Pause")));
    connector.Replay().SetCursorOnTime(240000);
    mdi->TbrReplay_Click(mdi->cTbrReplay()->Position(QStringLiteral("GetNextFrame")));
    ProgramPicture::Settle(500);
    return picture.Save(*mdi, picture.Argument(0)) ? 0 : 1;
}
