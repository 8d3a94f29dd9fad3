#pragma once
// What the report emitters share: a writer of big-endian fields, the value layouts several
// reports carry (channel numbers, the network's PLMN, received-level codes) and the
// protocol-version test that decides which optional fields a phone's frames hold.
#include "phone/PhoneContext.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace vorn::report {

class Writer {
public:
    Writer& u8(unsigned value)
    {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Writer& u16(unsigned value) { return u8(value >> 8).u8(value); }
    Writer& u24(unsigned value) { return u8(value >> 16).u16(value); }
    Writer& u32(std::uint32_t value) { return u16(value >> 16).u16(value); }
    Writer& bytes(std::span<const std::uint8_t> values)
    {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    Writer& bytes(std::initializer_list<std::uint8_t> values) { return bytes(std::span<const std::uint8_t>(values.begin(), values.size())); }
    Writer& text(std::string_view value)
    {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    // A channel number in two bytes: bits 9-8 in the low bits of the first, with `high`
    // (other fields of that byte, already shifted) ORed in.
    Writer& arfcn(unsigned value, unsigned high = 0) { return u8(high | ((value >> 8) & 0x03)).u8(value); }
    // A length byte, then what `fill` writes.
    template <typename F> Writer& block(F&& fill)
    {
        const std::size_t at = bytes_.size();
        u8(0);
        fill(*this);
        bytes_[at] = static_cast<std::uint8_t>(bytes_.size() - at - 1);
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// The network's PLMN (MCC 001, MNC 01) as three BCD octets, low nibble first; and its two
// equivalent PLMNs (001 02, 001 03).
inline constexpr std::uint8_t PlmnOctets[] = {0x00, 0xF1, 0x10};
inline constexpr std::uint8_t EquivalentPlmnOctets[2][3] = {{0x00, 0xF1, 0x20}, {0x00, 0xF1, 0x30}};

// The band bit of a channel in the band bit sets of the layer-state reports (bit 0 GSM 850,
// 1 GSM 900, 2 DCS 1800, 3 PCS 1900); the scenario's channels are all GSM 900 or GSM 850.
inline unsigned bandBit(unsigned arfcn)
{
    return arfcn >= 128 && arfcn <= 251 ? 0x01 : 0x02;
}

// A level in dBm as a received-level code (dBm + 110) within `low` to `high`.
inline unsigned levelCode(double dbm, long low = 0, long high = 63)
{
    return static_cast<unsigned>(std::clamp(std::lround(dbm + 110), low, high));
}

// A value as a signed byte, clamped to -128 to 127.
inline unsigned signedByte(long value)
{
    return static_cast<unsigned>(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(value, -128L, 127L))));
}

// True when the dotted protocol version `phone` is strictly later than `reference`:
// components compare as numbers from the left, and equal versions are not later.
inline bool laterVersion(const QString& phone, const QString& reference)
{
    const QStringList a = phone.split(QLatin1Char('.'));
    const QStringList b = reference.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const int x = a[i].toInt(), y = b[i].toInt();
        if (x != y)
            return x > y;
    }
    return false;
}

inline bool laterVersion(const PhoneContext& phone, const char* reference)
{
    return laterVersion(phone.config().protocolVersion, QString::fromLatin1(reference));
}

// Declared technologies of the capabilities byte.
inline constexpr std::uint8_t TechnologyEdge = 0x02;
inline constexpr std::uint8_t TechnologyGan = 0x04;
inline constexpr std::uint8_t TechnologyWifi = 0x10;

inline bool hasTechnology(const PhoneContext& phone, std::uint8_t technology)
{
    return (phone.config().technologies & technology) != 0;
}

// The RLC/MAC coding-scheme code of the RLC report for the session's scheme: MCS-n is
// code 3 + n on an EDGE phone, CS-n code n - 1 on a GPRS phone.
inline unsigned codingSchemeCode(const PhoneContext& phone, unsigned mcs)
{
    return hasTechnology(phone, TechnologyEdge) ? 3 + mcs : std::min(4u, (mcs + 1) / 2) - 1;
}

// Radio-block payload octets of MCS-1 to MCS-9 (EDGE) or CS-1 to CS-4 (GPRS).
inline unsigned blockPayload(const PhoneContext& phone, unsigned mcs)
{
    static constexpr unsigned kCs[] = {20, 30, 36, 50};
    return hasTechnology(phone, TechnologyEdge) ? static_cast<unsigned>(McsPayloadOctets[std::clamp(mcs, 1u, 9u) - 1])
                                                : kCs[std::min(4u, (mcs + 1) / 2) - 1];
}

} // namespace vorn::report
