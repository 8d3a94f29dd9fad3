#pragma once
// Which category of libpexl.so reads a layer message of the simulated phone, and from which
// byte: the subtype gives the kind of message (0 and 2 layer 3, 1 RLC/MAC control block, 5
// RATSCCH, 6 LLC frame, 7 GAN message), and for a LAPDm-subtype frame the channel it came on
// (the header's channel code) says what its bytes are:
//  - a block of the BCCH, PCH, CCCH or AGCH (format B-bis): the layer-2 pseudo length and a
//    radio-resource message, which the layer-3 category reads; a fill frame (pseudo length 0
//    and fill octets) carries no message and goes to no dissector;
//  - a frame of the SDCCH or a FACCH: the LAPDm address, control and length octets, then the
//    layer-3 message;
//  - a frame of the SACCH: the same after the two octets of its layer-1 header (power level
//    and timing advance), which no dissector of the library reads.
#include "Pexl.h"
#include "PhoneMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pexltest {

// Channel codes of a layer-message header.
namespace channel {
enum : std::uint8_t {
    Bcch = 3,
    Pch = 4,
    Sdcch = 7,
    Sacch = 8,
    FacchFull = 9,
    FacchHalf = 10,
    Ccch = 11,
    Agch = 12,
};
} // namespace channel

enum class FrameKind {
    Message,       // subtypes 0 to 2: the message itself
    CommonBlock,   // pseudo length and a radio-resource message
    FillFrame,
    LapdmFrame,    // with its layer-1 header first on the SACCH
    Unknown,       // a LAPDm-subtype frame of a channel the phone does not send them on
};

struct DissectorRoute {
    FrameKind kind = FrameKind::Unknown;
    std::int32_t category = 0;   // 0: no dissector reads it
    std::size_t from = 0;        // the first byte the dissector reads
};

inline DissectorRoute dissectorRoute(const PhoneMessage& m)
{
    switch (m.subtype) {
    case 0:
    case 2: return {FrameKind::Message, PexlLayer3};
    case 1: return {FrameKind::Message, PexlRlcMac};
    case 3: break;
    case 5: return {FrameKind::Message, PexlRatscch};
    case 6: return {FrameKind::Message, PexlLlc};
    case 7: return {FrameKind::Message, PexlGan};
    default: return {};
    }
    switch (m.channel) {
    case channel::Bcch:
    case channel::Pch:
    case channel::Ccch:
    case channel::Agch:
        if (!m.bytes.empty() && m.bytes[0] >> 2 == 0)
            return {FrameKind::FillFrame};
        return {FrameKind::CommonBlock, PexlLayer3};
    case channel::Sdcch:
    case channel::FacchFull:
    case channel::FacchHalf: return {FrameKind::LapdmFrame, PexlLapdm};
    case channel::Sacch: return {FrameKind::LapdmFrame, PexlLapdm, 2};
    default: return {};
    }
}

// The bytes of `m` the route's dissector reads.
inline std::span<const std::uint8_t> routedBytes(const PhoneMessage& m, const DissectorRoute& route)
{
    return std::span<const std::uint8_t>(m.bytes).subspan(std::min(route.from, m.bytes.size()));
}

// A message as its dissector reads it.
struct RoutedMessage {
    std::vector<std::uint8_t> bytes;
    std::int32_t category = 0;
    std::int32_t direction = 0;   // 1 downlink, 0 uplink
};

// The layer messages of `emitted` that a dissector reads, routed (fill frames left out).
inline std::vector<RoutedMessage> routed(const std::vector<PhoneMessage>& emitted)
{
    std::vector<RoutedMessage> messages;
    for (const PhoneMessage& m : emitted) {
        const DissectorRoute route = dissectorRoute(m);
        if (route.category == 0)
            continue;
        const std::span<const std::uint8_t> bytes = routedBytes(m, route);
        messages.push_back({{bytes.begin(), bytes.end()}, route.category, m.uplink ? 0 : 1});
    }
    return messages;
}

// The decode benchmark's mix: the phone's layer messages as it emits them over 4,000
// scenario steps, repeats included.
inline std::vector<RoutedMessage> phoneMix()
{
    return routed(phoneLayerMessages(4000, 7, false));
}

} // namespace pexltest
