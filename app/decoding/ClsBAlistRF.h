#pragma once
// One channel of the BA list: its channel number and, when the phone measured it, its level.
#include "ClsFrame.h"

#include <QString>

#include <cstdint>
#include <span>

class ExportRowWriter;

class ClsBAlistRF {
public:
    std::int32_t ARFCN() const { return arfcn_; }
    // The level minus 110 (dBm) as decimal text when the level is valid, else "***".
    QString RxLev() const;
    // Reads the three bytes of the entry starting at content offset `lOffset`.
    void Decode(const ClsFrame& frame, std::int32_t lOffset);
    // Writes ";" ARFCN ";" RxLev.
    void AddExportFields(ExportRowWriter& row) const;

private:
    friend class ClsBAList;
    static constexpr std::int32_t kSize = 3;
    // The entry's bytes, already checked against the frame.
    void Read(std::span<const std::uint8_t> entry);

    std::int32_t arfcn_ = 0;
    std::int32_t level_ = 0;
    bool levelValid_ = false;
};
