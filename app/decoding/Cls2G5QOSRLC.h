#pragma once
// QoS report of the RLC data transfer (trace type 1, subtype 0): uplink and downlink
// counters and the downlink block error rate.
#include "MdlExport.h"
#include "ReportMemberSet.h"
#include "c2G5QOSRLCStatDL.h"
#include "c2G5QOSRLCStatUL.h"

class Cls2G5QOSRLC : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("QOS_RLC"); }
    QString TraceName() const override { return QStringLiteral("SubType10"); }
    c2G5QOSRLCStatDL& DownLink() { return downLink_; }
    c2G5QOSRLCStatUL& UpLink() { return upLink_; }
    const c2G5QOSRLCStatDL& DownLink() const { return downLink_; }
    const c2G5QOSRLCStatUL& UpLink() const { return upLink_; }
    QString DownlinkBLER() const;
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    // An absent block leaves its record empty: every member reads "***".
    c2G5QOSRLCStatUL upLink_;
    c2G5QOSRLCStatDL downLink_;
    std::uint8_t bler_ = 0;
};
