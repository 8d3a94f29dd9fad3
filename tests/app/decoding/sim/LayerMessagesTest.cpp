// The layer messages of the simulated phone make the mix of a drive: system information on
// the BCCH, paging and fill frames on the common channels, the location update on the SDCCH,
// the call on the SDCCH, FACCH and SACCH with its measurement reports, and the RLC/MAC
// control blocks and GPRS signalling of the data session.
#include "ReportKinds.h"

#include <map>
#include <set>
#include <tuple>

namespace {

class LayerMessages : public simtest::SimPhone {};

} // namespace

TEST_F(LayerMessages, TheMixCoversEveryChannelOfTheDrive)
{
    plug();
    switchOn(0, 0x0F);
    runFor(170000);
    std::set<std::tuple<int, QString, QString, QString>> seen;   // subtype, channel, direction, name
    for (const std::uint8_t subtype : {0, 1, 2, 3}) {
        for (const simtest::Received* r : of(0, subtype)) {
            const ClsLM lm = simtest::decoded<ClsLM>(*r, version.get());
            EXPECT_FALSE(lm.MessageType().isEmpty());
            EXPECT_FALSE(lm.MessageType().startsWith(QLatin1String("***"))) << lm.MessageType().toStdString();
            seen.emplace(subtype, lm.Channel(), lm.Direction(), lm.MessageType());
        }
    }
    struct Expected {
        int subtype;
        const char* channel;
        const char* direction;
        const char* name;
    };
    const Expected expected[] = {
        {0, "", "Down", "RR : SYSTEM INFORMATION TYPE 3"},
        {0, "", "Down", "RR : SYSTEM INFORMATION TYPE 13"},
        {0, "", "Up", "RR CHANNEL REQUEST"},
        {0, "", "Down", "RR : IMMEDIATE ASSIGNMENT"},
        {0, "", "Down", "RR : CIPHERING MODE COMMAND"},
        {0, "", "Down", "RR : ASSIGNMENT COMMAND"},
        {0, "", "Up", "RR : MEASUREMENT REPORT"},
        {0, "", "Down", "RR : HANDOVER COMMAND"},
        {0, "", "Up", "RR : HANDOVER COMPLETE"},
        {0, "", "Down", "RR : CHANNEL RELEASE"},
        {2, "", "Up", "MM : LOCATION AREA UPDATE REQUEST"},
        {2, "", "Down", "MM : LOCATION AREA UPDATE ACCEPT"},
        {2, "", "Up", "MM : CM SERVICE REQUEST"},
        {2, "", "Up", "CC : SETUP"},
        {2, "", "Down", "CC : CONNECT"},
        {2, "", "Up", "CC : DISCONNECT"},
        {2, "", "Up", "GMM :ATTACH REQUEST"},
        {2, "", "Down", "GMM :ATTACH ACCEPT"},
        {2, "", "Up", "SM :ACTIVATE PDP CONTEXT REQ"},
        {2, "", "Down", "SM :DEACTIVATE PDP CONTEXT ACC"},
        {3, "BCCH", "Down", "(RR : SYSTEM INFORMATION TYPE 3)"},
        {3, "CCCH", "Down", "(RR : PAGING REQUEST TYPE 1)"},
        {3, "PCH", "Down", "FILL FRAME"},
        {3, "AGCH", "Down", "(RR : IMMEDIATE ASSIGNMENT)"},
        {3, "SDCCH", "Up", "SABM (MM : LOCATION AREA UPDATE REQUEST)"},
        {3, "SDCCH", "Down", "UA (MM : LOCATION AREA UPDATE REQUEST)"},
        {3, "SDCCH", "Down", "I (MM : LOCATION AREA UPDATE ACCEPT)"},
        {3, "SDCCH", "Up", "I (CC : SETUP)"},
        {3, "FACCH Full", "Down", "I (CC : CONNECT)"},
        {3, "SACCH", "Up", "UI (RR : MEASUREMENT REPORT)"},
        {3, "SACCH", "Down", "UI (RR : SYSTEM INFORMATION TYPE 5)"},
        {3, "SACCH", "Down", "UI (RR : SYSTEM INFORMATION TYPE 6)"},
        {1, "", "Down", "PACKET DOWNLINK ASSIGNMENT"},
        {1, "", "Down", "PACKET UPLINK ACK/NACK"},
        {1, "", "Down", "PACKET POWER CONTROL/TIMING ADVANCE"},
        {1, "", "Down", "PACKET TBF RELEASE"},
        {1, "", "Up", "EGPRS Packet Downlink Ack/Nack"},
        {1, "", "Up", "PACKET CONTROL ACKNOWLEDGMENT"},
        {1, "", "Up", "PACKET MEASUREMENT REPORT"},
    };
    ASSERT_GT(truthAt(60000).channel.handovers, 0) << "the call of this drive has a handover";
    for (const Expected& e : expected) {
        EXPECT_TRUE(seen.count({e.subtype, QString::fromLatin1(e.channel), QString::fromLatin1(e.direction), QString::fromLatin1(e.name)}))
            << e.subtype << " " << e.channel << " " << e.direction << " " << e.name;
    }
}

TEST_F(LayerMessages, SystemInformationCarriesItsRestOctets)
{
    // Types 1, 3 and 13 end in rest octets (those of type 13 in the spare padding), as on
    // the air: 22 octets each, so that a decoder reading them whole finds no message cut short.
    // Type 6, in a LAPDm frame of the call's SACCH, ends in seven: the frame's length octet
    // announces 18 octets of layer 3.
    plug();
    switchOn(0, 0x09);
    runFor(170000);
    std::map<QString, int> seen;
    for (const simtest::Received* r : of(0, 0)) {
        const ClsLM lm = simtest::decoded<ClsLM>(*r, version.get());
        const QString name = lm.MessageType();
        if (name != QLatin1String("RR : SYSTEM INFORMATION TYPE 1") && name != QLatin1String("RR : SYSTEM INFORMATION TYPE 3")
            && name != QLatin1String("RR : SYSTEM INFORMATION TYPE 13"))
            continue;
        ++seen[name];
        const std::vector<std::uint8_t>& bytes = lm.MessageBytes();
        EXPECT_EQ(bytes.size(), 22u) << name.toStdString();
        if (name.endsWith(QLatin1String("13"))) {
            EXPECT_EQ(bytes.back(), 0x2B);
        }
    }
    for (const simtest::Received* r : of(0, 3)) {
        const ClsLM lm = simtest::decoded<ClsLM>(*r, version.get());
        if (lm.MessageType() != QLatin1String("UI (RR : SYSTEM INFORMATION TYPE 6)"))
            continue;
        ++seen[lm.MessageType()];
        // Layer-1 header, address, control, length octets, then the message.
        const std::vector<std::uint8_t>& bytes = lm.MessageBytes();
        ASSERT_EQ(bytes.size(), 23u);
        EXPECT_EQ(bytes[4] >> 2, 18);
    }
    EXPECT_EQ(seen.size(), 4u);
}
