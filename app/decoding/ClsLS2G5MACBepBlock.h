#pragma once
// One bit-error-probability block of the MAC report's EDGE part: the raw CV_BEP and MEAN_BEP
// values of GMSK and 8PSK, shown as the CV_BEP level (0 to 7) and MEAN_BEP level (0 to 31).
#include "ClsFrame.h"

#include <QString>

#include <array>
#include <cstdint>

class ExportRowWriter;

class ClsLS2G5MACBepBlock {
public:
    bool Valid() const { return valid_; }
    void setValid(bool valid) { valid_ = valid; }
    // Bytes a block takes in the frame.
    static constexpr std::int32_t Length() { return 8; }

    QString CV_BEP_GMSK() const;
    QString CV_BEP_8PSK() const;
    QString MEAN_BEP_GMSK() const;
    QString MEAN_BEP_8PSK() const;

    // Reads the four big-endian 16-bit raw values from content byte `offset` on; leaves
    // `Valid` alone. A frame too short raises its index error and changes nothing.
    void Decode(const ClsFrame& frame, std::int32_t offset);
    // "CV_BEP_GMSK ", "CV_BEP_8PSK ", "MEAN_BEP_GMSK ", "MEAN_BEP_8PSK ", each followed by `suffix`.
    static QString TraceColumnHeader(const QString& suffix);
    // The four levels joined by ";".
    QString FormatToExport() const;
    // Each of the four levels as a field of an export row, "***" while the block is not valid.
    void AddExportFields(ExportRowWriter& row) const;

private:
    // The level of each field in column order.
    std::array<std::int32_t, 4> Levels() const;
    static std::int32_t CvBepLevel(std::int32_t raw);
    static std::int32_t MeanBepLevelGMSK(std::int32_t raw);
    static std::int32_t MeanBepLevel8PSK(std::int32_t raw);

    bool valid_ = false;
    std::int32_t cvBepGmsk_ = 0;
    std::int32_t cvBep8psk_ = 0;
    std::int32_t meanBepGmsk_ = 0;
    std::int32_t meanBep8psk_ = 0;
};
