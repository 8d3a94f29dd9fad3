// The layer-message forcing editor on a simulated phone: what an empty slot shows, a composed
// forcing reaching the phone as command bytes, the phone's report deciding the icon and the
// tabs, the identity texts, and the checks that keep OK from building a forcing the command
// could not carry.
#include "LmForcingFixture.h"

#include "MdlLayerMessageSvc.h"

using namespace lmtest;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

// Follows a forcing from the editor's fields into the phone's slot, out as command bytes and back
// as the phone's report. OK only stores the forcing in the slot; sending it is a separate step,
// and the state of the slot then decides the icon and the usable tabs when the editor is opened
// again. The other tests hold the editor to the rules for enabling OK, the naming of triggers, the
// counter limits, and what Clear and Cancel leave alone.
class Editor : public EditorFixture {};

// Returns one flag for each tab in tab order, so that the state of all tabs can be compared at
// once.
std::vector<bool> tabsEnabled(const FrmFrcLM& e)
{
    std::vector<bool> out;
    for (int i = 0; i < FrmFrcLM::TabCount; ++i)
        out.push_back(e.SstLM()->isTabEnabled(i));
    return out;
}

TEST_F(Editor, AComposedForcingReachesThePhoneAndItsReportMarksTheSlot)
{
    linktest::TestPhone& phone = connect();
    FrmFrcLM& e = open(3);
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Layer message forcing 3"));
    EXPECT_EQ(e.SstLM()->currentIndex(), 0);
    EXPECT_TRUE(e.HVBPdTrigger(0)->Text().isEmpty());
    EXPECT_TRUE(e.HVBmtTrigger(0)->Text().isEmpty());
    EXPECT_TRUE(e.HVBData(0)->Text().isEmpty());
    EXPECT_EQ(e.TxtCounter(0)->text(), QStringLiteral("0"));
    EXPECT_TRUE(e.OptUplink(0)->isChecked());
    // No channel is chosen at first, one of the things a creation still lacks while OK is
    // disabled.
    EXPECT_EQ(e.CboChannel()->currentIndex(), -1);
    EXPECT_FALSE(e.CmdOK()->isEnabled());
    EXPECT_FALSE(e.ToolbarButton(QStringLiteral("Save"))->isEnabled());
    EXPECT_EQ(e.IconKey(), QStringLiteral("CaseBlanche"));
    EXPECT_EQ(tabsEnabled(e), (std::vector<bool>{true, true, true, false}));   // no software feature 5

    e.HVBPdTrigger(0)->setText(QStringLiteral("06"));
    e.HVBmtTrigger(0)->setText(QStringLiteral("1B"));
    // The hex texts are read as numbers, 06 and 1B, and the pair is looked up as soon as both are
    // typed.
    EXPECT_EQ(e.TxtMessage(0)->text(), MdlLayerMessageSvc::MessageNameByPD(6, 0x1B));
    EXPECT_TRUE(e.TxtMessage(0)->text().startsWith(QStringLiteral("RR : ")));
    e.CboChannel()->setCurrentIndex(1);
    // Setting the index in code does not emit QComboBox's activated signal, so the handler for a
    // user's choice is called directly.
    e.CboChannel_Click();
    e.HVBData(0)->setText(QStringLiteral("A"));
    EXPECT_FALSE(e.CmdOK()->isEnabled());   // half a byte
    e.HVBData(0)->setText(QStringLiteral("AABB"));
    EXPECT_TRUE(e.CmdOK()->isEnabled());
    e.UpdRepeatCounter(0)->stepUp();
    e.UpdRepeatCounter(0)->stepUp();
    EXPECT_EQ(e.TxtCounter(0)->text(), QStringLiteral("2"));
    e.CmdOK()->click();
    EXPECT_EQ(e.result(), QDialog::Accepted);

    // The editor's slot 3 is index 2 in the model.
    cLmForcing& slot = *forcing().LMforcing().Forcing(2);
    EXPECT_EQ(slot.ForcingType(), cLmForcing::Creation);
    EXPECT_EQ(slot.Pd(), QStringLiteral("06"));
    EXPECT_EQ(slot.mt(), QStringLiteral("1B"));
    EXPECT_EQ(slot.Channel(), cLmForcing::SACCH);
    EXPECT_EQ(slot.Data(), QStringLiteral("AABB"));
    // OK stores the forcing but does not activate it; the state stays 0 until activation is asked
    // for.
    EXPECT_EQ(slot.State(), 0);

    // The forcing panel applies it: slot bitmap, byte count, then the forcing's bytes.
    slot.setState(1);
    forcing().SendLayerMessageForcing();
    runFor(100);
    const std::vector<std::string> sent = commands(phone);
    // front() on an empty vector is undefined, so the test stops here if nothing was sent.
    ASSERT_FALSE(sent.empty());
    // 04 is the bitmap for slot index 2 and 09 the byte count: 7 bytes of its own plus 2 of data.
    // Within them 82 carries the counter 2, 06 and 1B are the trigger, 03 counts the channel byte
    // and the data, and 01 is SACCH.
    EXPECT_THAT(sent.front(), EndsWith("04 09 00 03 82 06 1B 03 01 AA BB"));

    // The phone reports slot 2 active: reopened, the editor shows it green, on its own tab only.
    ASSERT_EQ(forcing().LMforcing().Forcing(2)->State(), 1);
    // A new editor is opened because the state of the slot is what it shows on opening.
    FrmFrcLM& active = open(3);
    EXPECT_EQ(active.IconKey(), QStringLiteral("CaseVerte"));
    EXPECT_EQ(tabsEnabled(active), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(active.HVBData(0)->Text(), QStringLiteral("AABB"));
    EXPECT_EQ(active.CboChannel()->currentText(), QStringLiteral("SACCH"));
    EXPECT_EQ(active.TxtCounter(0)->text(), QStringLiteral("2"));

    // Clearing layer-message forcing sends the clear command; the phone's report frees the slot.
    forcing().SetState(c2G5FRC::LayerMessage, 0);
    runFor(100);
    const std::vector<std::string> cleared = commands(phone);
    ASSERT_FALSE(cleared.empty());
    // An empty bitmap and a count of 0: no slot stays selected and no forcing bytes follow.
    EXPECT_THAT(cleared.front(), EndsWith("00 00"));
    EXPECT_EQ(forcing().LMforcing().Forcing(2)->State(), 0);
    FrmFrcLM& freed = open(3);
    EXPECT_EQ(freed.IconKey(), QStringLiteral("CaseBlanche"));
    // With the slot free again, the type can be changed, so the same tabs are enabled as for an
    // empty slot.
    EXPECT_EQ(tabsEnabled(freed), (std::vector<bool>{true, true, true, false}));
}

TEST_F(Editor, TheEnhancedTabNamesItsTriggerFromTheMaskedBytes)
{
    connect(true);
    FrmFrcLM& e = open(1);
    EXPECT_TRUE(e.SstLM()->isTabEnabled(3));
    e.SstLM()->setCurrentIndex(3);
    struct Case {
        const char* mask;
        const char* data;
        QString name;
    };
    // A trigger byte counts only where its mask is FF. With the first byte fully masked the
    // discriminator is known, and a second byte that is unmasked or absent counts as message type
    // 0. A first byte masked only in part, as by 0F, or not at all gives no name.
    const Case cases[] = {
        {"FF00", "0610", MdlLayerMessageSvc::MessageNameByPD(6, 0)},
        {"FFFF", "0610", MdlLayerMessageSvc::MessageNameByPD(6, 0x10)},
        {"FF", "06", MdlLayerMessageSvc::MessageNameByPD(6, 0)},
        {"0FFF", "0610", QStringLiteral("***")},
        {"", "0610", QStringLiteral("***")},
    };
    for (const Case& c : cases) {
        e.HVBMaskTrigger()->setText(QString::fromLatin1(c.mask));
        e.HVBDataTrigger()->setText(QString::fromLatin1(c.data));
        EXPECT_EQ(e.TxtMessage(3)->text(), c.name) << c.mask << " " << c.data;
    }
}

TEST_F(Editor, OkFollowsTheTabShownAndTheLengthsTheCommandCanCount)
{
    connect(true);
    FrmFrcLM& e = open(5);
    // Deletion: PD and MT are all it needs; the other tabs' contents do not go into it.
    e.HVBData(0)->setText(QStringLiteral("AABB"));
    // Tab 0 already holds data at this point, which must not make the empty Deletion tab valid.
    e.SstLM()->setCurrentIndex(1);
    EXPECT_FALSE(e.CmdOK()->isEnabled());
    e.HVBPdTrigger(1)->setText(QStringLiteral("05"));
    e.HVBmtTrigger(1)->setText(QStringLiteral("08"));
    EXPECT_TRUE(e.CmdOK()->isEnabled());
    // Showing an empty tab checks again.
    e.SstLM()->setCurrentIndex(2);
    // Nothing was typed since the last check: changing the tab alone has to disable OK and Save
    // again.
    EXPECT_FALSE(e.CmdOK()->isEnabled());
    EXPECT_FALSE(e.ToolbarButton(QStringLiteral("Save"))->isEnabled());

    struct Case {
        int tab;
        QString data, mask, triggerData, triggerMask;
        bool ok;
    };
    // A forcing's bytes go out behind one count byte: at most 255 of them.
    const QString max124 = QString(248, QLatin1Char('A'));
    const Case cases[] = {
        {2, QStringLiteral("AABB"), QStringLiteral("FF"), {}, {}, false},        // mask shorter than data
        {2, QStringLiteral("AABB"), QStringLiteral("FFFF"), {}, {}, true},
        {2, QStringLiteral("AAB"), QStringLiteral("FFF"), {}, {}, false},        // odd digits
        {2, max124, max124, {}, {}, true},                                       // 6 + 248 bytes
        {2, max124 + "AA", max124 + "AA", {}, {}, false},                        // 6 + 250 bytes
        {3, QStringLiteral("AA"), QStringLiteral("FF"), QStringLiteral("06"), QStringLiteral("FFFF"), false},
        {3, QStringLiteral("AA"), QStringLiteral("FF"), QStringLiteral("0610"), QStringLiteral("FFFF"), true},
        {3, QStringLiteral("AA"), QStringLiteral("FF"), QString(248, QLatin1Char('1')), QString(248, QLatin1Char('F')), true},
        {3, QStringLiteral("AA"), QStringLiteral("FF"), QString(250, QLatin1Char('1')), QString(250, QLatin1Char('F')), false},
    };
    // Each case rewrites the data, mask and trigger fields of its own tab, so the result does not
    // depend on the case before.
    for (const Case& c : cases) {
        e.SstLM()->setCurrentIndex(c.tab);
        e.HVBData(c.tab)->setText(c.data);
        e.HVBMask(c.tab)->setText(c.mask);
        if (c.tab == 3) {
            e.HVBDataTrigger()->setText(c.triggerData);
            e.HVBMaskTrigger()->setText(c.triggerMask);
        } else {
            e.HVBPdTrigger(c.tab)->setText(QStringLiteral("06"));
            e.HVBmtTrigger(c.tab)->setText(QStringLiteral("1C"));
        }
        EXPECT_EQ(e.CmdOK()->isEnabled(), c.ok) << c.tab << " " << c.data.size() << " " << c.triggerData.size();
    }
    // Creation: up to 248 data bytes beside its 7 bytes; 250 would send a count of 1.
    e.SstLM()->setCurrentIndex(0);
    e.HVBPdTrigger(0)->setText(QStringLiteral("06"));
    e.HVBmtTrigger(0)->setText(QStringLiteral("1C"));
    e.CboChannel()->setCurrentIndex(0);
    e.CboChannel_Click();
    // 496 digits are 248 bytes, and with the 7 fixed bytes exactly 255. The 500 digits below make
    // 257, which would wrap to 1 in a single byte.
    e.HVBData(0)->setText(QString(496, QLatin1Char('B')));
    EXPECT_TRUE(e.CmdOK()->isEnabled());
    e.HVBData(0)->setText(QString(500, QLatin1Char('B')));
    EXPECT_FALSE(e.CmdOK()->isEnabled());
    EXPECT_FALSE(e.ToolbarButton(QStringLiteral("Save"))->isEnabled());
    // The tooltip gives the reason for the refusal, with the limit and the actual length counted
    // in bytes, not digits.
    EXPECT_EQ(e.CmdOK()->toolTip(), QStringLiteral("the Parameters Data may hold at most 248 bytes (250)"));

    // OK on the Deletion tab stores a deletion with neither data nor mask.
    e.SstLM()->setCurrentIndex(1);
    e.OptDownlink(1)->setChecked(true);
    // The trigger typed on this tab earlier is still there, and the oversized data left on tab 0
    // does not count here.
    ASSERT_TRUE(e.CmdOK()->isEnabled());
    e.CmdOK()->click();
    const cLmForcing& slot = *forcing().LMforcing().Forcing(4);
    EXPECT_EQ(slot.ForcingType(), cLmForcing::Deletion);
    EXPECT_EQ(slot.Dir(), 0);
    EXPECT_EQ(slot.Pd(), QStringLiteral("05"));
    // Tab 0 still holds 250 bytes and a channel; neither may end up in the stored deletion.
    EXPECT_TRUE(slot.Data().isEmpty());
    EXPECT_TRUE(slot.Mask().isEmpty());
    EXPECT_EQ(slot.Channel(), cLmForcing::NotSet);
}

TEST_F(Editor, CounterRangesClearAndCancel)
{
    connect(true);
    FrmFrcLM& e = open(2);
    // The highest counter differs by tab: 63 on the first and last, 64 on the two between.
    const int highest[] = {63, 64, 64, 63};
    for (int tab = 0; tab < FrmFrcLM::TabCount; ++tab) {
        QSpinBox* updown = e.UpdRepeatCounter(tab);
        updown->setValue(updown->maximum());
        // A step up from the maximum must stay there and not wrap round to the lowest value.
        updown->stepUp();
        EXPECT_EQ(e.TxtCounter(tab)->text(), QString::number(highest[tab])) << tab;
    }
    e.HVBPdTrigger(2)->setText(QStringLiteral("06"));
    e.HVBMask(3)->setText(QStringLiteral("FF"));
    e.OptUplink(2)->setChecked(true);
    e.TxtNote()->setText(QStringLiteral("kept"));
    // Tab 0 is in front, yet the checks look at tabs 2 and 3 as well: Clear empties the hex fields
    // and counters of tabs not shown, but keeps the chosen direction and the note.
    e.tbrFrcLM_Click(QStringLiteral("Clear"));
    for (int tab = 0; tab < FrmFrcLM::TabCount; ++tab)
        EXPECT_EQ(e.TxtCounter(tab)->text(), QStringLiteral("0")) << tab;
    EXPECT_TRUE(e.HVBPdTrigger(2)->Text().isEmpty());
    EXPECT_TRUE(e.HVBMask(3)->Text().isEmpty());
    EXPECT_TRUE(e.OptUplink(2)->isChecked());
    EXPECT_EQ(e.TxtNote()->text(), QStringLiteral("kept"));

    // Cancel leaves the slot as it was.
    e.HVBPdTrigger(1)->setText(QStringLiteral("05"));
    e.HVBmtTrigger(1)->setText(QStringLiteral("08"));
    // With trigger and tab set, this is a complete deletion that OK would store, so the unchanged
    // slot is down to Cancel.
    e.SstLM()->setCurrentIndex(1);
    // Copied by value, since a reference to the slot would be compared with itself afterwards.
    const cLmForcing before = *forcing().LMforcing().Forcing(1);
    e.CmdCancel()->click();
    EXPECT_EQ(*forcing().LMforcing().Forcing(1), before);
}

} // namespace
