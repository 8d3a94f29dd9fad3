// Applying the forcing panel: each row is a panel state, what the phone reported and
// supports, the answers to the questions, then the exact commands the forcing service sends
// and the boxes shown, in order.
#include "ForcingApply.h"
#include "ServiceTestSupport.h"
#include "c2G5FRC.h"
#include "cLmForcing.h"

#include <functional>

namespace {

using controltest::Services;

// Checks how a panel state turns into forcing commands and message boxes. Each table row changes a
// fresh baseline Panel, PlanForcings derives the steps from its two halves, and RunForcingPlan
// carries them out on the forcing service. The commands taken from the service and the boxes
// recorded by dialogs are then compared with the row, order included. Sections are numbered like
// the command subtypes, 0 to 10, and that number indexes both choices.checked and phone.state. Two
// further tests cover the state kept by the layer-message slots and the plan on its own.
struct Panel {
    ForcingChoices choices;
    ForcingPhoneView phone;
};

// A phone with GSM 900, DCS 1800 and PCS 1900 and no forcing on; every NCC and band allowed.
Panel baseline()
{
    Panel s;
    // Index 0 is GSM 850, then 900, 1800 and 1900, the same order as choices.bands. The fifth
    // entry has no counterpart there, and a row below shows that it does not save a phone from the
    // all-bands refusal.
    s.phone.bandSupported = {false, true, true, true, false};
    s.phone.accessModeSupported = true;
    // Everything allowed is the default choice, so a row that only checks section 6 or 9 lands in
    // the "default" handling.
    s.choices.ncc.fill(true);
    s.choices.bands.fill(true);
    return s;
}

// One table row: what to change in the baseline and what must come out of it.
struct Case {
    const char* name;
    // Receives a fresh baseline, so a row states only its differences and cannot affect the next
    // one.
    std::function<void(Panel&)> tune;
    // One entry for each "Continue ?" box of the row; a surplus answer would stay queued and could
    // be taken by a later row.
    std::vector<int> answers;           // the questions' answers, in order
    // The first content byte is the state, the second the number of parameter bytes, then the
    // parameter, high byte first. PCS channel 600 becomes 600 + 1024 = 1624, hex 0658, hence "01
    // 02 06 58".
    std::vector<std::string> sent;      // "subtype: content"
    // Questions and refusals share this list, in the order shown.
    std::vector<std::string> boxes;     // "title|prompt" with CR LF written as "/"
};

// Joins title and prompt into one string, so that a mismatch in either shows up in a single
// comparison.
std::string boxText(const MessageBoxRequest& box)
{
    QString prompt = box.prompt;
    prompt.replace(QStringLiteral("\r\n"), QStringLiteral("/"));
    return (box.title + u'|' + prompt).toStdString();
}

// Ticks the section with subtype number i; the cast only satisfies the array's unsigned index.
void check(Panel& s, int i, bool on = true) { s.choices.checked[static_cast<std::size_t>(i)] = on; }

// Rules the rows pin down: a section left unchecked but active on the phone is sent state 0. A
// checked section left at its default only informs while the forcing is off; while it is on it
// asks, and Yes sends state 0, No nothing. Masks carry one bit per index: NCC 3 and 7 forbidden
// give 8 + 128 = hex 88, and power class for DCS alone gives 4, the ticked but unsupported 850
// adding no bit.
const Case kCases[] = {
    {"nothing chosen, nothing on", [](Panel&) {}, {}, {}, {}},
    {"order: lock, deactivation of an unchecked active section, path loss",
     [](Panel& s) { check(s, 1); check(s, 4); s.phone.state[2] = 1; }, {}, {"1: 01 00", "2: 00 00", "4: 01 00"}, {}},
    {"PCS 600 adds 1024", [](Panel& s) { check(s, 0); s.choices.bcch = "600"; s.choices.band = 1; }, {}, {"0: 01 02 06 58"}, {}},
    {"DCS 600", [](Panel& s) { check(s, 0); s.choices.bcch = "600"; s.choices.band = 0; }, {}, {"0: 01 02 02 58"}, {}},
    {"PCS 810", [](Panel& s) { check(s, 0); s.choices.bcch = "810"; s.choices.band = 1; }, {}, {"0: 01 02 07 2A"}, {}},
    {"811 is DCS whatever the choice", [](Panel& s) { check(s, 0); s.choices.bcch = "811"; s.choices.band = 1; }, {}, {"0: 01 02 03 2B"}, {}},
    {"1024 is GSM 900", [](Panel& s) { check(s, 0); s.choices.bcch = "1024"; }, {}, {"0: 01 02 04 00"}, {}},
    {"1025 is unknown", [](Panel& s) { check(s, 0); s.choices.bcch = "1025"; }, {}, {},
     {"Cell Forcing|Unknown ARFCN./Forcing not allowed."}},
    {"empty BCCH", [](Panel& s) { check(s, 0); }, {}, {}, {"Cell Forcing|Unknown ARFCN./Forcing not allowed."}},
    {"pasted non-digits", [](Panel& s) { check(s, 0); s.choices.bcch = "50x"; }, {}, {},
     {"Cell Forcing|Unknown ARFCN./Forcing not allowed."}},
    {"unsupported GSM 850", [](Panel& s) { check(s, 0); s.choices.bcch = "200"; }, {}, {},
     {"Cell Forcing|Band GSM 850 not supported./Forcing not allowed."}},
    {"band deactivated on the phone",
     [](Panel& s) { check(s, 0); check(s, 6); s.choices.bcch = "50"; s.phone.state[6] = 2; s.phone.frequencyBandBitmap = 2;
                    // Bitmap 2 is bit 1, GSM 900, the band of channel 50. The cell forcing is
                    // refused but section 6 still goes out, with the same mask as its state. The
                    // next row keeps the bitmap with section 6 unchecked and off, and channel 50
                    // is accepted.
                    s.choices.bands[1] = false; },
     {}, {"6: 02 00"}, {"Cell Forcing|Band GSM 900 deactivated./Forcing not allowed."}},
    {"band bitmap without band forcing refuses nothing",
     [](Panel& s) { check(s, 0); s.choices.bcch = "50"; s.phone.frequencyBandBitmap = 2; }, {}, {"0: 01 02 00 32"}, {}},
    {"coding scheme CS3", [](Panel& s) { check(s, 2); s.choices.codingScheme = {"CS3", 2}; }, {}, {"2: 01 01 02"}, {}},
    {"coding scheme text without a selected item",
     [](Panel& s) { check(s, 2); s.choices.codingScheme = {"CS3", std::nullopt}; }, {}, {},
     {"Downlink Coding scheme forcing|Unknown coding scheme./Downlink coding scheme forcing not allowed."}},
    {"barred cell: the mode is the state", [](Panel& s) { check(s, 3); s.choices.cellBarring = {"Barred", 2}; }, {}, {"3: 02 00"}, {}},
    {"empty camping mode", [](Panel& s) { check(s, 3); }, {}, {}, {"Cell bar forcing|Unknown camping mode./Cell bar forcing not allowed."}},
    {"power class DCS only, unsupported 850 not counted",
     [](Panel& s) { check(s, 5); s.choices.powerClass = {true, false, true, false}; }, {}, {"5: 04 00"}, {}},
    {"power class default while on, Yes",
     [](Panel& s) { check(s, 5); s.phone.state[5] = 4; }, {MsgBoxAnswer::Yes}, {"5: 00 00"},
     {"Power class deactivation|Use of default paramater cause forcing deactivation./Continue ?"}},
    {"power class default while on, No", [](Panel& s) { check(s, 5); s.phone.state[5] = 4; }, {MsgBoxAnswer::No}, {},
     {"Power class deactivation|Use of default paramater cause forcing deactivation./Continue ?"}},
    {"power class default while off", [](Panel& s) { check(s, 5); }, {}, {},
     {"Power class deactivation|Default value./No forcing activated."}},
    {"900 and 1800 phone, both unchecked: all-bands refusal",
     [](Panel& s) { check(s, 6); s.phone.bandSupported = {false, true, true, false, true}; s.choices.bands = {true, false, false, true}; },
     {}, {}, {"Forcing band deactivation|All frequency band deactivation is not allowed."}},
    {"900 unchecked only", [](Panel& s) { check(s, 6); s.choices.bands[1] = false; }, {}, {"6: 02 00"}, {}},
    {"bands default while off", [](Panel& s) { check(s, 6); }, {}, {}, {"Frequency Band deactivation|Default value./All Band activated."}},
    {"bands default while on, Yes", [](Panel& s) { check(s, 6); s.phone.state[6] = 2; }, {MsgBoxAnswer::Yes}, {"6: 00 00"},
     {"Forcing band deactivation|Use of default parameter cause forcing deactivation./Continue ?"}},
    {"no layer-message slot checked", [](Panel& s) { check(s, 7); }, {}, {"7: 00 00"}, {}},
    {"layer-message slot not valid",
     [](Panel& s) { check(s, 7); s.choices.lmSlots[0] = s.choices.lmSlots[1] = true; s.phone.lmValid[0] = true; }, {}, {},
     {"Layer message forcing|Unknown forcing parameter./Layer messsage forcing not allowed."}},
    {"layer-message slots whose bytes one count byte cannot count",
     [](Panel& s) {
         check(s, 7);
         // Slots 0 and 3 are both valid, so only their total length can cause the refusal.
         s.choices.lmSlots[0] = s.choices.lmSlots[3] = true;
         s.phone.lmValid[0] = s.phone.lmValid[3] = true;
         // 200 + 56 = 256, the smallest total that no longer fits in one byte. Slot 1 would raise
         // it to 356 if unchecked slots were counted, and the box text would show that.
         s.phone.lmLength[0] = 200;
         s.phone.lmLength[3] = 56;
         s.phone.lmLength[1] = 100;   // not checked: not sent
     },
     {}, {},
     {"Layer message forcing|The checked forcings take 256 bytes, one command carries at most 255./Layer messsage forcing not allowed."}},
    {"codec EFR", [](Panel& s) { check(s, 8); s.choices.codec = 2; }, {}, {"8: 01 01 02"}, {}},
    {"codec default while off", [](Panel& s) { check(s, 8); }, {}, {}, {"Voice codec|Default value./All codec allowed."}},
    {"codec default while on, Yes", [](Panel& s) { check(s, 8); s.phone.state[8] = 1; }, {MsgBoxAnswer::Yes}, {"8: 00 00"},
     {"Forcing voice codec deactivation|Use of default parameter cause forcing deactivation./Continue ?"}},
    {"NCC 3 and 7 forbidden", [](Panel& s) { check(s, 9); s.choices.ncc[3] = s.choices.ncc[7] = false; }, {}, {"9: 01 01 88"}, {}},
    {"every NCC forbidden", [](Panel& s) { check(s, 9); s.choices.ncc.fill(false); }, {}, {},
     {"Forcing NCC deactivation|All NCC deactivation is not allowed."}},
    {"NCC default while off", [](Panel& s) { check(s, 9); }, {}, {}, {"Forcing NCC deactivation|Default value./All NCC activated."}},
    {"NCC default while on, Yes", [](Panel& s) { check(s, 9); s.phone.state[9] = 1; }, {MsgBoxAnswer::Yes}, {"9: 00 00"},
     {"Forcing NCC deactivation|Use of default parameter cause forcing deactivation./Continue ?"}},
    {"access mode UMA/GAN", [](Panel& s) { check(s, 10); s.choices.accessMode = {"UMA/GAN", 1}; }, {}, {"10: 01 01 01"}, {}},
    {"access mode without the subtype: nothing, no box",
     [](Panel& s) { check(s, 10); s.choices.accessMode = {"GERAN", 0}; s.phone.accessModeSupported = false; }, {}, {}, {}},
    {"empty access mode", [](Panel& s) { check(s, 10); }, {}, {}, {"Access mode|Unknown access mode./Access mode forcing not allowed."}},
    {"a refusal does not stop the pass",
     [](Panel& s) { check(s, 0); check(s, 1); check(s, 2); s.choices.codingScheme = {"CS1", 0}; }, {}, {"1: 01 00", "2: 01 01 00"},
     {"Cell Forcing|Unknown ARFCN./Forcing not allowed."}},
    {"every unchecked active section is switched off",
     [](Panel& s) { s.phone.state.fill(1); }, {},
     {"0: 00 00", "1: 00 00", "2: 00 00", "3: 00 00", "4: 00 00", "5: 00 00", "6: 00 00", "7: 00 00", "8: 00 00", "9: 00 00",
      "10: 00 00"},
     {}},
};

// Services supplies the service under aid2G5, the scripted dialogs and takeSent().
class ApplyForcing : public Services {};

TEST_F(ApplyForcing, PanelStateGivesTheCommandsAndBoxesInOrder)
{
    // The same service serves all rows; what varies per row is the Panel handed to the planner.
    c2G5FRC& forcing = *aid2G5.Forcing();
    for (const Case& c : kCases) {
        // Adds the row's name to a failure, which otherwise would point only at the shared loop
        // body.
        SCOPED_TRACE(c.name);
        Panel s = baseline();
        c.tune(s);
        // Queued before the run, because a question needs its answer at the moment it is shown.
        for (int answer : c.answers)
            dialogs.answerMessageBox(answer);
        // The recorded boxes pile up over the rows, so the row's own ones start at this index.
        const std::size_t before = dialogs.messageBoxes().size();
        RunForcingPlan(PlanForcings(s.choices, s.phone), forcing);
        // An exact comparison: an extra, absent or reordered command fails the row.
        EXPECT_EQ(takeSent(), c.sent);
        std::vector<std::string> boxes;
        for (std::size_t i = before; i < dialogs.messageBoxes().size(); ++i)
            boxes.push_back(boxText(dialogs.messageBoxes()[i]));
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Slot 1 is checked but not valid, so the layer-message forcing is refused; the slots' ticks must
// reach the service all the same.
TEST_F(ApplyForcing, LayerMessageSlotsKeepTheirStateEvenWhenRefused)
{
    Panel s = baseline();
    check(s, 7);
    s.choices.lmSlots[0] = s.choices.lmSlots[1] = true;
    s.phone.lmValid[0] = true;
    c2G5FRC& forcing = *aid2G5.Forcing();
    // Switched on beforehand, so that the final 0 proves an unchecked slot is cleared and not
    // merely left at its initial value.
    forcing.LMforcing().Forcing(2)->setState(1);
    RunForcingPlan(PlanForcings(s.choices, s.phone), forcing);
    // The refusal concerns the command only; the states below are set although nothing was sent.
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(forcing.LMforcing().Forcing(0)->State(), 1);
    EXPECT_EQ(forcing.LMforcing().Forcing(1)->State(), 1);
    EXPECT_EQ(forcing.LMforcing().Forcing(2)->State(), 0);
}

// Needs no fixture: planning works on the two structs alone, without a service or a phone.
TEST(ApplyForcingPlan, SendingTwiceRepeatsTheCommandAndPlanningIsPure)
{
    Panel s = baseline();
    check(s, 1);
    const auto first = PlanForcings(s.choices, s.phone);
    // Equal input gives an equal plan, so applying the same panel again, with the phone view
    // unchanged, sends the same command again.
    EXPECT_EQ(first, PlanForcings(s.choices, s.phone));
    // Only the checked section 1 yields a step; sections both unchecked and inactive add none.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, ForcingStep::SetState);
    EXPECT_EQ(first[0].subtype, 1);
    EXPECT_EQ(first[0].state, 1);
}

} // namespace
