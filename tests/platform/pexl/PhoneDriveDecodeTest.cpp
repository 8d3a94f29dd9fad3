// The layer messages a simulated phone sends along its drive, as the connector server hands
// them over, each decoded by the library with the dissector its subtype gives: none may be
// malformed for that dissector or draw an error from it. A phone without EDGE and one with
// it drive ten minutes each: through every procedure of the scenario, calls with and without
// frequency hopping, the periodic location update and a routing area update.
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

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace phone_drive_decode {

constexpr int kDriveMinutes = 10;
constexpr std::uint8_t kGprs = 0x01;
constexpr std::uint8_t kGprsAndEdge = 0x03;

struct DriveMessage {
    std::uint8_t subtype = 0;
    bool uplink = false;
    std::vector<std::uint8_t> bytes;
    auto operator<=>(const DriveMessage&) const = default;
};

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
std::set<DriveMessage> driveMessages(std::uint8_t technologies, int minutes)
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
    std::set<DriveMessage> messages;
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
            // The time stamp, the header byte, the message length and the message.
            ASSERT_GE(content.size(), 7u);
            const auto size = static_cast<std::ptrdiff_t>(content[5] << 8 | content[6]);
            ASSERT_LE(static_cast<std::size_t>(7 + size), content.size());
            messages.insert({h.subtype, (content[4] & 1) != 0, {content.begin() + 7, content.begin() + 7 + size}});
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

// The decoder's category of a layer-message subtype.
std::int32_t categoryOf(std::uint8_t subtype)
{
    switch (subtype) {
    case 1: return PexlRlcMac;
    case 3: return PexlLapdm;
    default: return PexlLayer3;
    }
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

// Messages the drive must hold (as the dissector names them), so that a shorter drive or a
// scenario change cannot leave them out unnoticed: those once sent cut short or padded
// wrongly, and every RLC/MAC control block; the phone's downlink acknowledgement is the
// EGPRS one with EDGE.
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
    };
    names.push_back(technologies == kGprsAndEdge ? "GSM RLC/MAC: EGPRS_PACKET_DOWNLINK_ACK_NACK (8) (Uplink)"
                                                 : "GSM RLC/MAC: PACKET_DOWNLINK_ACK_NACK (2) (Uplink)");
    return names;
}

} // namespace phone_drive_decode

TEST(PhoneDriveDecode, EveryLayerMessageOfTheDriveIsWholeForItsDissector)
{
    namespace pdd = phone_drive_decode;
    for (const std::uint8_t technologies : {pdd::kGprs, pdd::kGprsAndEdge}) {
        SCOPED_TRACE("technologies " + std::to_string(technologies));
        std::set<std::string> names;
        for (const pdd::DriveMessage& m : pdd::driveMessages(technologies, pdd::kDriveMinutes)) {
            // A smaller output buffer than the program's keeps the sanitizer's allocations cheap.
            const pexltest::Decoded d = pexltest::library().run(m.bytes, pdd::categoryOf(m.subtype), m.uplink ? 0 : 1, 1 << 16);
            ASSERT_EQ(d.result, PexlOk);
            ASSERT_FALSE(d.items.empty());
            names.insert(d.items.front().text);
            const std::vector<std::string> found = pdd::objections(d);
            EXPECT_TRUE(found.empty()) << "subtype " << int(m.subtype) << (m.uplink ? " up: " : " down: ") << pdd::hex(m.bytes)
                                       << "\n  " << d.items.front().text << "\n  " << (found.empty() ? "" : found.front());
        }
        for (const std::string& name : pdd::expectedMessages(technologies))
            EXPECT_TRUE(names.count(name)) << name;
    }
}
