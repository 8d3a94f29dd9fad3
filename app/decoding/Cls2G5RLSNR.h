#pragma once
// The C/I report (trace type 7, subtype 1): the carrier-to-interference ratio the phone
// measured on up to 63 channels, each with its received level, in the order of the frame.
#include "Cls2G5RLSNRArfcn.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <cstdint>
#include <vector>

class Cls2G5RLSNR : public ExportableReport, public ExportRowSource {
public:
    using const_iterator = std::vector<Cls2G5RLSNRArfcn>::const_iterator;

    QString ExportFileName() const override;
    QString TraceName() const override;
    std::int32_t count() const { return static_cast<std::int32_t>(entries_.size()); }
    // The entry at 1-based position `index`; a position outside 1 to count is an error.
    const Cls2G5RLSNRArfcn& Item(std::int32_t index) const;
    // The entries in frame order, for range-for loops.
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    void CLear() { entries_.clear(); }
    // Replaces the entries with those of the frame; a frame too short for its entries raises
    // the frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // "Timestamp", the placeholders, then ARFCN n, RXLev n, C/I n for n = 1 to 63.
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The time stamp, the placeholders, then the three fields of each entry.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    std::vector<Cls2G5RLSNRArfcn> entries_;
};
