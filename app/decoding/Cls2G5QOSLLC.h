#pragma once
// QoS report of the LLC data transfer (trace type 1, subtype 1): one statistics record per
// direction, both decoded from every frame.
#include "Cls2G5QOSStat.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

class Cls2G5QOSLLC : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("QOS_LLC"); }
    QString TraceName() const override { return QStringLiteral("SubType11"); }
    const Cls2G5QOSStat& DownLink() const { return downLink_; }
    const Cls2G5QOSStat& UpLink() const { return upLink_; }
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    Cls2G5QOSStat upLink_;
    Cls2G5QOSStat downLink_;
};
