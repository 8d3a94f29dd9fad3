#pragma once
// Which dissector of the dissector library decodes a message of a category (Pexl.h) and
// direction, and the bytes it expects before the message: what the decoder does, for anything
// that must hand a message to the same dissector (the benchmark that compares the export
// with the library's own command-line tool).
#include "Pexl.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pexl {

// Layer 3 on a common channel comes with its layer-2 pseudo length first: bits 8-3 the length,
// bits 2-1 binary 01, and a radio-resource message right after it. Every other layer-3 message
// starts with its protocol discriminator.
inline bool HasPseudoLength(std::span<const std::uint8_t> m)
{
    return m.size() >= 2 && (m[0] & 0x03) == 0x01 && (m[0] >> 2) + 1u <= m.size() && (m[1] & 0x0F) == 0x06;
}

// The dissector of a category and direction; empty for none (RATSCCH has no decoder).
inline std::string_view DissectorOf(std::int32_t category, bool downlink, std::span<const std::uint8_t> message)
{
    switch (category) {
    case PexlLayer3: return HasPseudoLength(message) ? "gsm_a_ccch" : "gsm_a_dtap";
    case PexlRlcMac: return downlink ? "gsm_rlcmac_dl" : "gsm_rlcmac_ul";
    case PexlLapdm: return "lapdm";
    case PexlLlc: return "llcgprs";
    case PexlGan: return "umatcp";
    default: return {};
    }
}

// The GAN dissector reads the messages of its TCP stream, each after a 16-bit length.
inline bool TakesLengthPrefix(std::int32_t category)
{
    return category == PexlGan;
}

} // namespace pexl
