#pragma once
// One RF scan result (scanning trace, subtype 1): the scanned channels with their levels, in
// the order of the frame. It is exported into six files, one per band part, so its export
// members take the band part 0 to 5:
//   0 "GSM850" (channels 128-251), 1 "GSM900" (975-1023, then 0-124),
//   2 "DCS1" (DCS 512-700), 3 "DCS2" (DCS 701-885), 4 "PCS1" (PCS 512-700), 5 "PCS2" (PCS 701-810).
#include "Cls2G5SCNRFScannedARFCN.h"
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>
#include <vector>

class Cls2G5SCNRFResult : public TimedReport {
public:
    using const_iterator = std::vector<Cls2G5SCNRFScannedARFCN>::const_iterator;

    std::int32_t count() const { return static_cast<std::int32_t>(channels_.size()); }
    // The channel at 1-based position `index`; a position outside 1 to count is an error.
    const Cls2G5SCNRFScannedARFCN& Item(std::int32_t index) const;
    // "SubType51" followed by the band part number.
    QString TraceName(std::int32_t lExportBandId) const;
    // "SCN_RF_" followed by the part's name; "SCN_RF_" alone for a number outside 0 to 5.
    QString ExportFileName(std::int32_t lExportBandId) const;
    const_iterator begin() const { return channels_.begin(); }
    const_iterator end() const { return channels_.end(); }
    // Byte 0 the record size, bytes 1-2 the record count, then the records. A frame too short
    // for all its records, or records of fewer than three bytes, raise an error and leave the
    // result as it was: the result is dropped whole.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // "Timestamp", the placeholders, then one column per channel of the part, named by its number.
    QString TraceColumnHeader(std::int32_t lExportBandId) const;
    // The time stamp, the placeholders, then per column the RxLev of that channel among the
    // channels the part takes (the last record wins), or an empty field.
    QString FormatToExport(std::int32_t ExportBandId) const;

private:
    std::vector<Cls2G5SCNRFScannedARFCN> channels_;
};
