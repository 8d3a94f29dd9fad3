#pragma once
// WiFi text conversions shared by the radio-link report and the scan result.
#include <QString>

#include <cstdint>
#include <span>

class ExportRowWriter;

namespace MdlSvcWiFi {

// Bytes as the decoders collect them: each as a blank and two upper-case hexadecimal digits
// (" 00 1A 2B").
QString HexBytesText(std::span<const std::uint8_t> bytes);
// A hexadecimal text with its outer blanks trimmed, the others replaced by ":", in brackets:
// " 00 1A 2B 3C 4D 5E" gives "[00:1A:2B:3C:4D:5E]", an empty text "[]".
QString BSSIDText(const QString& hexText);
// ";" and the bytes as BSSIDText(HexBytesText(bytes)) gives them ("[00:1A:2B]"), written in
// place.
void AddBSSIDField(std::span<const std::uint8_t> bytes, ExportRowWriter& row);
// The maximum transmit rate in Mbit/s of a rate code: 0 "unknown", 1 "1" ... 15 "54"; empty
// outside 0-15.
QString RateText(std::int32_t code);
QLatin1StringView RateName(std::int32_t code);
// The security policy of a security code: 0 "none" ... 6 "WPA2 EAP"; empty for any other code.
QString SecurityText(std::int32_t code);
QLatin1StringView SecurityName(std::int32_t code);

} // namespace MdlSvcWiFi
