#pragma once
// The SM layer-state report (trace type 2, subtype 7): the phone's PDP contexts, in frame
// order, each walked by the length byte in front of its record.
#include "ClsPdpContext.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <vector>

class ClsNASSM : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_SM"); }
    QString TraceName() const override { return QStringLiteral("SubType27"); }
    int count() const { return static_cast<int>(contexts_.size()); }
    // The contexts in frame order (context i of the export is entry i - 1).
    const std::vector<ClsPdpContext>& PDPContext() const { return contexts_; }

    // Reads every context or raises the frame's error and keeps nothing of that frame: a
    // record whose length byte points past the end of the frame is refused as well.
    void Decode(const ClsFrame& SMFrame, const MobileInfo* mobileInfo = nullptr) override;
    // The columns of the contexts this report holds, prefixed "[PDP1]", "[PDP2]" ...
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // 57 fields per context.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    std::vector<ClsPdpContext> contexts_;
};
