// The layer messages a simulated phone sends along its drive, as the connector server hands
// them over, each decoded by the library as what its bytes are (LayerMessageRoute.h): none may
// be malformed for its dissector or draw an error from it, a common-channel block reads as its
// radio-resource message, and a LAPDm frame as a LAPDm frame with the layer-3 message it
// carries. A phone without EDGE and one with it drive ten minutes each: through every
// procedure of the scenario, calls with and without frequency hopping, the periodic location
// update and a routing area update.
#include "LayerMessageRoute.h"
#include "PexlLoaded.h"

#include "VirtualClock.h"
#include "VornClient.h"
#include "frame/ZeloFrame.h"
#include "phone/PhoneConfig.h"
#include "server/InProcessServer.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace phone_drive_decode {

constexpr int kDriveMinutes = 10;
constexpr std::uint8_t kGprs = 0x01;
constexpr std::uint8_t kGprsAndEdge = 0x03;

using pexltest::PhoneMessage;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "pexl_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void runFor(hclock::VirtualClock& clock, std::int64_t ms)
{
    for (std::int64_t t = 0; t < ms; t += 120) {
        clock.advance(120);
        clock.runDue();
        QCoreApplication::processEvents();
    }
}

// The layer messages (subtypes 0 to 3) a phone declaring `technologies` sends along the
// first `minutes` of its drive, each once.
std::set<PhoneMessage> driveMessages(std::uint8_t technologies, int minutes)
{
    ensureApplication();
    hclock::VirtualClock clock;
    QTemporaryDir records;
    auto server = std::make_shared<vorn::InProcessServer>(clock, records.path());
    vorn::PhoneConfig config;
    config.technologies = technologies;
    server->plugPhone(config);
    vorn::VornClient client(server);
    std::int32_t port = 0;
    std::set<PhoneMessage> messages;
    QObject context;
    QObject::connect(&client, &vorn::VornClient::Connected, &context,
                     [&](std::int32_t, const vorn::PortParam& p) { port = p.PortHandle; });
    QObject::connect(&client, &vorn::VornClient::FramesReceived, &context, [&](std::int32_t from) {
        while (client.IsQueueEmpty(from) == 0) {
            vorn::Bytes frame;
            std::int32_t length = 0, elapsed = 0;
            client.ReadFrame(from, frame, length, elapsed);
            const vorn::zelo::Header h = vorn::zelo::headerOf(frame);
            const std::span<const std::uint8_t> content = vorn::zelo::contentOf(frame);
            if (h.aid != 2 || h.type != 0 || h.category != vorn::zelo::Trace || h.subtype > 3)
                continue;
            // The time stamp, then the layer message.
            ASSERT_GE(content.size(), 4u);
            const std::optional<PhoneMessage> m = pexltest::layerMessageOf(h.subtype, content.subspan(4));
            ASSERT_TRUE(m.has_value());
            messages.insert(*m);
        }
    });
    client.OpenPort(2, config.imei);
    runFor(clock, 100);
    EXPECT_NE(port, 0);
    const vorn::Bytes layerMessagesOn{0x00, 31, 0x00, 0x00, 0x00, 0x0F};
    client.SendFrame(port, 2, layerMessagesOn, static_cast<std::int32_t>(layerMessagesOn.size()));
    runFor(clock, minutes * 60'000);
    client.ClosePort(port);
    return messages;
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

// What the dissector objects to: its malformed-packet items and its expert items of error
// severity.
std::vector<std::string> objections(const pexltest::Decoded& decoded)
{
    std::vector<std::string> found;
    for (const pexltest::Item& item : decoded.items) {
        if (item.text.starts_with("[Malformed Packet") || item.text.starts_with("[Expert Info (Error/"))
            found.push_back(item.text);
    }
    return found;
}

// The captions of the top-level items: the message, or a LAPDm frame and its layer 3.
std::vector<std::string> topLevel(const pexltest::Decoded& decoded)
{
    std::vector<std::string> found;
    for (const pexltest::Item& item : decoded.items) {
        if (item.parentId == 0)
            found.push_back(item.text);
    }
    return found;
}

// A B-bis fill frame: a pseudo length of 0, then fill octets to the end of the block.
bool isFillFrame(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() == 23 && bytes[0] == 0x01
        && std::all_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b == 0x2B; });
}

// Messages the drive must hold (as the dissector names them), so that a shorter drive or a
// scenario change cannot leave them out unnoticed: those once sent cut short or padded
// wrongly, every RLC/MAC control block, a block of each common channel, and LAPDm frames of
// the SDCCH, the SACCH (after its layer-1 header) and the FACCH with their layer 3; the
// phone's downlink acknowledgement is the EGPRS one with EDGE.
std::vector<std::string> expectedMessages(std::uint8_t technologies)
{
    std::vector<std::string> names = {
        "GSM A-I/F DTAP - System Information Type 1",
        "GSM A-I/F DTAP - System Information Type 3",
        "GSM A-I/F DTAP - Attach Request",
        "GSM A-I/F DTAP - Routing Area Update Request",
        "GSM RLC/MAC: PACKET_DOWNLINK_ASSIGNMENT (2) (Downlink)",
        "GSM RLC/MAC: PACKET_POWER_CONTROL_TIMING_ADVANCE (5) (Downlink)",
        "GSM RLC/MAC: PACKET_TBF_RELEASE (8) (Downlink)",
        "GSM RLC/MAC: PACKET_UPLINK_ACK_NACK (9) (Downlink)",
        "GSM RLC/MAC: PACKET_UPLINK_ASSIGNMENT (10) (Downlink)",
        "GSM RLC/MAC: PACKET_CONTROL_ACKNOWLEDGEMENT (1) (Uplink)",
        "GSM RLC/MAC: PACKET_MEASUREMENT_REPORT (4) (Uplink)",
        "GSM CCCH - System Information Type 2",
        "GSM CCCH - Paging Request Type 1",
        "GSM CCCH - Immediate Assignment",
        "LAPDm GSM A-I/F DTAP - Location Updating Request",
        "LAPDm GSM A-I/F DTAP - Measurement Report",
        "LAPDm GSM A-I/F DTAP - System Information Type 5",
        "LAPDm GSM A-I/F DTAP - System Information Type 6",
        "LAPDm GSM A-I/F DTAP - Handover Command",
    };
    names.push_back(technologies == kGprsAndEdge ? "GSM RLC/MAC: EGPRS_PACKET_DOWNLINK_ACK_NACK (8) (Uplink)"
                                                 : "GSM RLC/MAC: PACKET_DOWNLINK_ACK_NACK (2) (Uplink)");
    return names;
}

} // namespace phone_drive_decode

TEST(PhoneDriveDecode, EveryLayerMessageOfTheDriveReadsWholeAsWhatItsBytesAre)
{
    namespace pdd = phone_drive_decode;
    using pexltest::FrameKind;
    for (const std::uint8_t technologies : {pdd::kGprs, pdd::kGprsAndEdge}) {
        SCOPED_TRACE("technologies " + std::to_string(technologies));
        std::set<std::string> names;
        std::set<FrameKind> kinds;
        for (const pdd::PhoneMessage& m : pdd::driveMessages(technologies, pdd::kDriveMinutes)) {
            const pexltest::DissectorRoute route = pexltest::dissectorRoute(m);
            kinds.insert(route.kind);
            const std::string what = "subtype " + std::to_string(m.subtype) + " channel " + std::to_string(m.channel)
                + (m.uplink ? " up: " : " down: ") + pdd::hex(m.bytes);
            if (route.kind == FrameKind::FillFrame) {
                EXPECT_TRUE(pdd::isFillFrame(m.bytes)) << what;
                continue;
            }
            if (route.kind == FrameKind::Unknown) {
                ADD_FAILURE() << "a LAPDm-subtype frame on a channel that carries none: " << what;
                continue;
            }
            const std::span<const std::uint8_t> bytes = pexltest::routedBytes(m, route);
            // A smaller output buffer than the program's keeps the sanitizer's allocations cheap.
            const pexltest::Decoded d = pexltest::library().run(bytes, route.category, m.uplink ? 0 : 1, 1 << 16);
            ASSERT_EQ(d.result, PexlOk);
            ASSERT_FALSE(d.items.empty());
            const std::vector<std::string> top = pdd::topLevel(d);
            const std::vector<std::string> found = pdd::objections(d);
            EXPECT_TRUE(found.empty()) << what << "\n  " << top.front() << "\n  " << (found.empty() ? "" : found.front());
            switch (route.kind) {
            case FrameKind::CommonBlock:
                EXPECT_TRUE(top.front().starts_with("GSM CCCH - ")) << what << "\n  " << top.front();
                names.insert(top.front());
                break;
            case FrameKind::LapdmFrame: {
                // The length octet after the address and control octets announces the layer 3.
                ASSERT_GE(bytes.size(), 3u) << what;
                const bool carriesLayer3 = bytes[2] >> 2 != 0;
                EXPECT_EQ(top.front(), "Link Access Procedure, Channel Dm (LAPDm)") << what;
                ASSERT_EQ(top.size(), carriesLayer3 ? 2u : 1u) << what << "\n  " << top.back();
                if (carriesLayer3) {
                    EXPECT_TRUE(top[1].starts_with("GSM A-I/F DTAP - ") && top[1].find("Unknown") == std::string::npos)
                        << what << "\n  " << top[1];
                    names.insert("LAPDm " + top[1]);
                }
                break;
            }
            default: names.insert(top.front()); break;
            }
        }
        EXPECT_EQ(kinds, (std::set<FrameKind>{FrameKind::Message, FrameKind::CommonBlock, FrameKind::FillFrame,
                                              FrameKind::LapdmFrame}));
        for (const std::string& name : pdd::expectedMessages(technologies))
            EXPECT_TRUE(names.count(name)) << name;
    }
}
