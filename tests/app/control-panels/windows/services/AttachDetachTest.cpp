// "Attach/Detach" against a simulated phone: the states it shows, the commands Send leaves
// and the delayed request after it.
#include "ServicesFixture.h"

#include "FrmSPatachDetach.h"
#include "RegisterServicesWindows.h"
#include "WindowFactories.h"
#include "cAId2G5.h"
#include "c2G5SP.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

using namespace servicestest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class AttachDetach : public ServicesFixture {
protected:
    // The phone connected and attached to both (it starts attached to GSM), its states asked
    // for and reported, then the dialog made.
    linktest::TestPhone& open(bool gprs = true)
    {
        linktest::TestPhone& phone = connect(gprs);
        if (gprs)
            services().Attach(c2G5SP::GPRSAttach);
        services().RequestAttachState();
        runFor(100);
        phone.takeSent();
        // Made as the program makes it: its delayed request runs on the host's clock.
        WindowFactories windows;
        RegisterServicesWindows(windows);
        dialog = qobject_cast<FrmSPatachDetach*>(windows.Find(QStringLiteral("FrmSPatachDetach"))->make(*host));
        EXPECT_NE(dialog, nullptr);   // owned by the host window
        dialog->show();
        return phone;
    }
    c2G5SP& services() { return *connector->ConnectedZelo()->AId2G5()->ServicesAndProcedures(); }

    QPointer<FrmSPatachDetach> dialog;
};

TEST_F(AttachDetach, ShowsTheReportedStatesAndDetachesGsmOnceThenAsksAgain)
{
    linktest::TestPhone& phone = open();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Attach/Detach");
    EXPECT_TRUE(checked(dialog.data(), "OptGSMAttach"));
    EXPECT_TRUE(checked(dialog.data(), "OptGPRSAttach"));

    // Both already reported attached: nothing goes, but the delayed request still runs.
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), IsEmpty());
    auto* send = child<QPushButton>(dialog.data(), "CmdSend");
    EXPECT_FALSE(send->isEnabled());
    runFor(FrmSPatachDetach::DelayedRequestMs);
    EXPECT_THAT(phone.takeSent(), ElementsAre("81 03", "81 02"));
    EXPECT_TRUE(send->isEnabled());

    click(dialog.data(), "OptGSMDetach");
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 02 01 00"));
    runFor(FrmSPatachDetach::DelayedRequestMs);
    phone.takeSent();
    EXPECT_EQ(services().GSMAttachState(), 0);
    EXPECT_TRUE(checked(dialog.data(), "OptGSMDetach"));
}

TEST_F(AttachDetach, WithoutGprsTheFrameIsDisabledAndOnlyGsmIsSent)
{
    linktest::TestPhone& phone = open(false);
    EXPECT_FALSE(child<QGroupBox>(dialog.data(), "FraGPRS")->isEnabled());
    click(dialog.data(), "OptGSMDetach");
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 02 01 00"));
}

TEST_F(AttachDetach, AReportedStateOverridesTheUsersChoice)
{
    linktest::TestPhone& phone = open();
    click(dialog.data(), "OptGPRSDetach");
    services().RequestAttachState();
    runFor(100);
    phone.takeSent();
    EXPECT_TRUE(checked(dialog.data(), "OptGPRSAttach"));
}

} // namespace
