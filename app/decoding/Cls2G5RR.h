#pragma once
// The RR layer-state report (trace type 2, subtype 3): the phone's RR mode and the record of
// that mode (idle, dedicated on one channel, packet, dedicated with hopping).
#include "Cls2G5RRRecord.h"
#include "ReportMemberSet.h"

#include <memory>

class Cls2G5RR : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_RR"); }
    QString TraceName() const override { return QStringLiteral("SubType23"); }
    // Bits 3-0 of content byte 0.
    std::int32_t Mode() const { return mode_; }
    // "IDLE", "DEDICATED without hopping", "PCKT mode", "DEDICATED with hopping"; "***" for 4-15.
    QString sMode() const;
    // The record of the mode: a Cls2G5RRIdle, Cls2G5RRWhithoutHopping, Cls2G5RRPacket or
    // Cls2G5RRWithHopping for modes 0 to 3; null before a successful Decode.
    const Cls2G5RRRecord* TraceContent() const { return traceContent_.get(); }

    // Modes 4 to 15 have no record: Decode raises an AppError for them, as it does for a frame
    // too short for its mode's record; the report is then left as it was and is not raised.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // Time stamp, placeholders, sMode, then the record's fields (none for packet mode, whose
    // row ends with one empty field).
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    std::int32_t mode_ = 0;
    std::unique_ptr<Cls2G5RRRecord> traceContent_;
};
