#pragma once
// Text forms shared by the QoS reports.
#include <QString>

#include <cstdint>

class ExportRowWriter;

namespace QosTexts {

// A throughput in bytes per second as kbit/s with one decimal, the user's decimal mark and no
// digit grouping ("25.0", "2049.0").
QString Kbits(std::uint32_t bytesPerSecond);
// A value counted in 0.5 dB steps, in its shortest form: "12" for 24, "12.5" (locale mark) for 25.
QString HalfSteps(std::uint32_t raw);
// The field Kbits(bytesPerSecond) when `valid`, else "***".
void AddKbits(bool valid, std::uint32_t bytesPerSecond, ExportRowWriter& row);
// The field HalfSteps(raw) when `valid`, else "***"; a whole number is written as a number.
void AddHalfSteps(bool valid, std::uint32_t raw, ExportRowWriter& row);
// `text` when `valid`, else "***".
inline QString IfValid(bool valid, const QString& text) { return valid ? text : QStringLiteral("***"); }
// Share of `part` in `whole` as a whole percentage (ties to even) of the growth of two counters
// since the previous report: "***" when either counter is not valid, "0" when either did not grow.
QString GrowthRatio(bool valid, std::int64_t whole, std::int64_t previousWhole, std::int64_t part,
                    std::int64_t previousPart);

} // namespace QosTexts
