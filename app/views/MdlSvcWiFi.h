#pragma once
// WiFi text conversions shared by the radio-link report and the scan result.
#include <QString>

#include <cstdint>
#include <span>

class ExportRowWriter;

namespace MdlSvcWiFi {

// The bytes as upper-case hexadecimal pairs joined by ":", in brackets: "[00:1A:2B:3C:4D:5E]",
// no bytes "[]".
QString BSSIDText(std::span<const std::uint8_t> bytes);
// ";" and BSSIDText of the bytes, written in place.
void AddBSSIDField(std::span<const std::uint8_t> bytes, ExportRowWriter& row);
// The maximum transmit rate in Mbit/s of a rate code: 0 "unknown", 1 "1" ... 15 "54"; empty
// outside 0-15.
QString RateText(std::int32_t code);
QLatin1StringView RateName(std::int32_t code);
// The security policy of a security code: 0 "none" ... 6 "WPA2 EAP"; empty for any other code.
QString SecurityText(std::int32_t code);
QLatin1StringView SecurityName(std::int32_t code);

} // namespace MdlSvcWiFi
