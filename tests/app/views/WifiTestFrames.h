#pragma once
// Content items of the WiFi radio-link report and scan result, built field by field.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace wifi_test {

using Bytes = std::vector<std::uint8_t>;

// A length byte followed by the bytes.
inline Bytes Counted(const Bytes& bytes)
{
    Bytes out(1 + bytes.size(), static_cast<std::uint8_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

inline Bytes Counted(const std::string& text)
{
    return Counted(Bytes(text.begin(), text.end()));
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline const Bytes kBssid = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
inline const Bytes kPhoneMac = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

// Radio-link report: state, validity, channel, rate, security, BSSID, SSID, RSSI, noise, MAC.
inline Bytes RadioLink(std::uint8_t state, std::uint8_t channel, std::uint8_t rate, std::uint8_t security,
                       const Bytes& ssid, std::uint8_t rssi, std::uint8_t noise, const Bytes& bssid = kBssid,
                       const Bytes& mac = kPhoneMac)
{
    return Concat({{state, 0x01, channel, rate, security}, Counted(bssid), Counted(ssid), {rssi, noise}, Counted(mac)});
}

// Scan result: validity, channel, rate, security, BSSID, SSID, signal quality.
inline Bytes ScanResult(std::uint8_t channel, std::uint8_t rate, std::uint8_t security, const Bytes& ssid,
                        std::uint8_t quality, const Bytes& bssid = kBssid)
{
    return Concat({{0x01, channel, rate, security}, Counted(bssid), Counted(ssid), {quality}});
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace wifi_test
