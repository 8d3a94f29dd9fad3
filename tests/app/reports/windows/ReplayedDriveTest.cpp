// A drive recorded live and kept at the disconnection, then replayed to its end: the replay
// ends on the drive's last state, each window of the drive open with the last report it
// showed live.
#include "ReportWindowFixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <gmock/gmock.h>

#include <map>

using namespace reportwindowtest;

namespace {

constexpr int kMaxItem = 6;   // "Max"

// The drive's windows and the subtypes that show them.
struct DriveWindow {
    const char* name;
    std::int32_t type;
    std::int32_t subtype;
};
constexpr DriveWindow kDriveWindows[] = {{"FrmLS2G5MAC", 2, 1}, {"FrmLS2G5RR", 2, 3}, {"FrmQoSGSM", 1, 2}};

class ReplayedDrive : public ReportWindowFixture {
protected:
    // The text of every box the drive's windows show, by window and box.
    static std::map<std::string, std::string> boxes()
    {
        std::map<std::string, std::string> out;
        for (const DriveWindow& w : kDriveWindows) {
            QWidget* f = form(w.name);
            if (!f) {
                out[w.name] = "<no window>";
                continue;
            }
            for (const QLineEdit* box : f->findChildren<QLineEdit*>())
                if (box->isVisibleTo(f))
                    out[std::string(w.name) + " " + box->objectName().toStdString()] = box->text().toStdString();
        }
        return out;
    }
};

} // namespace

TEST_F(ReplayedDrive, PlayedToItsEndTheReplayShowsTheDrivesWindowsWithTheirLastReports)
{
    for (const DriveWindow& w : kDriveWindows) {
        trace().ChangeConfig(w.type, w.subtype, true);
        runFor(100);   // the phone's answer, which the next change of the type builds on
    }
    runFor(3000);
    const std::map<std::string, std::string> driveEnd = boxes();
    for (const DriveWindow& w : kDriveWindows)
        ASSERT_EQ(driveEnd.count(w.name), 0u) << w.name << " is open at the drive's end";
    ASSERT_GE(driveEnd.size(), 3 * std::size(kDriveWindows)) << "with the boxes of its reports";

    // The disconnection switches the traces off and waits for the phone's answers while time
    // runs on, as it does in the program; the session is kept.
    const QString kept = TempPath(QStringLiteral("drive.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(kept);
    {
        linktest::ClockOnTheEventLoop loop(clock);
        window->item(QStringLiteral("MnuFileDisconnect"))->trigger();
        while (connector->State() != 0 && loop.passes() < 20000)
            QCoreApplication::processEvents();
    }
    settle();
    ASSERT_TRUE(QFileInfo::exists(kept));

    dialogs.answerFileDialog(kept);
    window->item(QStringLiteral("MnuFileOpenReplay"))->trigger();
    settle();
    ASSERT_EQ(connector->State(), 1);
    window->menu(QStringLiteral("MnuFileReplaySpeed"))->actions()[kMaxItem]->trigger();
    window->findChild<QToolButton*>(QStringLiteral("SNBPlay"))->click();
    for (int i = 0; i < 1000 && text("LblStatus") != QStringLiteral("Stop"); ++i)
        settle();
    ASSERT_EQ(text("LblStatus"), QStringLiteral("Stop")) << "the replay reached the end of the file";
    EXPECT_THAT(boxes(), ::testing::ContainerEq(driveEnd));
}
