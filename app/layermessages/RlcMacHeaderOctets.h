#pragma once
// What every RLC/MAC block-header class has: its time text, its header octets (a fixed
// number per header type, 0 until `Decode` reads them), the constant block type, direction
// and colour of its type, and the start of its export row. Each class writes its row into
// a row writer (WriteExportRow); its FormatToExport is that row as a text. Each class
// derives from the instance of its own header type, so no two header kinds share a base
// class.
#include "ClsFrame.h"
#include "FctStdText.h"
#include "MdlExport.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

// The constants of header types 0 to 10. Colours are 0x00BBGGRR values: data headers are
// drawn in black, control headers and access bursts in blue.
struct RlcMacHeaderKind {
    int octets;
    const char* blocType;
    const char* direction;
    std::uint32_t color;
};

inline constexpr std::uint32_t kRlcMacBlack = 0x000000;
inline constexpr std::uint32_t kRlcMacBlue = 0xFF0000;

inline constexpr RlcMacHeaderKind kRlcMacHeaderKinds[] = {
    {3, "DL data", "Down", kRlcMacBlack},
    {3, "UL data", "Up", kRlcMacBlack},
    {4, "DL control", "Down", kRlcMacBlue},
    {2, "UL control", "Up", kRlcMacBlue},
    {1, "Access BURST", "Up", kRlcMacBlue},
    {5, "DL MCS7, MCS8, MCS9", "Down", kRlcMacBlack},
    {4, "DL MCS5, MCS6", "Down", kRlcMacBlack},
    {4, "DL MCS1, MCS2, MCS3, MCS4", "Down", kRlcMacBlack},
    {5, "UL MCS7, MCS8, MCS9", "Up", kRlcMacBlack},
    {4, "UL MCS5, MCS6", "Up", kRlcMacBlack},
    {4, "UL MCS1, MCS2, MCS3, MCS4", "Up", kRlcMacBlack},
};

namespace RlcMacHeaderRow {

// Reads `octets.size()` octets from frame item `start` on; 0 when all were read, 1 when the
// frame ended first (the octets read until then stay stored).
std::int32_t DecodeOctets(const ClsFrame& frame, int start, std::span<std::uint8_t> octets);

} // namespace RlcMacHeaderRow

template <int HeaderType>
class RlcMacHeaderOctets {
public:
    static constexpr int kHeaderType = HeaderType;
    static constexpr RlcMacHeaderKind kKind = kRlcMacHeaderKinds[HeaderType];

    const QString& TimeStamp() const { return timeStamp_; }
    void setTimeStamp(const QString& text) { timeStamp_ = text; }
    QString Content() const { return FctStd::HexOctets(octets_); }
    std::uint32_t Color() const { return kKind.color; }
    QString Direction() const { return QString::fromLatin1(kKind.direction); }
    QString BlocType() const { return QString::fromLatin1(kKind.blocType); }
    std::int32_t Decode(const ClsFrame& frame, int start) { return RlcMacHeaderRow::DecodeOctets(frame, start, octets_); }

protected:
    // Header octet n, numbered from 1 in record order.
    int o(int n) const { return octets_[static_cast<std::size_t>(n - 1)]; }
    static QString Num(int value) { return QString::number(value); }
    // Starts the export row: time stamp, position fields, block type and content.
    void StartRow(ExportRowWriter& row) const
    {
        row.Start(timeStamp_);
        row.Field(QLatin1StringView(kKind.blocType));
        row.HexField(octets_);
    }
    // The row that `header.WriteExportRow` writes, as a text with the position placeholders.
    template <class Header> static QString RowText(const Header& header)
    {
        return MdlExport::RowText([&](ExportRowWriter& row) { header.WriteExportRow(row); });
    }

private:
    QString timeStamp_;
    std::array<std::uint8_t, static_cast<std::size_t>(kKind.octets)> octets_{};
};
