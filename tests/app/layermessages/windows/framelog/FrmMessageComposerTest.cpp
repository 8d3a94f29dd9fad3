// The message composer against the real connector and a simulated phone: its lists, the
// bytes it sends for the digits typed, and what it refuses.
#include "FrameLogTestSupport.h"

#include "FrmMessageComposer.h"
#include "FrmMessageLog.h"
#include "HexValueBox.h"
#include "RawFrameComposer.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using framelogtest::FrameLogFixture;

// Drives the composer as a user would and compares what the simulated phone received with what was
// picked and typed. A test opens the window, picks list entries, sets the digits and clicks Send;
// runFor then moves the virtual clock so that the frame and its answer get through. Refusals show
// as recorded message boxes, read through dialogs or boxTexts. The window and the phone share the
// fixture's host, which whichever of open and connectedPhone runs first creates. The picking
// helper works on the open window, so open has to come before it.
QStringList Entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class FrmMessageComposerTest : public FrameLogFixture {
protected:
    FrmMessageComposer& open(const QStringList& arguments = {})
    {
        // The arguments count only when no host exists yet; after connectedPhone they would be
        // ignored.
        if (!host)
            makeHost(arguments);
        composer = std::make_unique<FrmMessageComposer>(*host);
        composer->show();
        return *composer;
    }

    // Picks the entries at these positions, as the user does.
    void pick(int application, int type, int category, int subtype)
    {
        // Setting an index here is followed by a direct call of the list's click handler, which
        // refills the lists that depend on it. The order therefore matters: application, then
        // type, then subtype, whose entries exist only once a type is picked. An index of -1
        // leaves a list without a selection.
        composer->CboAID()->setCurrentIndex(application);
        composer->CboAID_Click();
        composer->CboType()->setCurrentIndex(type);
        composer->CboType_Click();
        composer->CboCategory()->setCurrentIndex(category);
        composer->CboSubType()->setCurrentIndex(subtype);
    }

    void TearDown() override
    {
        // The window was built on the host, so it goes before the base class destroys the host.
        composer.reset();
        FrameLogFixture::TearDown();
    }

    // Empty until open is called; a second open replaces the window.
    std::unique_ptr<FrmMessageComposer> composer;
};

TEST_F(FrmMessageComposerTest, SendsTheTypedDigitsAsContentBytesAndTheLogShowsTheAnswer)
{
    linktest::TestPhone& phone = connectedPhone();
    FrmMessageComposer& dialog = open();
    ASSERT_EQ(dialog.windowTitle(), QStringLiteral("Message composer"));
    // A local object, so it is gone before TearDown destroys the host it was built on.
    FrmMessageLog log(*host);
    // Application 2, type 0, command, subtype 31: a trace configuration of layer messages.
    pick(0, 0, 0, 31);
    // Digits pair up from the left, and a single one left over becomes a byte of its own: "ABC"
    // gives AB 0C, not 0A BC. In front stand type 0 with category 0 as 00 and subtype 31 as 1F;
    // without digits only these two bytes go out.
    const struct {
        const char* digits;
        const char* body;
    } cases[] = {
        {"ABC", "00 1F AB 0C"},
        {"1", "00 1F 01"},
        {"0102", "00 1F 01 02"},
        {"", "00 1F"},
        {"00000000", "00 1F 00 00 00 00"},
    };
    for (const auto& c : cases) {
        dialog.HvbMessageContent()->setText(QString::fromLatin1(c.digits));
        dialog.CmdSend()->click();
        // Lets the frame reach the phone before takeSent empties its list, so that each round sees
        // just its own frame.
        runFor(50);
        EXPECT_EQ(phone.takeSent(), std::vector<std::string>{c.body}) << c.digits;
    }
    // Nothing changed for the next Send, and the phone's acknowledgement is in the log.
    EXPECT_EQ(dialog.CboSubType()->currentIndex(), 31);
    EXPECT_EQ(dialog.HvbMessageContent()->Text(), QStringLiteral("00000000"));
    // Each command is acknowledged; the phone then reports the configuration it took.
    const std::vector<std::string> icons = framelogtest::Icons(log);
    // The next check reads three entries from the start of the vector, which must exist.
    ASSERT_GE(icons.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(icons.begin(), icons.begin() + 3),
              (std::vector<std::string>{"Info", "Ack", "Command"}));
    // The newest row is 0, so row 1 is the acknowledgement between the report and the command.
    EXPECT_EQ(log.GrdMess()->item(1, 5)->text(), QStringLiteral("success"));
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(FrmMessageComposerTest, AFrameThePhoneDidNotDeclareGoesOutForcedAndItsNackIsLogged)
{
    linktest::TestPhone& phone = connectedPhone();
    FrmMessageComposer& dialog = open();
    FrmMessageLog log(*host);
    // Type 0x0A has no handler at the phone: a request, answered with a failed reply.
    pick(0, 0x0A, 1, 3);
    dialog.CmdSend()->click();
    runFor(50);
    // Type 0x0A fills the upper half of the first byte and category 1 the lower half, giving A1;
    // 03 is the subtype.
    EXPECT_EQ(phone.takeSent(), std::vector<std::string>{"A1 03"});
    EXPECT_EQ(log.RowIcon(0), QStringLiteral("Nack"));
    EXPECT_EQ(log.GrdMess()->item(0, 5)->text(), QStringLiteral("Protocol error : undefined type"));
}

TEST_F(FrmMessageComposerTest, RefusesToSendWithoutAPhoneOrWithAnIncompleteSelection)
{
    FrmMessageComposer& dialog = open();
    dialog.CmdSend()->click();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].prompt, QStringLiteral("No mobile connected."));
    // The style may carry more than the icon, so the mask leaves just the icon bits to compare.
    EXPECT_EQ(dialogs.messageBoxes()[0].style & MsgBoxStyle::IconMask, MsgBoxStyle::Exclamation);

    linktest::TestPhone& phone = connectedPhone();
    // First the category is missing, then the subtype.
    pick(0, 0, -1, 31);
    dialog.CmdSend()->click();
    pick(0, 0, 0, -1);
    dialog.CmdSend()->click();
    runFor(50);
    EXPECT_TRUE(phone.takeSent().empty());
    // The one box is still that of the first click: an incomplete selection is refused without a
    // message.
    EXPECT_EQ(dialogs.messageBoxes().size(), 1u);
}

TEST_F(FrmMessageComposerTest, RefusesMalformedDigitsAndContentTooLongForAFrame)
{
    linktest::TestPhone& phone = connectedPhone();
    FrmMessageComposer& dialog = open();
    pick(0, 0, 0, 31);
    dialog.HvbMessageContent()->setText(QStringLiteral("12G4"));
    // The box appears as soon as the text is set, before any Send, and the whole text is dropped,
    // not only the G.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Text can not be paste in this control.\r\nCheck text format."});
    EXPECT_TRUE(dialog.HvbMessageContent()->Text().isEmpty());

    // Two digits make a byte, so this is one byte more than a frame can carry.
    dialog.HvbMessageContent()->setText(QString(2 * (RawFrameComposer::MaxContentBytes + 1), QLatin1Char('A')));
    dialog.CmdSend()->click();
    runFor(50);
    EXPECT_TRUE(phone.takeSent().empty());
    // Boxes accumulate through the test: entry 0 is from the malformed digits, entry 1 from this
    // Send and entry 2 from the one below.
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[1], "The message content is too long: a frame carries at most 65533 bytes.");

    // A type beyond the frame's four type bits cannot be built: refused with the reason.
    dialog.HvbMessageContent()->setText(QString());
    // 16 is 0x10 and needs a fifth bit; the content was emptied first so that its length cannot be
    // the reason for the refusal.
    pick(0, 16, 0, 0);
    dialog.CmdSend()->click();
    ASSERT_EQ(boxTexts().size(), 3u);
    EXPECT_EQ(boxTexts()[2], "Overflow");
    runFor(50);
    EXPECT_TRUE(phone.takeSent().empty());

    // The longest content that fits goes out whole.
    pick(0, 0, 0, 31);
    dialog.HvbMessageContent()->setText(QString(2 * RawFrameComposer::MaxContentBytes, QLatin1Char('A')));
    dialog.CmdSend()->click();
    runFor(50);
    // Unlike the texts of takeSent, these are the raw frames with the six bytes in front of type
    // and subtype, which the size below counts as well.
    const std::vector<vorn::Bytes> sent = phone.received;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 6u + 2u + RawFrameComposer::MaxContentBytes);
}

TEST_F(FrmMessageComposerTest, ListsFollowTheApplicationAndTheTypePicked)
{
    FrmMessageComposer& dialog = open();
    EXPECT_EQ(Entries(dialog.CboAID()), (QStringList{"Zelo2G5", "DVB-H"}));
    // Nothing is preselected, and the type and subtype lists stay empty until an application is
    // picked; the categories are there from the start.
    EXPECT_EQ(dialog.CboAID()->currentIndex(), -1);
    EXPECT_EQ(dialog.CboType()->count(), 0);
    EXPECT_EQ(dialog.CboSubType()->count(), 0);
    const QStringList categories = Entries(dialog.CboCategory());
    ASSERT_EQ(categories.size(), 8);
    EXPECT_EQ(categories.front(), QStringLiteral("0x00 - Command"));
    EXPECT_EQ(categories.back(), QStringLiteral("0x07 - Stored trace"));

    pick(0, 0, 3, -1);
    const QStringList types = Entries(dialog.CboType());
    // The list goes up to 0x1F although a frame has only four bits for the type, so entries from
    // 16 on can be picked but not sent.
    ASSERT_EQ(types.size(), 32);
    EXPECT_EQ(types[0], QStringLiteral("0x00 - Layer message"));
    // A code without a name keeps its number and ends after the dash.
    EXPECT_EQ(types[0x1F], QStringLiteral("0x1F - "));
    EXPECT_EQ(Entries(dialog.CboSubType())[0], QStringLiteral("0x00 - RadioRessource"));
    dialog.CboType()->setCurrentIndex(0x0A);
    dialog.CboType_Click();
    for (const QString& entry : Entries(dialog.CboSubType()))
        EXPECT_TRUE(entry.endsWith(QStringLiteral(" - Unknown type"))) << entry.toStdString();

    // Another application: its types, no subtypes, the category kept.
    dialog.CboAID()->setCurrentIndex(1);
    dialog.CboAID_Click();
    EXPECT_EQ(dialog.CboSubType()->count(), 0);
    // Position 1 in the list stands for application 3, so positions and application numbers must
    // not be mixed up.
    EXPECT_EQ(Entries(dialog.CboType()), RawFrameComposer::TypeEntries(3));
    EXPECT_EQ(dialog.CboType()->currentIndex(), -1);
    EXPECT_EQ(dialog.CboCategory()->currentIndex(), 3);
}

TEST_F(FrmMessageComposerTest, TheSwitchForApplication4AddsItWithUnnamedCodes)
{
    // The switch is read when the host's connector is made, so it has to be passed to the first
    // open.
    FrmMessageComposer& dialog = open({QStringLiteral("/AID4")});
    EXPECT_EQ(Entries(dialog.CboAID()), (QStringList{"Zelo2G5", "DVB-H", "4"}));
    pick(2, 5, 0, -1);
    const QStringList types = Entries(dialog.CboType());
    const QStringList subtypes = Entries(dialog.CboSubType());
    ASSERT_EQ(types.size(), 32);
    EXPECT_EQ(types.front(), QStringLiteral("0x00 - "));
    EXPECT_EQ(types.back(), QStringLiteral("0x1F - "));
    // With no names known for this application, both lists hold the same 32 bare numbers.
    EXPECT_EQ(subtypes, types);
}

} // namespace
