#pragma once
// One scanned channel of an RF scan result: channel number, PCS flag and received level.
#include "ClsFrame.h"

#include <cstdint>
#include <span>

class Cls2G5SCNRFScannedARFCN {
public:
    std::int32_t ARFCN() const { return arfcn_; }
    // The level minus 110, in dBm.
    std::int16_t RxLev() const { return static_cast<std::int16_t>(level_ - 110); }
    // 3 (PCS 1900) when the PCS flag is set, else the band of the channel number.
    std::int32_t Band() const { return BandOf(arfcn_, pcs_); }
    // Reads the three used bytes of the record starting at content offset `lStartOffset`.
    void Decode(const ClsFrame& frame, std::int32_t lStartOffset);

    // The band of a scanned channel: the PCS flag marks channels 512 to 810 as PCS 1900,
    // which share their numbers with DCS 1800 (FctStd::BandOfARFCN numbering otherwise).
    static std::int32_t BandOf(std::int32_t arfcn, bool pcsFlag);

private:
    friend class Cls2G5SCNRFResult;
    static constexpr std::int32_t kSize = 3;
    // The record's used bytes, already checked against the frame.
    void Read(std::span<const std::uint8_t> record);

    std::int32_t arfcn_ = 0;
    std::int16_t level_ = 0;
    bool pcs_ = false;
};
