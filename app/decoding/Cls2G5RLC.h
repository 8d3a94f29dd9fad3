#pragma once
// The RLC layer-state report (trace type 2, subtype 2): the phone's RLC state for each
// direction of a packet transfer. The frame carries the downlink first; the export puts the
// uplink first.
#include "ClsRLCinfo.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

class Cls2G5RLC : public ExportableReport, public ExportRowSource {
public:
    QString TraceName() const override { return QStringLiteral("SubType22"); }
    QString ExportFileName() const override { return QStringLiteral("LS_RLC"); }
    const ClsRLCinfo& DownLink() const { return downLink_; }
    const ClsRLCinfo& UpLink() const { return upLink_; }

    // Content byte 0 is the length D of the downlink block (which starts at 1), byte 1 + D
    // the length of the uplink block (not used), which starts at 2 + D. Both directions are
    // read before the report changes: a frame that ends inside either block raises the
    // frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    // UL_ columns, then DL_ columns.
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    ClsRLCinfo downLink_;
    ClsRLCinfo upLink_;
};
