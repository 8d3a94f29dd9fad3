// The program on X: a drive recorded and kept as the session log, then replayed at "Max",
// which opens the windows of the trace's configuration in a few passes of the event loop.
// Bringing a window to the front afterwards redraws the title bars of the others, and the
// screen still shows over the MDI area what the windows paint there: no window behind
// another is drawn over it.
#include "ProgramOnX.h"

#include "ClsReplay.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QRegion>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace programonx {
namespace {

constexpr int kMaxItem = 6;   // the "Max" item of File > Replay speed
// Colour steps by which a gradient drawn again may differ from the one on the screen.
constexpr int kShadeSteps = 24;

bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kShadeSteps && std::abs(qGreen(a) - qGreen(b)) <= kShadeSteps
        && std::abs(qBlue(a) - qBlue(b)) <= kShadeSteps;
}

class ReplayOnX : public ProgramOnX {
protected:
    // Answers the program's questions as they come: Yes to a message box, and the trace file's
    // path typed into a file dialog.
    void answerWith(const QString& path)
    {
        answering_.setInterval(20);
        QObject::connect(&answering_, &QTimer::timeout, [path] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    QTest::mouseClick(yes, Qt::LeftButton);
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(path);
                    QTest::keyClick(name, Qt::Key_Return);
                }
            }
        });
        answering_.start();
    }

    // A drive of the default phone with every trace on, recorded until each of the windows of
    // its traces has opened, then with an RF sweep over the spectrum window; File > Disconnect
    // keeps the recording as the session log `path`.
    void recordADrive(const QString& path)
    {
        connectAndTraceEverything();
        if (HasFatalFailure())
            return;
        for (const Window& window : Windows()) {
            if (!window.menuItem) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(QString::fromLatin1(window.form)) != nullptr; }, 10000))
                    << window.form << " did not open";
            }
        }
        Uctl2G5SCN* panel = scanningPanel();
        ASSERT_NE(panel, nullptr);
        scan(panel, 0);
        const auto swept = [] {
            const auto* spectrum = qobject_cast<FrmSpectrum*>(shownWindow(QStringLiteral("FrmSpectrum")));
            return spectrum && spectrum->Pane(1).count() > 0 && spectrum->Pane(1).bar(spectrum->Pane(1).count() - 1).level > -115;
        };
        ASSERT_TRUE(QTest::qWaitFor(swept, 15000)) << "no RF sweep arrived";
        note(QStringLiteral("File > Disconnect, the session log kept"));
        click("MnuFileDisconnect");
        ASSERT_TRUE(QTest::qWaitFor([&] { return connector().State() == 0 && QFileInfo::exists(path); }, 10000));
    }

    // Where the screen shows over the MDI area something else than what the windows paint
    // there: how many pixels, and the windows whose title bars or borders hold some of them,
    // with the windows in front of them there. The corners outside a window's mask (its
    // rounded title bar) are left out: what shows behind them is not the window's.
    std::vector<std::string> screenFaults(const QString& picture) const
    {
        QWidget* viewport = mdi()->mdiArea()->viewport();
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        const QImage shown = viewport->screen()->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage painted = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QMdiSubWindow*> stack = mdi()->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        stack.removeIf([](const QMdiSubWindow* sub) { return !sub->isVisible(); });
        QRegion compared(viewport->rect());
        for (const QMdiSubWindow* sub : stack)
            if (!sub->mask().isEmpty())
                compared -= QRegion(sub->geometry()) - sub->mask().translated(sub->pos());
        QImage marked(painted.size(), QImage::Format_RGB32);
        marked.fill(Qt::white);
        // The differing pixels, row by row in runs.
        std::vector<QRect> runs;
        const int width = std::min(shown.width(), painted.width());
        const int height = std::min(shown.height(), painted.height());
        for (int y = 0; y < height; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* p = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                if (sameColour(s[x], p[x]) || !compared.contains(QPoint(x, y)))
                    continue;
                marked.setPixel(x, y, qRgb(255, 0, 0));
                if (!runs.empty() && runs.back().y() == y && runs.back().right() == x - 1)
                    runs.back().setRight(x);
                else
                    runs.emplace_back(x, y, 1, 1);
            }
        }
        QRegion differs;
        differs.setRects(runs.data(), static_cast<int>(runs.size()));
        shown.save(QStringLiteral("%1/%2-screen.png").arg(pictures(), picture));
        painted.save(QStringLiteral("%1/%2-painted.png").arg(pictures(), picture));
        marked.save(QStringLiteral("%1/%2-differs.png").arg(pictures(), picture));
        std::vector<std::string> faults;
        if (differs.isEmpty())
            return faults;
        const auto area = [](const QRegion& r) {
            long long n = 0;
            for (const QRect& rect : r)
                n += static_cast<long long>(rect.width()) * rect.height();
            return n;
        };
        faults.push_back(QStringLiteral("%1 px of the MDI area on the screen differ from what the windows paint there")
                             .arg(area(differs))
                             .toStdString());
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const QMdiSubWindow* sub = stack[i];
            QRegion outline(sub->geometry());
            if (const QWidget* form = sub->widget())
                outline -= QRect(form->mapTo(viewport, QPoint(0, 0)), form->size());
            const QRegion wrong = differs & outline;
            if (wrong.isEmpty())
                continue;
            QStringList over;
            for (qsizetype k = i + 1; k < stack.size(); ++k)
                if (stack[k]->geometry().intersects(wrong.boundingRect()))
                    over << stack[k]->windowTitle();
            faults.push_back(QStringLiteral("%1 at %2: %3 px of its title bar and borders differ, where it lies under %4")
                                 .arg(sub->windowTitle(), text(sub->geometry()))
                                 .arg(area(wrong))
                                 .arg(over.isEmpty() ? QStringLiteral("no window") : over.join(QStringLiteral(", ")))
                                 .toStdString());
        }
        return faults;
    }

    QTemporaryDir folder_;
    QTimer answering_;
};

} // namespace

TEST_F(ReplayOnX, AfterAReplayAtMaxTheLayerMessageWindowBroughtToTheFrontTwiceLeavesTheScreenAsTheWindowsPaintIt)
{
    ASSERT_TRUE(folder_.isValid());
    const QString trace = folder_.filePath(QStringLiteral("drive.zf2"));
    answerWith(trace);
    recordADrive(trace);
    if (HasFatalFailure())
        return;

    note(QStringLiteral("File > Open replay, Replay speed \"Max\", Play"));
    click("MnuFileOpenReplay");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connector().State() == 1; }, 10000));
    answering_.stop();
    mdi()->menu(QStringLiteral("MnuFileReplaySpeed"))->actions()[kMaxItem]->trigger();
    QTest::mouseClick(mdi()->findChild<QToolButton*>(QStringLiteral("SNBPlay")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mdi()->ObjReplay()->State() != ClsReplay::Playing; }, 30000))
        << "the replay did not reach the end of its file";
    for (const char* window : {"FrmSNDCP", "FrmSpectrum", "FrmLM"})
        ASSERT_NE(shownWindow(QString::fromLatin1(window)), nullptr) << window << " did not open in the replay";

    // The screen catches up with what the program draws within a moment: first once the
    // replay has ended, then once the Window menu has gone.
    std::vector<std::string> faults;
    const auto screenShowsTheWindows = [&](const QString& picture) {
        return QTest::qWaitFor([&] { return (faults = screenFaults(picture)).empty(); }, 2000);
    };
    ASSERT_TRUE(screenShowsTheWindows(QStringLiteral("replay-at-max-ended"))) << ::testing::PrintToString(faults);
    const QString lm = shownWindow(QStringLiteral("FrmLM"))->windowTitle();
    for (int time = 1; time <= 2; ++time) {
        note(QStringLiteral("Window > %1, time %2").arg(lm).arg(time));
        ASSERT_TRUE(bringToTheFront(lm)) << "the Window menu has no entry " << lm.toStdString();
    }
    EXPECT_TRUE(screenShowsTheWindows(QStringLiteral("replay-at-max-layer-message-in-front")));
    EXPECT_THAT(faults, ::testing::IsEmpty());
}

} // namespace programonx
