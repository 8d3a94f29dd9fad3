#pragma once
// QoS report of the circuit-switched GSM link (trace type 1, subtype 2): one record of
// the mode in force, idle (mode 0) or dedicated (any other mode).
#include "ClsQosGSMDedicated.h"
#include "ClsQosGSMIdle.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <memory>

class ClsQoSGSM : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("QOS_GSM"); }
    QString TraceName() const override { return QStringLiteral("SubType12"); }
    int Mode() const { return mode_; }
    QString sMode() const;
    // The record of the mode, or null before decoding; `Idle`/`Dedicated` give it typed.
    const ClsQosGSMRecord* QOS() const { return record_.get(); }
    const ClsQosGSMIdle* Idle() const { return mode_ == 0 ? static_cast<const ClsQosGSMIdle*>(record_.get()) : nullptr; }
    const ClsQosGSMDedicated* Dedicated() const
    {
        return mode_ != 0 ? static_cast<const ClsQosGSMDedicated*>(record_.get()) : nullptr;
    }
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    // "IDLE", "DEDICATED", or empty for another mode.
    QLatin1StringView ModeText() const;

    int mode_ = 0;
    std::unique_ptr<ClsQosGSMRecord> record_;
};
