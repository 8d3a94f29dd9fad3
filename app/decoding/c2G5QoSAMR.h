#pragma once
// QoS report of the AMR codec (trace type 1, subtype 3): per-frame descriptors and, when the
// configuration was set up or changed, the new configuration.
#include "MdlExport.h"
#include "ReportMemberSet.h"
#include "cAMRConfiguration.h"
#include "cAMRFrameDescriptor.h"

#include <memory>
#include <vector>

class c2G5QoSAMR : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("QOS_AMR"); }
    QString TraceName() const override { return QStringLiteral("SubType13"); }
    int count() const { return static_cast<int>(descriptors_.size()); }
    // The configuration, or null when the frame carried none. Shared, because the trace
    // service keeps the last one beyond the report's life.
    std::shared_ptr<const cAMRConfiguration> Config() const { return config_; }
    // The descriptor at 1-based `index`; another index raises the index error.
    const cAMRFrameDescriptor& Item(int index) const;
    const std::vector<cAMRFrameDescriptor>& descriptors() const { return descriptors_; }
    void CLear() { descriptors_.clear(); }
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // One line per descriptor, CR LF between lines; only the first carries the configuration.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    std::vector<cAMRFrameDescriptor> descriptors_;
    std::shared_ptr<const cAMRConfiguration> config_;
};
