// The forcing panel offscreen on the real connector with a simulated phone: built from the
// capabilities, Send applying it, the phone's reports marking what is in force, a refused
// section, and the disconnection clearing it.
#include "LinkTestSupport.h"

#include "FctStdLayout.h"
#include "FrmFrcLM.h"
#include "PnlForcing.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlGridCombo.h"
#include "WindowFactories.h"
#include "c2G5FRC.h"
#include "cLmForcing.h"
#include "cLmForcings.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

// Runs a forcing panel against a connector with a simulated phone. The fixture builds the
// connector, a host window and the panel, and live() then connects a phone, declares its bands and
// forcing subtypes and has the panel set itself up from them. Tests act either through the panel's
// own widgets and Send, or by setting states on the connected phone's forcing object. What is in
// force shows in the widgets only after runFor() has let the phone's reports arrive, so checks
// made before and after it mean different things.
void ensureGuiApp()
{
    // QApplication keeps references to argc and argv for its whole life, so these have to be
    // static; locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "forcing_panel_tests";
    static char* argv[] = {name, nullptr};
    // Widgets need a QApplication to exist first, and a process can hold only one, so the first
    // test creates it and later ones reuse it.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// Gives the panel its window and connector, and keeps the status label and menu action where tests
// can read them. The panel is handed neither of these two, so they are reachable only as named
// children of the window.
class Host final : public WindowHost {
public:
    explicit Host(ClsQuelmZeloConnector& connector) : connector_(connector)
    {
        image->setObjectName(QStringLiteral("ImgFRC"));
        // Hidden explicitly, so that showing the main window does not show the label with it; only
        // a later show() on the label itself can.
        image->hide();
        deactivateAll->setObjectName(QStringLiteral("MnuForcingDeactivateAll"));
    }
    QWidget* HostWindow() override { return &main; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    bool Frozen() const override { return false; }

    // Declared before the label and the action because their initialisers take its address as
    // parent. That parent also owns and deletes them.
    QWidget main;
    QLabel* image = new QLabel(&main);
    QAction* deactivateAll = new QAction(&main);

private:
    // Only a reference: the connector has to outlive this host.
    ClsQuelmZeloConnector& connector_;
};

class ForcingPanel : public linktest::LinkFixture {
protected:
    void SetUp() override
    {
        ensureGuiApp();
        LinkFixture::SetUp();
        makeConnector();
        // The connector must exist by now, since the host binds a reference to it and the panel is
        // built on the host.
        host = std::make_unique<Host>(*connector);
        // The window owns the panel, so the raw pointer is valid only as long as host is.
        panel = new PnlForcing(*host, &host->main);
        panel->resize(220, 500);
    }
    void TearDown() override
    {
        // Deletes the window, and the panel with it, before the base fixture takes down what the
        // host's connector reference points to.
        host.reset();
        LinkFixture::TearDown();
    }

    // A live phone with GSM 900, DCS 1800 and PCS 1900 and the given forcing subtypes.
    linktest::TestPhone& live(std::int32_t subtypes = 0x7FF)
    {
        linktest::TestPhone& phone = connectPhone();
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        // Bits 1 to 3 are set and bit 0, GSM 850, is clear, which is why the power class box with
        // index 0 is expected disabled.
        declared.bands = 0x0E;
        // Bit i stands for section i: 0x25 has bits 0, 2 and 5 and shows those three sections,
        // while the default 0x7FF sets bits 0 to 10.
        declared.supportedSubtypes[3] = subtypes;
        learnPhone(phone, declared);
        // Has to follow learnPhone(), because the sections shown depend on the capabilities just
        // declared.
        panel->SetupForcingPanel();
        // click() on a disabled button does nothing, so Send is enabled by hand here.
        send()->setEnabled(true);
        return phone;
    }

    QPushButton* send() const { return panel->findChild<QPushButton*>(QStringLiteral("SNBSendFrc")); }
    // Gives null when no child has that name and type; most callers dereference the result
    // directly, so a renamed control crashes the test rather than failing an expectation.
    template <class T>
    T* control(const char* name) const { return panel->findChild<T*>(QString::fromLatin1(name)); }
    UctlGridCombo* combo(const char* name) const { return control<UctlGridCombo>(name); }
    // Usable only while a phone is connected, as it goes through the connector's connected phone.
    c2G5FRC& forcing() { return *connector->ConnectedZelo()->AId2G5()->Forcing(); }

    std::unique_ptr<Host> host;
    PnlForcing* panel = nullptr;
};

TEST_F(ForcingPanel, SetUpStacksTheSupportedSectionsAndFillsTheirLists)
{
    live(0x25);   // cell forcing, DL CS, power class
    std::vector<int> tops;
    // Asks isHidden() rather than isVisible(), because the main window is not shown in this test
    // and isVisible() would be false for every section.
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i)
        if (!panel->frc(i)->isHidden())
            tops.push_back(panel->frc(i)->Top());
    // Sections 0, 2 and 5 follow one another in steps of 270, so the unsupported ones between them
    // take up no room.
    EXPECT_THAT(tops, ElementsAre(0, 270, 540));
    EXPECT_EQ(combo("CbDlCs")->ListCount(), 4);
    EXPECT_EQ(combo("uCbBand")->MarkedIndex(), 1);
    EXPECT_FALSE(control<UctlCheckBox>("uChkPwrBand(0)")->Enabled());
    EXPECT_TRUE(control<UctlCheckBox>("uChkPwrBand(2)")->Enabled());

    // A bitmap with bit 31 set (negative as a signed number) counts like any other.
    ClsMobileCapabilities::Declared bit31 = phoneDeclares();
    // Bits 31 and 1 are set. Only section 1 may show, so the sign bit must neither hide it nor
    // bring up another section.
    bit31.supportedSubtypes[3] = static_cast<std::int32_t>(0x80000002u);
    declare(bit31);
    panel->SetupForcingPanel();
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i)
        EXPECT_EQ(panel->frc(i)->isHidden(), i != 1) << i;
    // The second setup restacks the panel: section 1 now stands at the top, where section 0 was.
    EXPECT_EQ(panel->frc(1)->Top(), 0);
}

TEST_F(ForcingPanel, SendAppliesThePanelAndThePhoneReportsMarkWhatIsInForce)
{
    linktest::TestPhone& phone = live();
    panel->frc(1)->setChecked(true);
    panel->frc(2)->setChecked(true);
    combo("CbDlCs")->setListIndex(3);
    send()->click();
    // After the type and subtype comes 01 for on, then a count of parameter bytes. Section 1 has
    // none; section 2 has one, 02 for list index 3, as the list counts from 1 and the command from
    // 0.
    EXPECT_THAT(phone.takeSent(), ElementsAre("30 01 01 00", "30 02 01 01 02"));
    EXPECT_FALSE(panel->frc(1)->Activate());   // sending alone changes nothing

    runFor(200);
    EXPECT_TRUE(panel->frc(1)->Activate());
    EXPECT_TRUE(panel->frc(2)->Activate());
    EXPECT_EQ(combo("CbDlCs")->MarkedIndex(), 3);
    EXPECT_FALSE(host->image->isHidden());
    // The tooltip counts the sections in force, here 1 and 2; it drops to 1 once section 1 is
    // reported off.
    EXPECT_EQ(host->image->toolTip(), QStringLiteral("2 forcing activated"));
    EXPECT_TRUE(host->deactivateAll->isEnabled());

    // Unchecking an active section asks for its deactivation at the next Send.
    panel->frc(1)->setChecked(false);
    send()->click();
    // Section 1 goes out with 00 for off. Section 2 is still checked, so its unchanged command is
    // sent again.
    EXPECT_THAT(phone.takeSent(), ElementsAre("30 01 00 00", "30 02 01 01 02"));
    runFor(200);
    EXPECT_FALSE(panel->frc(1)->Activate());
    EXPECT_EQ(host->image->toolTip(), QStringLiteral("1 forcing activated"));
}

TEST_F(ForcingPanel, ARefusedSectionWarnsSendsNothingAndLeavesThePanelAsItWas)
{
    linktest::TestPhone& phone = live();
    panel->frc(0)->setChecked(true);   // no BCCH typed
    panel->frc(4)->setChecked(true);
    send()->click();
    // The refusal concerns section 0 alone: section 4, checked as well, is still sent.
    EXPECT_THAT(phone.takeSent(), ElementsAre("30 04 01 00"));
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].prompt, QStringLiteral("Unknown ARFCN.\r\nForcing not allowed."));
    EXPECT_EQ(dialogs.messageBoxes()[0].title, QStringLiteral("Cell Forcing"));
    runFor(200);
    // The refused section keeps its check mark although it is not in force, so checked and
    // activated must be read separately.
    EXPECT_TRUE(panel->frc(0)->Checked());
    EXPECT_FALSE(panel->frc(0)->Activate());
    EXPECT_TRUE(panel->frc(4)->Activate());
}

TEST_F(ForcingPanel, CellForcingReportsKeepTheTenNewestChannelsWithTheBandMarked)
{
    live();
    // There are eleven different channels for ten places. The second 20 moves that channel ahead
    // of 30, leaving 30 the oldest, so the list ends as 48 down to 40 followed by 20.
    for (int arfcn : {20, 30, 20, 40, 41, 42, 43, 44, 45, 46, 47, 48})
        forcing().SetState(c2G5FRC::CellForcing, 1, arfcn);
    runFor(400);
    UctlGridCombo* bcch = combo("cbBCCH");
    ASSERT_EQ(bcch->ListCount(), 10);
    EXPECT_EQ(bcch->List(1), QStringLiteral("48"));
    EXPECT_EQ(bcch->List(10), QStringLiteral("20"));   // 30 went when 48 came
    EXPECT_EQ(bcch->MarkedIndex(), 1);

    // 1536 is 512 + 1024: the list shows the plain channel 512 and the added 1024 appears as band
    // entry 2 marked.
    forcing().SetState(c2G5FRC::CellForcing, 1, 1536);
    runFor(200);
    EXPECT_EQ(bcch->List(1), QStringLiteral("512"));
    EXPECT_EQ(combo("uCbBand")->MarkedIndex(), 2);
}

TEST_F(ForcingPanel, TypedBcchShowsTheBandChoiceForTheSharedChannelsOnly)
{
    live();
    panel->frc(0)->setChecked(true);
    UctlGridCombo* bcch = combo("cbBCCH");
    const struct {
        const char* text;
        bool choice;
    } cases[] = {{"810", true}, {"512", true}, {"811", false}, {"511", false}, {"600x", true}, {"", false}};
    // The band choice shows from 512 to 810 inclusive, with 511 and 811 testing just outside each
    // end. "600x" still counts as 600, and an empty text offers no choice.
    for (const auto& c : cases) {
        bcch->setText(QString::fromLatin1(c.text));
        short key = 0, shift = 0;
        emit bcch->KeyUp(key, shift);
        EXPECT_EQ(!combo("uCbBand")->isHidden(), c.choice) << c.text;
    }
    int beeps = 0;
    // setBeep() returns the previous handler, which is put back below. Leaving this one installed
    // would keep a reference to the local counter after the test ends.
    auto beep = FctStd::setBeep([&beeps] { ++beeps; });
    short letter = 'a';
    emit bcch->KeyPress(letter);
    FctStd::setBeep(beep);
    // The handler changes the key through its argument: 0 swallows the letter, while a digit comes
    // back unchanged.
    EXPECT_EQ(letter, 0);
    EXPECT_EQ(beeps, 1);
    short digit = '7';
    emit bcch->KeyPress(digit);
    EXPECT_EQ(digit, '7');
}

TEST_F(ForcingPanel, BitmapReportsMarkTheBoxesAndTheirComments)
{
    live();
    // For bands a set bit means switched off: 0x0A has bits 1 and 3, so box 1 is unchecked and box
    // 2, whose bit is clear, is active.
    forcing().SetState(c2G5FRC::FrequencyBand, 0x0A);
    // Here a set bit means checked: 0x04 is bit 2, so box 2 is checked.
    forcing().SetState(c2G5FRC::PowerClass, 0x04);
    // A set bit forbids: 0x88 has bits 3 and 7, so box 3 reads forbidden and box 2 stays active.
    forcing().SetState(c2G5FRC::Ncc, 1, 0x88);
    runFor(300);
    auto box = [this](const char* name) { return control<UctlCheckBox>(name); };
    EXPECT_FALSE(box("uchkBand(1)")->Checked());
    EXPECT_EQ(box("uchkBand(1)")->Comment(), QStringLiteral("(inactive)"));
    EXPECT_TRUE(box("uchkBand(2)")->Activate());
    EXPECT_TRUE(box("uChkPwrBand(2)")->Checked());
    EXPECT_EQ(box("uChkPwrBand(2)")->Comment(), QStringLiteral("(0.25W)"));
    EXPECT_EQ(box("uChkPwrBand(1)")->Comment(), QStringLiteral("(2W)"));
    EXPECT_EQ(box("uChkPwrBand(0)")->Comment(), QString());   // GSM 850 not supported
    EXPECT_EQ(box("uChkNcc(3)")->Comment(), QStringLiteral("(forbidden)"));
    EXPECT_TRUE(box("uChkNcc(2)")->Activate());
}

TEST_F(ForcingPanel, DisconnectionClearsEverySectionAndTheStatusImage)
{
    live();
    panel->frc(1)->setChecked(true);
    send()->click();
    runFor(200);
    // Without a section in force beforehand, the checks after the disconnection would pass even if
    // nothing were cleared.
    ASSERT_TRUE(panel->frc(1)->Activate());
    connector->Disconnect(imei(), 2);
    runFor(200);
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i) {
        EXPECT_FALSE(panel->frc(i)->Checked()) << i;
        EXPECT_FALSE(panel->frc(i)->Activate()) << i;
    }
    EXPECT_TRUE(host->image->isHidden());
    EXPECT_FALSE(host->deactivateAll->isEnabled());
}

} // namespace

namespace {

TEST_F(ForcingPanel, ASlotsEditPictureOpensTheEditorOnItsSlotAndMarksTheSlotPending)
{
    live();
    auto deletion = std::make_unique<cLmForcing>();
    deletion->setForcingType(cLmForcing::Deletion);
    deletion->setPd(QStringLiteral("06"));
    deletion->setMt(QStringLiteral("1B"));
    forcing().LMforcing().setForcing(1, std::move(deletion));
    // The editor is modal: note its slot and close it as soon as it shows.
    std::int32_t editedSlot = 0;
    // Queued before the click because PicLMFRC_Click() does not return until the editor closes;
    // the timer fires inside the editor's own event loop. If another window is modal the slot
    // stays 0, which matches no slot.
    QTimer::singleShot(0, [&editedSlot] {
        if (auto* editor = qobject_cast<FrmFrcLM*>(QApplication::activeModalWidget())) {
            editedSlot = editor->ForcingIndex();
            editor->reject();
        }
    });
    panel->PicLMFRC_Click(1);
    EXPECT_EQ(editedSlot, 2) << "slots are numbered from 1 in the editor";
    QLabel* label = control<QLabel>("LblLMType(1)");
    // The editor was rejected, yet the label shows the type of the forcing placed in the slot
    // beforehand, bold and blue as pending.
    EXPECT_EQ(label->text(), QStringLiteral("Deletion"));
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText).name().toStdString(), "#0000ff");
}

// Each slot's "..." is a framed button of its own, right of its slot's caption and left of
// the slot's forcing type, and a click on it opens the editor on its slot.
TEST_F(ForcingPanel, EachSlotsEditButtonStandsClearOfItsCaptionAndOpensItsSlot)
{
    live();
    // isVisible() below is true only for widgets in a window that is itself shown.
    host->main.show();
    panel->frc(7)->setChecked(true);
    settle();
    int shown = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::string index = "(" + std::to_string(i) + ")";
        auto* edit = control<QToolButton>(("PicLMFRC" + index).c_str());
        ASSERT_NE(edit, nullptr) << "a button";
        // Positions are compared only for slots on display. The count checked after the loop keeps
        // the test from passing with too few buttons examined.
        if (!edit->isVisible())
            continue;
        ++shown;
        EXPECT_FALSE(edit->autoRaise()) << "framed";
        EXPECT_EQ(edit->text(), QStringLiteral("..."));
        const QRect caption = control<UctlCheckBox>(("uChkLm" + index).c_str())->geometry();
        EXPECT_GT(edit->geometry().left(), caption.right());
        EXPECT_GT(control<QLabel>(("LblLMType" + index).c_str())->geometry().left(), edit->geometry().right());
    }
    EXPECT_GE(shown, 4);

    std::int32_t editedSlot = 0;
    QTimer::singleShot(0, [&editedSlot] {
        if (auto* editor = qobject_cast<FrmFrcLM*>(QApplication::activeModalWidget())) {
            editedSlot = editor->ForcingIndex();
            editor->reject();
        }
    });
    control<QToolButton>("PicLMFRC(2)")->click();
    EXPECT_EQ(editedSlot, 3);
}

// The checked layer-message slots go out behind one byte counting all their bytes: slots that
// would need more are refused with the reason and nothing is sent; up to 255 bytes go out.
TEST_F(ForcingPanel, LayerMessageSlotsBeyondOneCountByteAreRefusedWithTheReason)
{
    linktest::TestPhone& phone = live();
    // Each data byte takes two hex digits, and a creation adds 7 bytes of its own: 150 data bytes
    // make 157.
    const auto creation = [](int dataBytes) {
        auto f = std::make_unique<cLmForcing>();
        f->setPd(QStringLiteral("06"));
        f->setMt(QStringLiteral("1B"));
        f->setChannel(cLmForcing::SACCH);
        f->setData(QString(2 * dataBytes, QLatin1Char('A')));
        return f;
    };
    panel->frc(7)->setChecked(true);
    control<UctlCheckBox>("uChkLm(0)")->setChecked(true);
    control<UctlCheckBox>("uChkLm(2)")->setChecked(true);
    // With 157 bytes in slot 0, 99 data bytes in slot 2 give 157 + 106 = 263, which is refused. 91
    // give 157 + 98 = 255, the most one count byte can hold. In the command, 05 is the bitmap of
    // slots 0 and 2 and FF the count.
    const struct {
        int secondSlotData;
        std::vector<std::string> boxes;
        std::string sent;   // the start of the command, "" for none
    } cases[] = {
        {99, {"The checked forcings take 263 bytes, one command carries at most 255.\r\nLayer messsage forcing not allowed."}, ""},
        {91, {}, "30 07 05 FF 00 03 80 06 1B 97 01 AA"},
    };
    for (const auto& c : cases) {
        forcing().LMforcing().setForcing(0, creation(150));   // 157 bytes
        forcing().LMforcing().setForcing(2, creation(c.secondSlotData));
        // The recorded boxes pile up over the cases, so only those after this position belong to
        // the current one.
        const std::size_t before = dialogs.messageBoxes().size();
        send()->click();
        std::vector<std::string> boxes;
        for (std::size_t i = before; i < dialogs.messageBoxes().size(); ++i) {
            boxes.push_back(dialogs.messageBoxes()[i].prompt.toStdString());
            EXPECT_EQ(dialogs.messageBoxes()[i].title, QStringLiteral("Layer message forcing"));
        }
        EXPECT_EQ(boxes, c.boxes) << c.secondSlotData;
        const std::vector<std::string> sent = phone.takeSent();
        if (c.sent.empty()) {
            EXPECT_THAT(sent, ::testing::IsEmpty()) << c.secondSlotData;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.secondSlotData;
            EXPECT_THAT(sent[0], ::testing::StartsWith(c.sent));
            // Each byte prints as two digits and a space, with no space after the last: 259 * 3 -
            // 1 = 776 characters.
            EXPECT_EQ(sent[0].size(), (2 + 255 + 2) * 3 - 1) << "type, subtype, bitmap, count and the 255 bytes";
        }
    }
}

} // namespace
