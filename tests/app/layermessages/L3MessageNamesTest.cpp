/*
 * Compares the layer 3 message names with reference tables, first per protocol and then for whole
 * messages. The low four bits of the first byte select the protocol, the second byte is the
 * message type, and a short message falls back to a plainer name instead of being read past its
 * end. Protocols differ in which bits of the type count and in what an unlisted type reads as, so
 * the shared check takes both as parameters. SMS has its own test because a CP-DATA can be named
 * by the RP type it carries.
 */
#include "MdlLayerMessageSvc.h"
#include "NameTable.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

using namespace MdlLayerMessageSvc;

namespace {

// Codes stay below 64, since the lookup masks the type with 0x3F; a row at 64 or above could not
// be reached. The texts are compared character for character.
const Named kCC[] = {
    {1, "ALERTING"}, {2, "CALL PROCEEDING"}, {3, "PROGRESS"}, {4, "ESTABLISHMENT"}, {5, "SETUP"},
    {6, "ESTABLISMENT CONFIRMED"}, {7, "CONNECT"}, {8, "CALL CONFIRMED"}, {9, "START"}, {11, "RECALL"},
    {14, "EMERGENCY SETUP"}, {15, "CONNECT ACKNOWLEDGE"}, {16, "USER INFORMATION"}, {19, "MODIFY REJECT"},
    {23, "MODIFY"}, {24, "HOLD"}, {25, "HOLD ACKNOWLEDGE"}, {26, "HOLD REJECT"}, {28, "RETRIEVE"},
    {29, "RETRIEVE ACKNOWLEDGE"}, {30, "RETRIEVE REJECT"}, {31, "MODIFY COMPLETE"}, {37, "DISCONNECT"},
    {42, "RELEASE COMPLETE"}, {45, "RELEASE"}, {49, "STOP DTMF"}, {50, "STOP DTMF ACKNOWLEDGE"},
    {52, "STATUS ENQUIRY"}, {53, "START DTMF"}, {54, "START DTMF ACKNOWLEDGE"}, {55, "START DTMF REJECT"},
    {57, "CONGESTION CONTROL"}, {58, "FACILITY"}, {61, "STATUS"}, {62, "NOTIFY"},
};

// The trailing blank in the text of type 34 is part of the expected name.
const Named kMM[] = {
    {1, "IMSI DETACH INDICATION"}, {2, "LOCATION AREA UPDATE ACCEPT"}, {4, "LOCATION AREA UPDATE REJECT"},
    {8, "LOCATION AREA UPDATE REQUEST"}, {17, "AUTHENTIFICATION REJECT"}, {18, "AUTHENTIFICATION REQUEST"},
    {20, "AUTHENTIFICATION RESPONSE"}, {24, "IDENTITY REQUEST"}, {25, "IDENTITY RESPONSE"},
    {26, "TMSI REALLOCATION COMMAND"}, {27, "TMSI REALLOCATION COMPLETE"}, {28, "AUTHENTIFICATION FAILURE"},
    {33, "CM SERVICE ACCEPT"}, {34, "CM SERVICE REJECT "}, {35, "CM SERVICE ABORT"}, {36, "CM SERVICE REQUEST"},
    {37, "CM SERVICE PROMPT"}, {40, "REESTABLISHMENT REQUEST"}, {41, "ABORT"}, {48, "NULL"}, {49, "MM STATUS"},
    {50, "INFORMATION"},
};

const Named kRR[] = {
    {0, "SYSTEM INFORMATION TYPE 13"}, {1, "SYSTEM INFORMATION TYPE 14"}, {2, "SYSTEM INFORMATION TYPE 2bis"},
    {3, "SYSTEM INFORMATION TYPE 2ter"}, {4, "SYSTEM INFORMATION TYPE 9"}, {5, "SYSTEM INFORMATION TYPE 5bis"},
    {6, "SYSTEM INFORMATION TYPE 5ter"}, {7, "SYSTEM INFORMATION TYPE 2quater"}, {8, "CELL CHANGE ORDER"},
    {10, "PARTIAL RELEASE"}, {13, "CHANNEL RELEASE"}, {15, "PARTIAL RELEASE COMPLETE"}, {16, "CHANNEL MODE MODIFY"},
    {18, "RR STATUS"}, {19, "CLASSMARK ENQUIRY"}, {21, "MEASUREMENT REPORT"}, {22, "CLASSMARK_CHANGE"},
    {23, "CHANNEL MODE MODIFY ACKNOWLEDGE"}, {24, "SYSTEM INFORMATION TYPE 8"}, {25, "SYSTEM INFORMATION TYPE 1"},
    {26, "SYSTEM INFORMATION TYPE 2"}, {27, "SYSTEM INFORMATION TYPE 3"}, {28, "SYSTEM INFORMATION TYPE 4"},
    {29, "SYSTEM INFORMATION TYPE 5"}, {30, "SYSTEM INFORMATION TYPE 6"}, {31, "SYSTEM INFORMATION TYPE 7"},
    {32, "NOTIFICATION NCH"}, {33, "PAGING REQUEST TYPE 1"}, {34, "PAGING REQUEST TYPE 2"},
    {35, "PDCH ASSIGNMENT COMMAND"}, {36, "PAGING REQUEST TYPE 3"}, {38, "NOTIFICATION RESPONSE"},
    {39, "PAGING RESPONSE"}, {40, "HANDOVER FAILURE"}, {41, "ASSIGNMENT COMPLETE"}, {43, "HANDOVER COMMAND"},
    {44, "HANDOVER COMPLETE"}, {45, "PHYSICAL INFORMATION"}, {46, "ASSIGNMENT COMMAND"}, {47, "ASSIGNMENT FAILURE"},
    {50, "CIPHERING MODE COMPLETE"}, {52, "GPRS SUSPENSION REQUEST"}, {53, "CIPHERING MODE COMMAND"},
    {54, "EXTENDED MEASUREMENT REPORT"}, {55, "EXTENDED MEASUREMENT ORDER"}, {57, "IMMEDIATE ASSIGNMENT EXTENDED"},
    {58, "IMMEDIATE ASSIGNMENT REJECT"}, {59, "ADDITIONAL ASSIGNMENT"}, {60, "INITIALISATION REQUEST"},
    {61, "SYSTEM INFORMATION TYPE 16"}, {62, "SYSTEM INFORMATION TYPE 17"}, {63, "IMMEDIATE ASSIGNMENT"},
    {64, "SYSTEM INFORMATION TYPE 18"}, {65, "SYSTEM INFORMATION TYPE 19"}, {66, "SYSTEM INFORMATION TYPE 20"},
    {72, "DMT ASSIGNMENT FAILURE"}, {73, "DTM REJECT"}, {74, "DTM REQUEST"}, {75, "MAIN DCCH ASSIGNMENT"},
    {76, "PACKET ASSIGNMENT"}, {77, "DTM ASSIGNMENT COMMAND"},
};

// Gaps between the rows matter here: a type below 64 without a row, such as 7, is expected to have
// an empty name and not "***".
const Named kGMM[] = {
    {1, "ATTACH REQUEST"}, {2, "ATTACH ACCEPT"}, {3, "ATTACH COMPLETE"}, {4, "ATTACH REJECT"},
    {5, "DETACH REQUEST"}, {6, "DETACH ACCEPT"}, {8, "ROUTING AREA UPDATE REQUEST"},
    {9, "ROUTING AREA UPDATE ACCEPT"}, {10, "ROUTING AREA UPDATE COMPLETE"}, {11, "ROUTING AREA UPDATE REJECT"},
    {16, "P-TMSI REALLOCATION COMMAND"}, {17, "P-TMSI REALLOCATION COMPLETE"}, {18, "AUTHENT. AND CIPHERING REQ"},
    {19, "AUTHENT. AND CIPHERING RESP"}, {20, "AUTHENT. AND CIPHERING REJ"}, {21, "IDENTITY REQUEST"},
    {22, "IDENTITY RESPONSE"}, {32, "GMM STATUS"}, {33, "GMM INFORMATION"},
};

// Types 72 and 74 share one text, as do 73 and 75, so a name does not lead back to a single type.
const Named kSM[] = {
    {65, "ACTIVATE PDP CONTEXT REQ"}, {66, "ACTIVATE PDP CONTEXT ACC"}, {67, "ACTIVATE PDP CONTEXT REJ."},
    {68, "REQ PDP CONTEXT ACTIVATION"}, {69, "REQ PDP CONTEXT ACTIVATION REJ."}, {70, "DEACTIVATE PDP CONTEXT REQ"},
    {71, "DEACTIVATE PDP CONTEXT ACC"}, {72, "MODIFY PDP CONTEXT REQ"}, {73, "MODIFY PDP CONTEXT ACC"},
    {74, "MODIFY PDP CONTEXT REQ"}, {75, "MODIFY PDP CONTEXT ACC"}, {76, "MODIFY PDP CONTEXT REJ"},
    {80, "ACTIVATE AA PDP CONTEXT REQ"}, {81, "ACTIVATE AA PDP CONTEXT ACC"}, {82, "ACTIVATE AA PDP CONTEXT REJ"},
    {83, "DEACTIVATE AA PDP CONTEXT REQ"}, {84, "DEACTIVATE AA PDP CONTEXT ACC"}, {85, "SM STATUS"},
};

// These are the outer SMS types; kRP names what a CP DATA carries.
const Named kSMS[] = {{1, "CP DATA"}, {4, "CP ACK"}, {16, "CP ERROR"}};
// Two neighbouring RP types share a name up to 5, while 6 stands alone and anything above it reads
// "***".
const Named kRP[] = {{0, "RP_DATA"}, {1, "RP_DATA"}, {2, "RP_ACK"}, {3, "RP_ACK"}, {4, "RP_ERROR"}, {5, "RP_ERROR"},
                     {6, "RP_SMMA"}};

// Checks the name of every message type 0-255, bare and behind its protocol's prefix.
// `slotOf` gives the code a type is named by, or -1 when the type lies outside the table.
template <class SlotOf>
void ExpectEveryType(std::span<const Named> table, std::size_t count, QString (*bare)(std::uint8_t), int pd,
                     const QString& prefix, SlotOf slotOf, const char* unnamed)
{
    EXPECT_EQ(table.size(), count);
    for (int mt = 0; mt < 256; ++mt) {
        const int slot = slotOf(mt);
        // Two kinds of missing name are kept apart: a type outside the table is "***", and a type
        // inside it without a row gets `unnamed`. For GMM, 0x07 gives an empty name and 0x41 gives
        // "***".
        const QString expected = slot < 0 ? QStringLiteral("***") : NameOf(table, slot, unnamed);
        EXPECT_EQ(bare(static_cast<std::uint8_t>(mt)), expected) << mt;
        EXPECT_EQ(MessageNameByPD(pd, static_cast<std::uint8_t>(mt)), prefix + expected) << mt;
    }
}

// Wraps the call so that the case table below can hand over its bytes directly.
QString L3(const Bytes& bytes) { return L3MessageName(bytes); }

} // namespace

TEST(L3MessageNames, CallControlTableIgnoresTheSendSequenceBits)
{
    // The mask drops the two top bits, so each name is met four times in the 256 types: 0x05,
    // 0x45, 0x85 and 0xC5 are all SETUP.
    ExpectEveryType(kCC, 35, CCMessageName, 3, "CC : ", [](int mt) { return mt & 0x3F; }, "***");
}

TEST(L3MessageNames, MobilityManagementTableIgnoresTheSendSequenceBits)
{
    ExpectEveryType(kMM, 22, MMMessageName, 5, "MM : ", [](int mt) { return mt & 0x3F; }, "***");
}

TEST(L3MessageNames, RadioResourceTableUsesTheWholeByte)
{
    // No mask applies here. Type 0xBF must stay "***", although its low six bits are 0x3F, the
    // code of IMMEDIATE ASSIGNMENT.
    ExpectEveryType(kRR, 61, RRMessageName, 6, "RR : ", [](int mt) { return mt < 128 ? mt : -1; }, "***");
}

TEST(L3MessageNames, GmmTableHasEmptySlotsBelow64)
{
    ExpectEveryType(kGMM, 19, GMMMessageName, 8, "GMM :", [](int mt) { return mt < 64 ? mt : -1; }, "");
}

TEST(L3MessageNames, SmTableNamesOnlyTypes64To95)
{
    // The test (mt & 0xE0) == 0x40 holds for 0x40 to 0x5F. Inside that range a gap such as 0x4D is
    // empty; outside it, as for 0x01, the name is "***".
    ExpectEveryType(kSM, 18, SMMessageName, 10, "SM :", [](int mt) { return (mt & 0xE0) == 0x40 ? mt : -1; }, "");
}

TEST(L3MessageNames, SmsCpAndRpTables)
{
    // Without an RP type, CP DATA keeps its plain name.
    for (int mt = 0; mt < 256; ++mt) {
        const QString expected = NameOf(kSMS, mt, "***");
        EXPECT_EQ(SMSMessageName(static_cast<std::uint8_t>(mt)), expected) << mt;
        EXPECT_EQ(MessageNameByPD(9, static_cast<std::uint8_t>(mt)), "SMS : " + expected) << mt;
    }
    // With CP type 1 the RP name in brackets replaces "CP DATA", so an unlisted RP type reads
    // "(***)".
    for (int rp = 0; rp < 256; ++rp) {
        const QString expected = "(" + NameOf(kRP, rp, "***") + ")";
        EXPECT_EQ(SMSMessageName(1, static_cast<std::uint8_t>(rp)), expected) << rp;
        EXPECT_EQ(MessageNameByPD(9, 1, static_cast<std::uint8_t>(rp)), "SMS : " + expected) << rp;
        // An RP type names only a CP-DATA.
        EXPECT_EQ(MessageNameByPD(9, 4, static_cast<std::uint8_t>(rp)), "SMS : CP ACK") << rp;
    }
}

TEST(L3MessageNames, OnlyTheLowFourBitsOfTheDiscriminatorCount)
{
    // Runs through the sixteen values of the upper half byte, which must not change the protocol:
    // 0xF6 is named just like 6.
    for (int high = 0; high < 256; high += 0x10) {
        for (int mt : {0x00, 0x3B, 0xFF}) {
            const auto type = static_cast<std::uint8_t>(mt);
            // These protocols have no table, and their "***" comes without a prefix, unlike an
            // unlisted type of a known protocol.
            for (int pd : {0, 1, 2, 4, 7, 12, 13, 14, 15})
                EXPECT_EQ(MessageNameByPD(high | pd, type), "***") << pd << " " << mt;
            // Discriminator 11 has one fixed name, whatever the type.
            EXPECT_EQ(MessageNameByPD(high | 11, type), "SS: REGISTER") << mt;
            EXPECT_EQ(MessageNameByPD(high | 6, type), MessageNameByPD(6, type)) << high;
        }
    }
}

TEST(L3MessageNames, MessagesByTheirBytes)
{
    // The RP type is the fourth byte, behind the discriminator, the CP type and one byte that is
    // skipped: 09 01 05 06 gives RP_SMMA. A first byte of 0x19 is still SMS, yet its CP-DATA is
    // named without the RP type. A message of fewer than two bytes has no type to look up and
    // reads "***" without a prefix, even when its discriminator is known.
    const struct {
        Bytes bytes;
        const char* name;
    } cases[] = {
        {{0x05, 0x08}, "MM : LOCATION AREA UPDATE REQUEST"},
        {{0x05, 0x48}, "MM : LOCATION AREA UPDATE REQUEST"},
        {{0x83, 0x05}, "CC : SETUP"},
        {{0x03, 0x0E}, "CC : EMERGENCY SETUP"},
        {{0x03, 0x0B}, "CC : RECALL"},
        {{0x06, 0x04}, "RR : SYSTEM INFORMATION TYPE 9"},
        {{0x06, 0x08}, "RR : CELL CHANGE ORDER"},
        {{0x06, 0xBF}, "RR : ***"},
        {{0x08, 0x07}, "GMM :"},
        {{0x08, 0x41}, "GMM :***"},
        {{0x0A, 0x41}, "SM :ACTIVATE PDP CONTEXT REQ"},
        {{0x0A, 0x4D}, "SM :"},
        {{0x0A, 0x01}, "SM :***"},
        {{0x09, 0x01, 0x05, 0x00}, "SMS : (RP_DATA)"},
        {{0x09, 0x01, 0x05, 0x06}, "SMS : (RP_SMMA)"},
        {{0x09, 0x01, 0x05, 0x07}, "SMS : (***)"},
        {{0x19, 0x01, 0x05, 0x00}, "SMS : CP DATA"},
        {{0x09, 0x04}, "SMS : CP ACK"},
        {{0x09, 0x02}, "SMS : ***"},
        {{0x0B, 0x3B}, "SS: REGISTER"},
        {{0x04, 0x01}, "***"},
        {{0x06}, "***"},
        {{}, "***"},
        // A CP-DATA too short to hold its RP type is a CP-DATA without one.
        {{0x09, 0x01}, "SMS : CP DATA"},
        {{0x09, 0x01, 0x05}, "SMS : CP DATA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L3(c.bytes), c.name) << c.name;
    // The call without an RP type must differ from one with RP type 0, which would give
    // "(RP_DATA)".
    EXPECT_EQ(MessageNameByPD(9, 1), "SMS : CP DATA");
}
