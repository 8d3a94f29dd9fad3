// Layer-3 message names of call control, mobility management, radio resource, GMM, SM and
// SMS, by the message-type codes of their protocols.
#include "ByteNameTable.h"
#include "MdlLayerMessageSvc.h"

namespace MdlLayerMessageSvc {
namespace {

// This function and the three below turn a message-type byte into the code to look up; -1 marks a
// byte that is no type of the protocol.
int Low6Bits(std::uint8_t b) { return b & 0x3F; } // bits 8-7 carry the send sequence number
int Below128(std::uint8_t b) { return b < 128 ? b : -1; }
int Below64(std::uint8_t b) { return b < 64 ? b : -1; }
// The three top bits must be 010, which is the range 64 to 95: 0x55 passes as 85, while 0x60 gives
// -1.
int Sm64To95(std::uint8_t b) { return (b & 0xE0) == 0x40 ? b : -1; }

// Looked up without the two top bits: 0x05, 0x45 and 0x85 all read as "SETUP".
const ByteNameTable& CCNames()
{
    static const ByteNameTable table({
        {1, "ALERTING"}, {2, "CALL PROCEEDING"}, {3, "PROGRESS"}, {4, "ESTABLISHMENT"}, {5, "SETUP"},
        {6, "ESTABLISMENT CONFIRMED"}, {7, "CONNECT"}, {8, "CALL CONFIRMED"}, {9, "START"}, {11, "RECALL"},
        {14, "EMERGENCY SETUP"}, {15, "CONNECT ACKNOWLEDGE"}, {16, "USER INFORMATION"}, {19, "MODIFY REJECT"},
        {23, "MODIFY"}, {24, "HOLD"}, {25, "HOLD ACKNOWLEDGE"}, {26, "HOLD REJECT"}, {28, "RETRIEVE"},
        {29, "RETRIEVE ACKNOWLEDGE"}, {30, "RETRIEVE REJECT"}, {31, "MODIFY COMPLETE"}, {37, "DISCONNECT"},
        {42, "RELEASE COMPLETE"}, {45, "RELEASE"}, {49, "STOP DTMF"}, {50, "STOP DTMF ACKNOWLEDGE"},
        {52, "STATUS ENQUIRY"}, {53, "START DTMF"}, {54, "START DTMF ACKNOWLEDGE"}, {55, "START DTMF REJECT"},
        {57, "CONGESTION CONTROL"}, {58, "FACILITY"}, {61, "STATUS"}, {62, "NOTIFY"},
    }, Low6Bits, "***", "***");
    return table;
}

// The same six-bit look-up as call control: 0x48 reads as 8, "LOCATION AREA UPDATE REQUEST".
const ByteNameTable& MMNames()
{
    static const ByteNameTable table({
        {1, "IMSI DETACH INDICATION"}, {2, "LOCATION AREA UPDATE ACCEPT"}, {4, "LOCATION AREA UPDATE REJECT"},
        {8, "LOCATION AREA UPDATE REQUEST"}, {17, "AUTHENTIFICATION REJECT"}, {18, "AUTHENTIFICATION REQUEST"},
        {20, "AUTHENTIFICATION RESPONSE"}, {24, "IDENTITY REQUEST"}, {25, "IDENTITY RESPONSE"},
        {26, "TMSI REALLOCATION COMMAND"}, {27, "TMSI REALLOCATION COMPLETE"}, {28, "AUTHENTIFICATION FAILURE"},
        {33, "CM SERVICE ACCEPT"}, {34, "CM SERVICE REJECT "}, {35, "CM SERVICE ABORT"}, {36, "CM SERVICE REQUEST"},
        {37, "CM SERVICE PROMPT"}, {40, "REESTABLISHMENT REQUEST"}, {41, "ABORT"}, {48, "NULL"}, {49, "MM STATUS"},
        {50, "INFORMATION"},
    }, Low6Bits, "***", "***");
    return table;
}

// Codes from 64 up are in use here, so the byte must not be cut to six bits: 65, "SYSTEM
// INFORMATION TYPE 19", would turn into 1, "SYSTEM INFORMATION TYPE 14".
const ByteNameTable& RRNames()
{
    static const ByteNameTable table({
        {0, "SYSTEM INFORMATION TYPE 13"}, {1, "SYSTEM INFORMATION TYPE 14"}, {2, "SYSTEM INFORMATION TYPE 2bis"},
        {3, "SYSTEM INFORMATION TYPE 2ter"}, {4, "SYSTEM INFORMATION TYPE 9"}, {5, "SYSTEM INFORMATION TYPE 5bis"},
        {6, "SYSTEM INFORMATION TYPE 5ter"}, {7, "SYSTEM INFORMATION TYPE 2quater"}, {8, "CELL CHANGE ORDER"},
        {10, "PARTIAL RELEASE"}, {13, "CHANNEL RELEASE"}, {15, "PARTIAL RELEASE COMPLETE"},
        {16, "CHANNEL MODE MODIFY"}, {18, "RR STATUS"}, {19, "CLASSMARK ENQUIRY"}, {21, "MEASUREMENT REPORT"},
        {22, "CLASSMARK_CHANGE"}, {23, "CHANNEL MODE MODIFY ACKNOWLEDGE"}, {24, "SYSTEM INFORMATION TYPE 8"},
        {25, "SYSTEM INFORMATION TYPE 1"}, {26, "SYSTEM INFORMATION TYPE 2"}, {27, "SYSTEM INFORMATION TYPE 3"},
        {28, "SYSTEM INFORMATION TYPE 4"}, {29, "SYSTEM INFORMATION TYPE 5"}, {30, "SYSTEM INFORMATION TYPE 6"},
        {31, "SYSTEM INFORMATION TYPE 7"}, {32, "NOTIFICATION NCH"}, {33, "PAGING REQUEST TYPE 1"},
        {34, "PAGING REQUEST TYPE 2"}, {35, "PDCH ASSIGNMENT COMMAND"}, {36, "PAGING REQUEST TYPE 3"},
        {38, "NOTIFICATION RESPONSE"}, {39, "PAGING RESPONSE"}, {40, "HANDOVER FAILURE"},
        {41, "ASSIGNMENT COMPLETE"}, {43, "HANDOVER COMMAND"}, {44, "HANDOVER COMPLETE"},
        {45, "PHYSICAL INFORMATION"}, {46, "ASSIGNMENT COMMAND"}, {47, "ASSIGNMENT FAILURE"},
        {50, "CIPHERING MODE COMPLETE"}, {52, "GPRS SUSPENSION REQUEST"}, {53, "CIPHERING MODE COMMAND"},
        {54, "EXTENDED MEASUREMENT REPORT"}, {55, "EXTENDED MEASUREMENT ORDER"},
        {57, "IMMEDIATE ASSIGNMENT EXTENDED"}, {58, "IMMEDIATE ASSIGNMENT REJECT"}, {59, "ADDITIONAL ASSIGNMENT"},
        {60, "INITIALISATION REQUEST"}, {61, "SYSTEM INFORMATION TYPE 16"}, {62, "SYSTEM INFORMATION TYPE 17"},
        {63, "IMMEDIATE ASSIGNMENT"}, {64, "SYSTEM INFORMATION TYPE 18"}, {65, "SYSTEM INFORMATION TYPE 19"},
        {66, "SYSTEM INFORMATION TYPE 20"}, {72, "DMT ASSIGNMENT FAILURE"}, {73, "DTM REJECT"},
        {74, "DTM REQUEST"}, {75, "MAIN DCCH ASSIGNMENT"}, {76, "PACKET ASSIGNMENT"},
        {77, "DTM ASSIGNMENT COMMAND"},
    }, Below128, "***", "***");
    return table;
}

// Unnamed slots below 64 hold the empty text, so they read as the bare prefix.
const ByteNameTable& GMMNames()
{
    // A byte of 64 or more is rejected and not folded onto a lower code, so 65 does not read as
    // "ATTACH REQUEST".
    static const ByteNameTable table({
        {1, "ATTACH REQUEST"}, {2, "ATTACH ACCEPT"}, {3, "ATTACH COMPLETE"}, {4, "ATTACH REJECT"},
        {5, "DETACH REQUEST"}, {6, "DETACH ACCEPT"}, {8, "ROUTING AREA UPDATE REQUEST"},
        {9, "ROUTING AREA UPDATE ACCEPT"}, {10, "ROUTING AREA UPDATE COMPLETE"}, {11, "ROUTING AREA UPDATE REJECT"},
        {16, "P-TMSI REALLOCATION COMMAND"}, {17, "P-TMSI REALLOCATION COMPLETE"},
        {18, "AUTHENT. AND CIPHERING REQ"}, {19, "AUTHENT. AND CIPHERING RESP"}, {20, "AUTHENT. AND CIPHERING REJ"},
        {21, "IDENTITY REQUEST"}, {22, "IDENTITY RESPONSE"}, {32, "GMM STATUS"}, {33, "GMM INFORMATION"},
    }, Below64, "", "***");
    return table;
}

// Only types 64 to 95 are SM types; unnamed ones among them hold the empty text.
const ByteNameTable& SMNames()
{
    // Codes 72 and 74 share a text, and so do 73 and 75, so the name alone doesn't tell which code
    // the message had.
    static const ByteNameTable table({
        {65, "ACTIVATE PDP CONTEXT REQ"}, {66, "ACTIVATE PDP CONTEXT ACC"}, {67, "ACTIVATE PDP CONTEXT REJ."},
        {68, "REQ PDP CONTEXT ACTIVATION"}, {69, "REQ PDP CONTEXT ACTIVATION REJ."},
        {70, "DEACTIVATE PDP CONTEXT REQ"}, {71, "DEACTIVATE PDP CONTEXT ACC"}, {72, "MODIFY PDP CONTEXT REQ"},
        {73, "MODIFY PDP CONTEXT ACC"}, {74, "MODIFY PDP CONTEXT REQ"}, {75, "MODIFY PDP CONTEXT ACC"},
        {76, "MODIFY PDP CONTEXT REJ"}, {80, "ACTIVATE AA PDP CONTEXT REQ"}, {81, "ACTIVATE AA PDP CONTEXT ACC"},
        {82, "ACTIVATE AA PDP CONTEXT REJ"}, {83, "DEACTIVATE AA PDP CONTEXT REQ"},
        {84, "DEACTIVATE AA PDP CONTEXT ACC"}, {85, "SM STATUS"},
    }, Sm64To95, "", "***");
    return table;
}

// The CP message types; CP-DATA without an RP type.
const ByteNameTable& SMSNames()
{
    // Matched on the whole byte, so any bit set beyond these codes leaves the type unnamed.
    static const ByteNameTable table({{1, "CP DATA"}, {4, "CP ACK"}, {16, "CP ERROR"}}, WholeByte, "***", "***");
    return table;
}

// A CP-DATA named by the RP message type it carries.
const ByteNameTable& RPNames()
{
    // The RP protocol has one code for each direction, so the pairs 0 and 1, 2 and 3, 4 and 5
    // share a name. The parentheses set these names apart from the CP ones.
    static const ByteNameTable table({{0, "(RP_DATA)"}, {1, "(RP_DATA)"}, {2, "(RP_ACK)"}, {3, "(RP_ACK)"},
                                      {4, "(RP_ERROR)"}, {5, "(RP_ERROR)"}, {6, "(RP_SMMA)"}},
                                     WholeByte, "(***)", "(***)");
    return table;
}

// The whole results of `MessageNameByPD`, prefix included, so that naming is one look-up.
struct PrefixedNames {
    // The prefixes differ in their blanks: GMM and SM have none after the colon, while CC, MM, RR
    // and SMS do. They are part of the visible text, so keep them as they are.
    ByteNameTable cc = CCNames().Prefixed(QStringLiteral("CC : "));
    ByteNameTable mm = MMNames().Prefixed(QStringLiteral("MM : "));
    ByteNameTable rr = RRNames().Prefixed(QStringLiteral("RR : "));
    ByteNameTable gmm = GMMNames().Prefixed(QStringLiteral("GMM :"));
    ByteNameTable sms = SMSNames().Prefixed(QStringLiteral("SMS : "));
    // Has the prefix of the CP table, so a CP-DATA carrying an RP-ACK reads "SMS : (RP_ACK)".
    ByteNameTable rp = RPNames().Prefixed(QStringLiteral("SMS : "));
    ByteNameTable sm = SMNames().Prefixed(QStringLiteral("SM :"));
    // A complete result: for this discriminator the message type is not looked at.
    QString ss = QStringLiteral("SS: REGISTER");
    QString none = QStringLiteral("***");
};

const PrefixedNames& Prefixed()
{
    // Built once, at the first naming, and then shared. The references and copies handed out rely
    // on it not changing.
    static const PrefixedNames names;
    return names;
}

} // namespace

// These names come without the protocol prefix; MessageNameByPD gives the prefixed ones.
QString CCMessageName(std::uint8_t mt) { return CCNames()[mt]; }
QString MMMessageName(std::uint8_t mt) { return MMNames()[mt]; }
QString RRMessageName(std::uint8_t mt) { return RRNames()[mt]; }
QString GMMMessageName(std::uint8_t mt) { return GMMNames()[mt]; }
QString SMMessageName(std::uint8_t mt) { return SMNames()[mt]; }

QString SMSMessageName(std::uint8_t mt, std::optional<std::uint8_t> rpType)
{
    // The RP type counts only for a CP-DATA, type 1. With a CP ACK or CP ERROR it is ignored, even
    // when given.
    if (mt == 1 && rpType)
        return RPNames()[*rpType];
    return SMSNames()[mt];
}

// Picks the protocol's table by discriminator and returns the name with its prefix. A
// discriminator that has no case here gives "***", whatever the message type.
QString MessageNameByPD(std::int32_t pd, std::uint8_t mt, std::optional<std::uint8_t> rpType)
{
    const PrefixedNames& p = Prefixed();
    // The upper half of the octet holds other data, such as the transaction identifier, and must
    // not affect the choice: 0x83 and 0x03 are both call control.
    switch (pd & 0x0F) {
    case 3: return p.cc[mt];
    case 5: return p.mm[mt];
    case 6: return p.rr[mt];
    case 8: return p.gmm[mt];
    // The same choice as in SMSMessageName, made on the prefixed tables. A change to one must be
    // made in the other to keep the names in step.
    case 9: return mt == 1 && rpType ? p.rp[*rpType] : p.sms[mt];
    case 10: return p.sm[mt];
    case 11: return p.ss;
    default: return p.none;
    }
}

// Names a message from its first octets: byte 0 has the discriminator and byte 1 the message type.
// With fewer than two bytes there is nothing to look up, so the result is "***".
QString L3MessageName(MessageBytes bytes)
{
    if (bytes.size() < 2)
        return Prefixed().none;
    // Only an SMS CP-DATA of transaction identifier 0 is named by its RP type; one too short
    // to hold that type is named as a CP-DATA without it.
    std::optional<std::uint8_t> rpType;
    // Byte 2 is the CP length, so the RP type is byte 3 and four bytes are needed. 09 01 02 03
    // gives "SMS : (RP_ACK)", while 89 01 02 03 has another transaction identifier and gives "SMS
    // : CP DATA".
    if (bytes[0] == 0x09 && bytes[1] == 0x01 && bytes.size() >= 4)
        rpType = bytes[3];
    // Byte 0 is passed whole, since MessageNameByPD masks it itself.
    return MessageNameByPD(bytes[0], bytes[1], rpType);
}

} // namespace MdlLayerMessageSvc
