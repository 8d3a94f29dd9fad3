#pragma once
// One PLMN identity (mobile country and network codes) as the phone reports it: three
// octets of BCD digits, two per octet, low nibble first, as in a location area identity.
// The octets are kept as read; the texts are built when asked.
#include <QString>

#include <array>
#include <cstdint>
#include <span>

class ClsFrame;
class ExportRowWriter;

class ClsPlmn {
public:
    // Three upper-case hexadecimal digits as decoded (a filler F stays visible); "***" until decoded.
    QString MCC() const;
    // The network code for display: a trailing F (two-digit code) is dropped; "***" until decoded.
    QString MNC() const;
    // Reads the three octets at lOffset and leaves lOffset on the last of them (advanced by
    // 2): callers step once more before their next field. A frame that ends before the third
    // octet raises the frame's index error and leaves both the PLMN and lOffset unchanged.
    void Decode(const ClsFrame& FrameToDecode, int& lOffset);
    // MCC ";" MNC.
    QString FormatToExport() const;
    // Writes ";" MCC ";" MNC.
    void AddExportFields(ExportRowWriter& row) const;

private:
    // A code's digits, for its text and its export field.
    struct Digits {
        char digit[3];
        int count;
    };
    Digits MccDigits() const;
    Digits MncDigits() const;

    std::array<std::uint8_t, 3> octets_{};
    bool decoded_ = false;
};
