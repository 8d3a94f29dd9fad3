// Layer-message forcings on the wire: the command bytes of each kind, reading them back
// from the phone's forcing list, and the fields each kind needs.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "cLmForcings.h"

#include <gmock/gmock.h>

using ::testing::ElementsAreArray;

namespace controltest {
namespace {

// Builds an active forcing with direction 1 and counter 2, which share one byte on the wire: 0x80
// for the direction plus 2 gives the 0x82 in the expected bytes.
cLmForcing make(std::int32_t type, const char* pd, const char* mt, std::int16_t channel, const char* data, const char* mask,
                const char* triggerData = "", const char* triggerMask = "")
{
    cLmForcing f;
    // The type goes first because setting it clears fields the kind does not use. Set last, it
    // would hide what a case passes in.
    f.setForcingType(type);
    // An empty pd or mt stays unset, as the ChangePlus case wants: its bytes carry neither.
    if (*pd)
        f.setPd(QString::fromLatin1(pd));
    if (*mt)
        f.setMt(QString::fromLatin1(mt));
    f.setDir(1);
    f.setCounter(2);
    f.setChannel(channel);
    f.setData(QString::fromLatin1(data));
    f.setMask(QString::fromLatin1(mask));
    f.setTriggerData(QString::fromLatin1(triggerData));
    f.setTriggerMask(QString::fromLatin1(triggerMask));
    f.setState(1);
    return f;
}

// A forcing list of subtype 7 holding `forcings` for the lm of `bitmap`.
ClsFrame forcingList(std::uint8_t bitmap, const std::vector<ZeloprotService::Content>& forcings)
{
    Bytes list;
    for (const auto& forcing : forcings)
        list.insert(list.end(), forcing.begin(), forcing.end());
    // Item 0 also counts the bitmap and the length byte: a creation of 9 bytes and a deletion of 6
    // give 17, the bitmap, 15.
    Bytes items{static_cast<std::uint8_t>(list.size() + 2), bitmap, static_cast<std::uint8_t>(list.size())};
    items.insert(items.end(), list.begin(), list.end());
    return report(3, 7, 2, items);
}

TEST(LmForcing, EachKindHasItsBytesAndReadsThemBack)
{
    struct Case {
        cLmForcing forcing;
        std::vector<std::int32_t> bytes;
    };
    // After the type come two parts, each led by its length. In the creation, 3 counts the 0x82,
    // pd and mt, and the next 3 counts the channel and two data bytes. A change has 4 there, two
    // data and two mask bytes, and a deletion 0. ChangePlus has the trigger in its first part,
    // with a length of its own.
    const Case cases[] = {
        {make(cLmForcing::Creation, "06", "1C", 1, "AABB", ""), {0, 3, 0x82, 0x06, 0x1C, 3, 1, 0xAA, 0xBB}},
        {make(cLmForcing::Deletion, "06", "1C", -1, "", ""), {1, 3, 0x82, 0x06, 0x1C, 0}},
        {make(cLmForcing::Change, "0A", "1C", -1, "1122", "F0F0"), {2, 3, 0x82, 0x0A, 0x1C, 4, 0x11, 0x22, 0xF0, 0xF0}},
        {make(cLmForcing::ChangePlus, "", "", -1, "1122", "FFFF", "33", "0F"),
         {3, 4, 0x82, 2, 0x33, 0x0F, 4, 0x11, 0x22, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(c.forcing.PutInTab(), ElementsAreArray(c.bytes)) << c.forcing.sForcingType().toStdString();
        // Read back after one leading item, the way the phone's list is read.
        Bytes items{0, 0, 0};
        // The forcing starts at position 3, where it also starts in a real list, behind item 0,
        // the bitmap and the list length.
        items.insert(items.end(), c.bytes.begin(), c.bytes.end());
        cLmForcing decoded;
        int length = 0;
        decoded.Decode(report(3, 7, 2, items), 3, length);
        // Forcings follow each other in a list without a separator, so the length read must be
        // exact for the next one to be found.
        EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
        // The forcing's bytes hold no state; in a list the bitmap tells it. It is set here to
        // match make().
        decoded.setState(1);
        EXPECT_EQ(decoded, c.forcing) << c.forcing.sForcingType().toStdString();
    }
    // A forcing in a state other than 1 gives a single 0, although its fields are still filled.
    cLmForcing inactive = cases[0].forcing;
    inactive.setState(2);
    EXPECT_THAT(inactive.PutInTab(), ElementsAreArray({0}));
}

TEST(LmForcing, TheKindDecidesWhatIsNeededAndWhatIsCleared)
{
    cLmForcing f;
    EXPECT_EQ(f.sForcingType(), QStringLiteral("Creation"));
    EXPECT_FALSE(f.Valide());
    // A single digit is padded to two and letters are raised to upper case.
    f.setPd(QStringLiteral("6"));
    f.setMt(QStringLiteral("1c"));
    EXPECT_EQ(f.Pd(), QStringLiteral("06"));
    EXPECT_EQ(f.mt(), QStringLiteral("1C"));
    f.setChannel(cLmForcing::FACCH_F);
    f.setData(QStringLiteral("0a1F"));
    EXPECT_EQ(f.Data(), QStringLiteral("0A1F"));
    EXPECT_TRUE(f.Valide());
    // A creation takes a mask without complaint, and the change to Change keeps it, so the forcing
    // is valid at once with the data it already has.
    f.setMask(QStringLiteral("FF00"));
    f.setForcingType(cLmForcing::Change);
    EXPECT_EQ(f.Channel(), cLmForcing::NotSet);
    EXPECT_TRUE(f.Valide());
    f.setForcingType(cLmForcing::ChangePlus);
    // ChangePlus also needs its trigger data and trigger mask.
    EXPECT_FALSE(f.Valide());
    f.setTriggerData(QStringLiteral("01"));
    f.setTriggerMask(QStringLiteral("FF"));
    EXPECT_TRUE(f.Valide());
    f.setForcingType(cLmForcing::Deletion);
    EXPECT_EQ(f.Data(), QString());
    EXPECT_EQ(f.Mask(), QString());
    EXPECT_EQ(f.TriggerData(), QStringLiteral("01"));
    EXPECT_TRUE(f.Valide());
    // A number outside the four kinds has no name, and nothing is found lacking in it.
    f.setForcingType(7);
    EXPECT_EQ(f.sForcingType(), QString());
    EXPECT_TRUE(f.Valide());
    f.setForcingType(cLmForcing::Creation);
    f.setData(QStringLiteral("AB"));
    f.setMask(QStringLiteral("CD"));
    // Setting the kind it already has still clears the mask, so the setter must not return early
    // on an equal value.
    f.setForcingType(cLmForcing::Creation);
    EXPECT_EQ(f.Mask(), QString());
}

TEST(LmForcings, TheSlotsFollowThePhonesList)
{
    cLmForcings lm;
    EXPECT_EQ(lm.Forcing(8), nullptr);
    EXPECT_EQ(lm.Forcing(-1), nullptr);
    const cLmForcing& fresh = *lm.Forcing(3);
    EXPECT_EQ(fresh.State(), 0);
    EXPECT_EQ(fresh.ForcingType(), cLmForcing::Creation);
    EXPECT_EQ(fresh.Dir(), 1);
    EXPECT_EQ(fresh.Pd(), QString());
    EXPECT_EQ(fresh.mt(), QString());
    EXPECT_EQ(fresh.Channel(), cLmForcing::NotSet);
    // A null forcing leaves the slot with an object, so callers can use slots 0 to 7 without a
    // null check.
    lm.setForcing(5, nullptr);
    EXPECT_NE(lm.Forcing(5), nullptr);
    EXPECT_THROW(lm.setForcing(8, nullptr), AppError);

    lm.Forcing(4)->setComment(QStringLiteral("kept"));
    lm.Forcing(4)->setState(1);
    const cLmForcing first = make(cLmForcing::Creation, "06", "1C", 1, "AABB", "");
    const cLmForcing last = make(cLmForcing::Deletion, "05", "08", -1, "", "");
    // 0x81 has bits 0 and 7 set, so the first forcing goes to slot 0 and the second to slot 7.
    // Slot 4 is not named: it becomes inactive but keeps its comment.
    lm.Decode(forcingList(0x81, {first.PutInTab(), last.PutInTab()}));
    EXPECT_EQ(*lm.Forcing(0), first);
    EXPECT_EQ(*lm.Forcing(7), last);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(lm.Forcing(i)->State(), 0) << i;
    EXPECT_EQ(lm.Forcing(4)->Comment(), QStringLiteral("kept"));

    // A list cut short, or a creation without room for its channel, changes no slot.
    ZeloprotService::Content cut = first.PutInTab();
    cut.pop_back();
    // The deletion in front is whole and meant for slot 0, yet slot 0 must still hold the earlier
    // creation: a good forcing is not kept when a later one fails.
    EXPECT_THROW(lm.Decode(forcingList(0x03, {last.PutInTab(), cut})), AppError);
    EXPECT_THROW(lm.Decode(forcingList(0x01, {{0, 3, 0x82, 6, 0x1C, 0}})), AppError);
    EXPECT_EQ(*lm.Forcing(0), first);
    EXPECT_EQ(lm.Forcing(1)->State(), 0);
}

} // namespace
} // namespace controltest
