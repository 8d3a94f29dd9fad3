#pragma once
// One channel of a C/I report: its channel number, received level and C/I code. The
// numbers are kept as read; the texts are built only when asked for.
#include "ClsFrame.h"

#include <QString>

#include <cstdint>
#include <span>

class ExportRowWriter;

class Cls2G5RLSNRArfcn {
public:
    // The channel number as decimal text.
    QString ARFCN() const;
    // The received level minus 110 (dBm) as decimal text.
    QString RxLev() const;
    // The C/I in dB from the fixed table of 256 texts (always with a decimal comma).
    QString SNR() const;
    // Reads the four bytes of the entry starting at content offset `lOffset`.
    void Decode(const ClsFrame& frame, std::int32_t lOffset);
    // ARFCN;RxLev;SNR
    QString FormatToExport() const;
    // The three fields as fields of an export row.
    void AddExportFields(ExportRowWriter& row) const;

private:
    friend class Cls2G5RLSNR;
    static constexpr std::int32_t kSize = 4;
    // The entry's bytes, already checked against the frame.
    void Read(std::span<const std::uint8_t> entry);

    std::int32_t arfcn_ = 0;
    std::int16_t level_ = 0;
    std::uint8_t ciCode_ = 0;
};
