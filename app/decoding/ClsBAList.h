#pragma once
// The BA list report (trace type 7, subtype 2): the BCCH allocation the phone monitors, up to
// 255 channels in the order of the frame, each with its measured level when it has one.
#include "ClsBAlistRF.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <cstdint>
#include <vector>

class ClsBAList : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override;
    QString TraceName() const override;
    // The entry at 1-based position `index`; a position outside 1 to count is an error.
    const ClsBAlistRF& Rf(std::int32_t index) const;
    std::int32_t count() const { return static_cast<std::int32_t>(entries_.size()); }
    // Replaces the entries with those of the frame; a frame too short for its entries raises
    // the frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // "TimeStamp", the placeholders, then ARFCN #n, RxLev #n for n = 1 to 32.
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The time stamp, the placeholders, then the two fields of every entry (more or fewer
    // than the header's 32 groups when the list is longer or shorter).
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    std::vector<ClsBAlistRF> entries_;
};
