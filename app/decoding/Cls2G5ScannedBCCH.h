#pragma once
// One BCCH scan result (scanning trace, subtype 2): one channel with its level and, when a
// BCCH carrier was decoded on it, its base station identity code.
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>

class Cls2G5ScannedBCCH : public ExportableReport {
public:
    // NCC "." BCC (for example 5.3) when a BCCH was found, else "***".
    QString BSIC() const;
    bool isBCCH() const { return bcchFound_; }
    std::int32_t ARFCN() const { return arfcn_; }
    // The level minus 110, in dBm.
    std::int16_t RxLev() const { return static_cast<std::int16_t>(level_ - 110); }
    // 3 when the PCS flag is set, else the band of the channel number (-1 for none).
    std::int32_t Band() const;
    // "SubType52" followed by the band number.
    QString TraceName() const override;
    // "SCN_BCCH_" followed by the band's name (none for a band other than 0 to 3).
    QString ExportFileName() const override;
    // Bytes 1 to 4 of the frame; byte 0 is not used.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // Timestamp;longitude;latitude;ARFCN;BSIC;RX lev
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;

private:
    std::int32_t arfcn_ = 0;
    std::int16_t level_ = 0;
    std::uint8_t ncc_ = 0;
    std::uint8_t bcc_ = 0;
    bool pcs_ = false;
    bool bcchFound_ = false;
};
