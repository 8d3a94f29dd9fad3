// The forcing service: the command of every subtype, the state reports and the getters
// that read them, the reset, and the layer-message forcing command built from the lm.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "c2G5FRC.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace controltest {
namespace {

// A state report of a forcing: item 0 (not read), the state, the value's length, the value.
ClsFrame stateReport(std::uint8_t subtype, std::uint8_t state, const Bytes& value = {}, std::uint8_t category = 2)
{
    Bytes items{static_cast<std::uint8_t>(value.size() + 2), state, static_cast<std::uint8_t>(value.size())};
    items.insert(items.end(), value.begin(), value.end());
    return report(3, subtype, category, items);
}

class Forcing : public Services {
protected:
    void SetUp() override
    {
        Services::SetUp();
        QObject::connect(&forcing, &c2G5FRC::StateChange, [this](std::int32_t s, std::int32_t v) {
            // Handlers see the new state and value already.
            seen.push_back(std::to_string(s) + "=" + std::to_string(v) + " bcch " + forcing.FRCCellForcingBCCH().toStdString()
                           + " nb " + std::to_string(forcing.NbActive()));
        });
        QObject::connect(&forcing, &c2G5FRC::ConfigUpdated, [this](std::int32_t b) { seen.push_back("config " + std::to_string(b)); });
    }

    c2G5FRC& forcing = *aid2G5.Forcing();
};

TEST_F(Forcing, SetStateSendsTheContentOfItsSubtype)
{
    struct Case {
        std::int32_t subtype, state, param;
        const char* sent;   // nullptr: nothing
    };
    const Case cases[] = {
        {0, 1, 1536, "0: 01 02 06 00"},   // PCS 1900 channel 512 with its 1024
        {0, 7, 0x7FF, "0: 01 02 07 FF"},  // the first byte is 1 whatever the state
        {8, 1, -1, "8: 01 01 0F"},        // 4-bit parameters are masked
        {2, 1, 0x13, "2: 01 01 03"},
        {10, 1, 1, "10: 01 01 01"},
        {9, 1, 0x81, "9: 01 01 81"},
        {3, 2, 0, "3: 02 00"},
        {6, 0x0F, 0, "6: 0F 00"},
        {5, 0, 99, "5: 00 00"},
        {7, 0, 0, "7: 00 00"},
        {12, 0, 0, "12: 00 00"},
        {7, 1, 0, nullptr},               // layer-message forcings have their own command
        {11, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        forcing.SetState(c.subtype, c.state, c.param);
        const std::vector<std::string> sent = takeSent();
        if (c.sent)
            EXPECT_THAT(sent, ElementsAre(c.sent)) << c.subtype << "/" << c.state;
        else
            EXPECT_THAT(sent, IsEmpty()) << c.subtype << "/" << c.state;
    }
    // Values outside their byte fail and send nothing.
    EXPECT_THROW(forcing.SetState(5, 256), AppError);
    EXPECT_THROW(forcing.SetState(1, -1), AppError);
    EXPECT_THROW(forcing.SetState(9, 1, 256), AppError);
    EXPECT_THAT(takeSent(), IsEmpty());

    forcing.RequestParam(4);
    forcing.RequestConfiguration();
    EXPECT_THAT(takeSent(), ElementsAre("4:", "31:"));
}

TEST_F(Forcing, StateReportsKeepStateValueAndCountThenAnnounce)
{
    forcing.Decode(stateReport(0, 1, {0x06, 0x00}));
    forcing.Decode(stateReport(0, 1, {0x06, 0x00}, 4));   // the same state again counts once
    forcing.Decode(stateReport(2, 1, {0x13}));
    forcing.Decode(stateReport(8, 1, {0x02}));
    forcing.Decode(stateReport(9, 1, {0x81}));
    forcing.Decode(stateReport(10, 1, {0x01}));
    forcing.Decode(stateReport(3, 2));
    forcing.Decode(stateReport(5, 0x0A));
    forcing.Decode(stateReport(6, 0x06));
    forcing.Decode(stateReport(4, 0));    // inactive already
    forcing.Decode(stateReport(15, 1));   // no such forcing
    EXPECT_EQ(forcing.NbActive(), 8);
    EXPECT_EQ(forcing.FRCCellForcingBCCH(), QStringLiteral("1536"));
    EXPECT_EQ(forcing.FRCCodingScheme(), 3);
    EXPECT_EQ(forcing.FRCCodec(), 2);
    EXPECT_EQ(forcing.FRCNCCBitmap(), 0x81);
    EXPECT_EQ(forcing.FRCAccessMode(), 1);
    EXPECT_EQ(forcing.FRCCampingMode(), 2);
    EXPECT_EQ(forcing.FRCPowerClassBitmap(), 0x0A);
    EXPECT_EQ(forcing.FRCFrequencyBandBitmap(), 0x06);
    EXPECT_EQ(seen.front(), "0=1 bcch 1536 nb 1");
    EXPECT_EQ(seen.size(), 10u);

    // A state other than 1 hides the value; a cell forcing never given a value reads empty.
    forcing.Decode(stateReport(0, 2));
    EXPECT_EQ(forcing.FRCCellForcingBCCH(), QStringLiteral("***"));
    c2G5FRC fresh;
    fresh.Decode(stateReport(0, 1));
    EXPECT_EQ(fresh.FRCCellForcingBCCH(), QString());

    // The phone's configuration bitmap comes from a reply only.
    forcing.Decode(report(3, 31, 2, {4, 0, 0, 0x02, 0x24}));
    forcing.Decode(report(3, 31, 4, {4, 0, 0, 0x02, 0x24}));
    forcing.Decode(stateReport(2, 1, {0x01}, 3));   // a trace frame is no state
    EXPECT_EQ(seen.back(), "config 548");

    // DeactivateAll switches off what is on, in ascending order; the states wait for the phone.
    forcing.DeactivateAll();
    EXPECT_THAT(takeSent(), ElementsAre("0: 00 00", "2: 00 00", "3: 00 00", "5: 00 00", "6: 00 00", "8: 00 00", "9: 00 00",
                                        "10: 00 00"));
    EXPECT_EQ(forcing.NbActive(), 8);

    seen.clear();
    forcing.Reset();
    EXPECT_THAT(seen, ElementsAre("config 0"));
    EXPECT_EQ(forcing.NbActive(), 0);
    EXPECT_EQ(forcing.FRCCellForcingBCCH(), QStringLiteral("***"));
    EXPECT_EQ(forcing.FRCCodingScheme(), -1);
    EXPECT_EQ(forcing.FRCCampingMode(), -1);
    EXPECT_EQ(forcing.FRCCodec(), -1);
    EXPECT_EQ(forcing.FRCAccessMode(), -1);
    EXPECT_EQ(forcing.FRCNCCBitmap(), 0);
    EXPECT_EQ(forcing.FRCPowerClassBitmap(), 0);
    EXPECT_EQ(forcing.FRCFrequencyBandBitmap(), 0);
    forcing.DeactivateAll();
    EXPECT_THAT(takeSent(), IsEmpty());
}

TEST_F(Forcing, AStateReportShorterThanItDeclaresChangesNothing)
{
    forcing.Decode(stateReport(2, 1, {0x03}));
    seen.clear();
    EXPECT_THROW(forcing.Decode(report(3, 0, 2, {4, 1, 2, 0x06})), AppError);   // one value byte of two
    EXPECT_THROW(forcing.Decode(report(3, 2, 2, {2, 1, 1})), AppError);         // no value byte at all
    EXPECT_THROW(forcing.Decode(report(3, 7, 2, {9, 0x01, 6, 0x01, 0x03})), AppError);   // a cut forcing list
    EXPECT_THAT(seen, IsEmpty());
    EXPECT_EQ(forcing.NbActive(), 1);
    EXPECT_EQ(forcing.FRCCodingScheme(), 3);
    EXPECT_EQ(forcing.State(7), 0);
}

TEST_F(Forcing, TheLayerMessageCommandCarriesTheActiveSlots)
{
    cLmForcings& lm = forcing.LMforcing();
    forcing.SendLayerMessageForcing();
    EXPECT_THAT(takeSent(), ElementsAre("7: 00 00"));

    cLmForcing& creation = *lm.Forcing(1);
    creation.setPd(QStringLiteral("06"));
    creation.setMt(QStringLiteral("1C"));
    creation.setCounter(2);
    creation.setChannel(cLmForcing::SACCH);
    creation.setData(QStringLiteral("AABB"));
    creation.setState(1);
    cLmForcing& deletion = *lm.Forcing(3);
    deletion.setForcingType(cLmForcing::Deletion);
    deletion.setDir(0);
    deletion.setPd(QStringLiteral("5"));
    deletion.setMt(QStringLiteral("8"));
    deletion.setState(1);
    lm.Forcing(0)->setState(2);   // only State 1 goes out
    forcing.SendLayerMessageForcing();
    EXPECT_THAT(takeSent(), ElementsAre("7: 0A 0F 00 03 82 06 1C 03 01 AA BB 01 03 00 05 08 00"));

    // The phone's forcing list fills the lm; a report of layer-message forcing off
    // leaves them inactive.
    forcing.Decode(stateReport(7, 0x08, {0x01, 0x03, 0x05, 0x07, 0x09, 0x00}));
    EXPECT_EQ(forcing.State(7), 8);
    EXPECT_EQ(lm.Forcing(1)->State(), 0);
    EXPECT_EQ(lm.Forcing(3)->State(), 1);
    EXPECT_EQ(lm.Forcing(3)->mt(), QStringLiteral("09"));
    EXPECT_EQ(lm.Forcing(3)->Counter(), 5);
    forcing.Decode(stateReport(7, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lm.Forcing(i)->State(), 0) << i;
    EXPECT_EQ(seen.back(), "7=0 bcch *** nb 0");
}

} // namespace
} // namespace controltest
