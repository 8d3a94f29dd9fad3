// What every report window shares, shown on the QoS GSM, SNDCP and MAC windows: the frozen
// test, the switch-off by close rule, the layout kept in the registry, the newest of a burst
// of reports drawn once, every report of a burst drawn where each one counts, and a window
// opened again laid out whole by Window > Cascade.
#include "ReportWindowFixture.h"

#include "FctStdLayout.h"
#include "TextFit.h"

#include <QMdiSubWindow>

#include <gmock/gmock.h>

using namespace reportwindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Bytes kIdle = {0x00, 0x00, 0x00, 0x2D, 0x00, 0x14};                           // 45 / 20
const Bytes kDedicated = {0x01, 0x00, 0x85, 0x40, 0x3A, 0x01, 0x02, 0x00, 0xFF, 0x8C}; // 64 / 58

class ReportWindowFrame : public ReportWindowFixture {};

TEST_F(ReportWindowFrame, FrozenViewsDropReportsAndTheNextReportAfterUnfreezingIsDrawn)
{
    ASSERT_NE(open("FrmQoSGSM", 1, 2), nullptr);
    ASSERT_NE(open("FrmSNDCP", 2, 8), nullptr);
    report(1, 2, kIdle);
    EXPECT_EQ(boxText("FrmQoSGSM", "TxtMaxCounter"), "45");

    window->Freeze();
    report(1, 2, kDedicated);
    report(2, 8, {0x82});
    EXPECT_EQ(boxText("FrmQoSGSM", "TxtMaxCounter"), "45");
    EXPECT_EQ(boxText("FrmQoSGSM", "LblMaxCounter"), "DSC Max . . .");
    // The SNDCP window has no frozen test.
    EXPECT_EQ(boxText("FrmSNDCP", "TxtHeader"), "YES");

    window->Unfreeze();
    EXPECT_EQ(boxText("FrmQoSGSM", "TxtMaxCounter"), "45");   // the dropped report stays dropped
    report(1, 2, kDedicated);
    EXPECT_EQ(boxText("FrmQoSGSM", "TxtMaxCounter"), "64");
    EXPECT_EQ(boxText("FrmQoSGSM", "LblMaxCounter"), "RLT MAX . . .");
}

TEST_F(ReportWindowFrame, ABurstOfReportsIsDrawnOnceWithTheNewest)
{
    ASSERT_NE(open("FrmSNDCP", 2, 8), nullptr);
    auto* header = form("FrmSNDCP")->findChild<QLineEdit*>(QStringLiteral("TxtHeader"));
    int draws = 0;
    QObject::connect(header, &QLineEdit::textChanged, header, [&] { ++draws; });
    for (const std::uint8_t octet : {0x82, 0x81, 0x82, 0x81})
        phone->engine().trace(2, 2, 8, Bytes{octet});
    settle();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(boxText("FrmSNDCP", "TxtHeader"), "NO");
    EXPECT_EQ(boxText("FrmSNDCP", "TxtData"), "YES");
}

TEST_F(ReportWindowFrame, AReportOfAnotherModeAfterADedicatedOneInABurstLeavesTheDedicatedValues)
{
    ASSERT_NE(open("FrmQoSGSM", 1, 2), nullptr);
    burst(1, 2, {{0x01, 0x00, 0x87, 0x40, 0x3C, 0x00, 0x05, 0x00, 0x03, 0x8C},
                 {0x02, 0x00, 0x85, 0x10, 0x0A, 0x00, 0x01, 0x00, 0x01, 0x8C}});
    expectTexts("FrmQoSGSM",
                {{"LblMaxCounter", "RLT MAX . . ."}, {"LblCurrentCounter", "RLT Current"}, {"TxtMaxCounter", "64"},
                 {"TxtCurrentCounter", "60"}, {"TxtFER", "7 %"}, {"TxtDTX", "True"}, {"TxtHO", "3/ 5"}},
                "dedicated, then mode 2");
}

TEST_F(ReportWindowFrame, OnlyTheUsersCloseSwitchesARuleAWindowOff)
{
    open("FrmQoSGSM", 1, 2);
    report(1, 2, kDedicated);
    // The program's unload (the subtype reported off) sends nothing of the window's own.
    trace().ChangeConfig(1, 2, false);
    EXPECT_THAT(phone->takeSent(), ElementsAre("10 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(form("FrmQoSGSM"), nullptr);
    EXPECT_THAT(phone->takeSent(), IsEmpty());

    // Loaded afresh: the design texts until the next report.
    open("FrmQoSGSM", 1, 2);
    EXPECT_EQ(boxText("FrmQoSGSM", "LblMaxCounter"), "DSC Max . . . . .");
    EXPECT_EQ(boxText("FrmQoSGSM", "TxtMaxCounter"), "");
    ASSERT_TRUE(FormRegistry::global().unload(QStringLiteral("FrmQoSGSM"), UnloadMode::MDIForm));
    EXPECT_THAT(phone->takeSent(), IsEmpty());

    open("FrmQoSGSM", 1, 2);
    frameOf("FrmQoSGSM")->close();   // from its title bar
    EXPECT_THAT(phone->takeSent(), ElementsAre("10 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(trace().Config(1), 0);
}

TEST_F(ReportWindowFrame, ARuleBWindowSwitchesOffOnEveryCloseButTheProgramsUnload)
{
    open("FrmLS2G5MAC", 2, 1);
    ASSERT_TRUE(FormRegistry::global().unload(QStringLiteral("FrmLS2G5MAC"), UnloadMode::FormCode));
    EXPECT_THAT(phone->takeSent(), IsEmpty());

    for (const UnloadMode mode : {UnloadMode::MDIForm, UnloadMode::AppWindows, UnloadMode::TaskManager}) {
        open("FrmLS2G5MAC", 2, 1);
        ASSERT_TRUE(FormRegistry::global().unload(QStringLiteral("FrmLS2G5MAC"), mode));
        EXPECT_THAT(phone->takeSent(), ElementsAre("20 1F 00 00 00 00")) << static_cast<int>(mode);
        runFor(100);
    }
    // A disconnection unloads it from code: nothing is sent.
    open("FrmLS2G5MAC", 2, 1);
    window->MnuFileDisconnect_Click();
    runFor(200);
    EXPECT_EQ(form("FrmLS2G5MAC"), nullptr);
    // Only the program's own switch-off of every trace type at disconnection.
    EXPECT_THAT(phone->takeSent(), ElementsAre("00 1F 00 00 00 00", "20 1F 00 00 00 00", "10 1F 00 00 00 00",
                                               "70 1F 00 00 00 00", "90 1F 00 00 00 00"));
}

TEST_F(ReportWindowFrame, PositionSizeAndStatePersistUnderTheWindowsKey)
{
    open("FrmQoSGSM", 1, 2);
    QMdiSubWindow* sub = frameOf("FrmQoSGSM");
    ASSERT_NE(sub, nullptr);
    // Opened at its default size of 2325 x 2745 twips, or larger where its texts need more in
    // the font in use.
    const double tx = FctStd::TwipsPerPixelX(sub), ty = FctStd::TwipsPerPixelY(sub);
    EXPECT_GE(sub->width(), qRound(2325 / tx));
    EXPECT_GE(sub->height(), qRound(2745 / ty));

    // Left by the user a little wider than the least it takes.
    const QRect left(QPoint(40, 30), QSize(sub->minimumWidth() + 10, 260));
    sub->setGeometry(left);
    sub->close();
    runFor(100);
    EXPECT_EQ(stored(QStringLiteral("WindowState"), QStringLiteral("FrmQoSGSM")), "0");
    EXPECT_EQ(stored(QStringLiteral("Left"), QStringLiteral("FrmQoSGSM")), QString::number(qRound(40 * tx)));
    EXPECT_EQ(stored(QStringLiteral("Width"), QStringLiteral("FrmQoSGSM")), QString::number(qRound(left.width() * tx)));

    open("FrmQoSGSM", 1, 2);
    sub = frameOf("FrmQoSGSM");
    EXPECT_EQ(sub->geometry(), left);
    // Closed maximised: the state is kept, the normal place and size stay as they were.
    sub->showMaximized();
    sub->close();
    runFor(100);
    EXPECT_EQ(stored(QStringLiteral("WindowState"), QStringLiteral("FrmQoSGSM")), "2");
    EXPECT_EQ(stored(QStringLiteral("Width"), QStringLiteral("FrmQoSGSM")), QString::number(qRound(left.width() * tx)));
    open("FrmQoSGSM", 1, 2);
    EXPECT_TRUE(frameOf("FrmQoSGSM")->isMaximized());
}

// The MAC window grows for a long value ("RLC/MAC Ctrl Blck"); closed, opened again and laid out
// by Window > Cascade, it still shows every text whole.
TEST_F(ReportWindowFrame, CascadeLaysOutAWindowOpenedAgainAsWideAsItsTextsNeed)
{
    const Bytes mac = {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xBB, 0x77, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00};
    ASSERT_NE(open("FrmLS2G5MAC", 2, 1), nullptr);
    report(2, 1, mac);
    ASSERT_EQ(boxText("FrmLS2G5MAC", "TxtCtrlAckType"), "RLC/MAC Ctrl Blck");
    frameOf("FrmLS2G5MAC")->close();
    runFor(100);
    ASSERT_NE(open("FrmLS2G5MAC", 2, 1), nullptr);
    report(2, 1, mac);
    window->item(QStringLiteral("MnuWindowCascade"))->trigger();
    settle();
    const QStringList misfits = TextFit::Misfits(form("FrmLS2G5MAC"));
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(QStringLiteral("; ")).toStdString();
}

} // namespace
