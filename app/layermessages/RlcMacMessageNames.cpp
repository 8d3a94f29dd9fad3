// Names of RLC/MAC control blocks by the message type in the six upper bits of the octet
// that follows the MAC header.
#include "ByteNameTable.h"
#include "MdlLayerMessageSvc.h"

namespace MdlLayerMessageSvc {
namespace {

// Drops the two low bits of the octet, so 0x2C and 0x2F both give 11. The result lies between 0
// and 63 and can index a 64-entry table without a check.
int MessageTypeOf(std::uint8_t typeOctet) { return (typeOctet >> 2) & 0x3F; }

// The text is a static, so the reference stays valid for every caller and no string is built per
// message.
const QString& Unnamed()
{
    static const QString text = QStringLiteral("***");
    return text;
}

} // namespace

// An entry's position is its message type, because RlcMacUplinkName indexes with the type
// directly. Changing the order renames messages, and a new length needs the limit in that function
// changed too.
const std::array<QString, 14>& RlcMacUplinkNames()
{
    static const std::array<QString, 14> names = {
        QStringLiteral("PACKET CELL CHANGE FAILURE"),
        QStringLiteral("PACKET CONTROL ACKNOWLEDGMENT"),
        QStringLiteral("PACKET DOWNLINK ACK/NACK"),
        QStringLiteral("PACKET UPLINK DUMMY CONTROL BLOCK"),
        QStringLiteral("PACKET MEASUREMENT REPORT"),
        QStringLiteral("PACKET RESOURCE REQUEST"),
        QStringLiteral("PACKET MOBILE TBF STATUS"),
        QStringLiteral("PACKET PSI STATUS"),
        QStringLiteral("EGPRS Packet Downlink Ack/Nack"),
        QStringLiteral("Packet Pause"),
        QStringLiteral("Packet Enhanced Measurement Report"),
        QStringLiteral("Additional MS Radio Access Capabilities "),
        QStringLiteral("PACKET CELL CHANGE NOTIFICATION"),
        QStringLiteral("PACKET SI STATUS"),
    };
    return names;
}

// The position is the message type here as well, but the codes have gaps: 0, 14 to 32, 38 to 47,
// 59 and 61 stay empty, and RlcMacDownlinkName turns an empty entry into "***".
const std::array<QString, 64>& RlcMacDownlinkNames()
{
    static const std::array<QString, 64> names = [] {
        // Codes must stay below 64, since the loop below stores by code without a range check.
        static constexpr NamedCode kNames[] = {
            {1, "PACKET CELL CHANGE ORDER"}, {2, "PACKET DOWNLINK ASSIGNMENT"}, {3, "PACKET MEASUREMENT ORDER"},
            {4, "PACKET POLLING REQUEST"}, {5, "PACKET POWER CONTROL/TIMING ADVANCE"},
            {6, "PACKET QUEUEING NOTIFICATION"}, {7, "PACKET TIMESLOT RECONFIGURE"}, {8, "PACKET TBF RELEASE"},
            {9, "PACKET UPLINK ACK/NACK"}, {10, "PACKET UPLINK ASSIGNMENT"}, {11, "PACKET CELL CHANGE CONTINU"},
            {12, "PACKET NEIGHBOUR CELL DATA"}, {13, "PACKET SERVING CELL DATA"}, {33, "PACKET ACCESS REJECT"},
            {34, "PACKET PAGING REQUEST"}, {35, "PACKET PDCH RELEASE"}, {36, "PACKET PRACH PARAMETERS"},
            {37, "PACKET DOWNLINK DUMMY CONTROL BLOCK"}, {48, "PACKET SYSTEM INFORMATION TYPE 6"},
            {49, "PACKET SYSTEM INFORMATION TYPE 1"}, {50, "PACKET SYSTEM INFORMATION TYPE 2"},
            {51, "PACKET SYSTEM INFORMATION TYPE 3"}, {52, "PACKET SYSTEM INFORMATION TYPE 3BIS"},
            {53, "PACKET SYSTEM INFORMATION TYPE 4"}, {54, "PACKET SYSTEM INFORMATION TYPE 5"},
            {55, "PACKET SYSTEM INFORMATION TYPE 13"}, {56, "PACKET SYSTEM INFORMATION TYPE 7"},
            {57, "PACKET SYSTEM INFORMATION TYPE 8"}, {58, "PACKET SYSTEM INFORMATION TYPE 14"},
            {60, "PACKET SYSTEM INFORMATION TYPE 3TER"}, {62, "PACKET SYSTEM INFORMATION TYPE 15"},
            {63, "PACKET SYSTEM INFORMATION 16"},
        };
        std::array<QString, 64> table; // slots without a name hold the empty text
        for (const NamedCode& n : kNames)
            table[static_cast<std::size_t>(n.code)] = QString::fromLatin1(n.text);
        return table;
    }();
    return names;
}

// The type is read from the second byte whatever the first one holds: 0x08 there gives type 2,
// "PACKET DOWNLINK ACK/NACK". A block of fewer than three bytes gives an empty text, not "***".
QString RlcMacUplinkName(MessageBytes bytes)
{
    if (bytes.size() < 3)
        return {};
    const int t = MessageTypeOf(bytes[1]);
    // Types 14 to 63 can occur in the six bits but have no entry, so the comparison also guards
    // the array access.
    return t < 14 ? RlcMacUplinkNames()[static_cast<std::size_t>(t)] : Unnamed();
}

// The two top bits of the first byte decide where the type octet lies, or that there is none. For
// 0x40 it is the second byte: 0x94 there gives 37, "PACKET DOWNLINK DUMMY CONTROL BLOCK".
QString RlcMacDownlinkName(MessageBytes bytes)
{
    // A block too short for its payload type or its type octet has no name.
    if (bytes.empty())
        return Unnamed();
    std::size_t typeOctet = 0; // numbered from 1
    switch (bytes[0] & 0xC0) {
    case 0x40: typeOctet = 2; break;
    // The low bit of the second byte moves the type octet from third to fourth place: in 80 01 00
    // 24 the type comes from 0x24 and is 9. A block of one byte takes 3 here and is turned away by
    // the length test below.
    case 0x80: typeOctet = bytes.size() >= 2 && (bytes[1] & 0x01) ? 4 : 3; break;
    case 0xC0: return QStringLiteral("Reserved Payload Type");
    default: return Unnamed(); // a data block
    }
    if (bytes.size() < typeOctet)
        return Unnamed();
    const QString& name = RlcMacDownlinkNames()[static_cast<std::size_t>(MessageTypeOf(bytes[typeOctet - 1]))];
    return name.isEmpty() ? Unnamed() : name;
}

} // namespace MdlLayerMessageSvc
