/*
 * Checks the names given to RLC/MAC control messages, first type by type against two tables and
 * then for hand-written blocks. The tables are looked up through NameOf, whose fallback stands for
 * a type without a name. Uplink and downlink differ in where the type octet lies and in what a
 * block cut too short yields.
 */
#include "MdlLayerMessageSvc.h"
#include "NameTable.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

using namespace MdlLayerMessageSvc;

namespace {

// The codes run from 0 to 13 without a gap, because the test uses them as indexes into
// RlcMacUplinkNames. Texts must match exactly, including the trailing space of code 11.
const Named kRlcUp[] = {
    {0, "PACKET CELL CHANGE FAILURE"}, {1, "PACKET CONTROL ACKNOWLEDGMENT"}, {2, "PACKET DOWNLINK ACK/NACK"},
    {3, "PACKET UPLINK DUMMY CONTROL BLOCK"}, {4, "PACKET MEASUREMENT REPORT"}, {5, "PACKET RESOURCE REQUEST"},
    {6, "PACKET MOBILE TBF STATUS"}, {7, "PACKET PSI STATUS"}, {8, "EGPRS Packet Downlink Ack/Nack"},
    {9, "Packet Pause"}, {10, "Packet Enhanced Measurement Report"},
    {11, "Additional MS Radio Access Capabilities "}, {12, "PACKET CELL CHANGE NOTIFICATION"},
    {13, "PACKET SI STATUS"},
};

// This table has gaps, such as 0, 14 to 32 and 59, which the downlink list must answer with empty
// texts.
const Named kRlcDown[] = {
    {1, "PACKET CELL CHANGE ORDER"}, {2, "PACKET DOWNLINK ASSIGNMENT"}, {3, "PACKET MEASUREMENT ORDER"},
    {4, "PACKET POLLING REQUEST"}, {5, "PACKET POWER CONTROL/TIMING ADVANCE"}, {6, "PACKET QUEUEING NOTIFICATION"},
    {7, "PACKET TIMESLOT RECONFIGURE"}, {8, "PACKET TBF RELEASE"}, {9, "PACKET UPLINK ACK/NACK"},
    {10, "PACKET UPLINK ASSIGNMENT"}, {11, "PACKET CELL CHANGE CONTINU"}, {12, "PACKET NEIGHBOUR CELL DATA"},
    {13, "PACKET SERVING CELL DATA"}, {33, "PACKET ACCESS REJECT"}, {34, "PACKET PAGING REQUEST"},
    {35, "PACKET PDCH RELEASE"}, {36, "PACKET PRACH PARAMETERS"}, {37, "PACKET DOWNLINK DUMMY CONTROL BLOCK"},
    {48, "PACKET SYSTEM INFORMATION TYPE 6"}, {49, "PACKET SYSTEM INFORMATION TYPE 1"},
    {50, "PACKET SYSTEM INFORMATION TYPE 2"}, {51, "PACKET SYSTEM INFORMATION TYPE 3"},
    {52, "PACKET SYSTEM INFORMATION TYPE 3BIS"}, {53, "PACKET SYSTEM INFORMATION TYPE 4"},
    {54, "PACKET SYSTEM INFORMATION TYPE 5"}, {55, "PACKET SYSTEM INFORMATION TYPE 13"},
    {56, "PACKET SYSTEM INFORMATION TYPE 7"}, {57, "PACKET SYSTEM INFORMATION TYPE 8"},
    {58, "PACKET SYSTEM INFORMATION TYPE 14"}, {60, "PACKET SYSTEM INFORMATION TYPE 3TER"},
    {62, "PACKET SYSTEM INFORMATION TYPE 15"}, {63, "PACKET SYSTEM INFORMATION 16"},
};

QString Up(const Bytes& bytes) { return RlcMacUplinkName(bytes); }
QString Down(const Bytes& bytes) { return RlcMacDownlinkName(bytes); }

} // namespace

TEST(RlcMacMessageNames, UplinkTable)
{
    ASSERT_EQ(std::size(kRlcUp), RlcMacUplinkNames().size());
    for (const Named& n : kRlcUp)
        EXPECT_EQ(RlcMacUplinkNames()[static_cast<std::size_t>(n.code)], n.text);
    // The type sits in the six upper bits of byte 2; the two lower bits do not count.
    for (int t = 0; t < 64; ++t) {
        // Types 14 to 63 have no entry and must read "***". The first octet differs between the
        // two calls below, as it does not affect an uplink name.
        const QString expected = NameOf(kRlcUp, t, "***");
        EXPECT_EQ(Up({0x40, static_cast<std::uint8_t>(t << 2), 0x00}), expected) << t;
        EXPECT_EQ(Up({0x00, static_cast<std::uint8_t>(t << 2 | 3), 0xFF}), expected) << t;
    }
}

TEST(RlcMacMessageNames, DownlinkTable)
{
    EXPECT_EQ(std::size(kRlcDown), 32u);
    for (int t = 0; t < 64; ++t) {
        // The list has an empty text for an unnamed type, whereas the lookup from octets gives
        // "***".
        EXPECT_EQ(RlcMacDownlinkNames()[static_cast<std::size_t>(t)], NameOf(kRlcDown, t, "")) << t;
        const QString expected = NameOf(kRlcDown, t, "***");
        const auto typeOctet = static_cast<std::uint8_t>(t << 2);
        // The type octet moves with the header: second after 0x40, third after 0x80 0x00, and
        // fourth when the lowest bit of the second octet announces one more.
        EXPECT_EQ(Down({0x40, typeOctet}), expected) << t;
        EXPECT_EQ(Down({0x80, 0x00, typeOctet}), expected) << t;
        EXPECT_EQ(Down({0x80, 0x01, 0x00, typeOctet}), expected) << t;
    }
}

TEST(RlcMacMessageNames, BlocksByTheirBytes)
{
    // An uplink block needs three octets although its type is in the second, and a shorter one
    // gives an empty name. On the downlink 0xC0 is decided by the first octet alone, and 0x00
    // gives "***" even before a named type.
    const struct {
        bool uplink;
        Bytes bytes;
        const char* name;
    } cases[] = {
        {true, {0x40, 0x04, 0x00}, "PACKET CONTROL ACKNOWLEDGMENT"},
        {true, {0x40, 0x3C, 0x00}, "***"},
        {true, {0x40, 0x04}, ""},
        {true, {}, ""},
        {false, {0x40, 0x08, 0x00}, "PACKET DOWNLINK ASSIGNMENT"},
        {false, {0x80, 0x01, 0x00, 0x28, 0x00}, "PACKET UPLINK ASSIGNMENT"},
        {false, {0x80, 0x00, 0x28, 0x00}, "PACKET UPLINK ASSIGNMENT"},
        {false, {0xC0, 0x08}, "Reserved Payload Type"},
        {false, {0xC0}, "Reserved Payload Type"},
        {false, {0x00, 0x08}, "***"},
        {false, {0x40, 0x38}, "***"},
        // Blocks that end before their type octet.
        {false, {}, "***"},
        {false, {0x40}, "***"},
        {false, {0x80}, "***"},
        {false, {0x80, 0x00}, "***"},
        {false, {0x80, 0x01, 0x28}, "***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.uplink ? Up(c.bytes) : Down(c.bytes), c.name) << c.name;
}
