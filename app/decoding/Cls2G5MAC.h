#pragma once
// The MAC layer-state report (trace type 2, subtype 1): the phone's GPRS/EDGE MAC status,
// with the PDTCH channel description and the EDGE part as sub-records.
//
// Three validity bits of content byte 0 gate the fields: A the PC measurement channel, NCO,
// access burst type, control acknowledgement type and priority access threshold; B SIGN_VAR
// and RxQual; C the output power. A gated field reads "***" while its bit is clear.
#include "Cls2g5PDTCH.h"
#include "ClsLS2G5MACedge.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <array>

class Cls2G5MAC : public ExportableReport, public ExportRowSource {
public:
    QString TraceName() const override { return QStringLiteral("SubType21"); }
    QString ExportFileName() const override { return QStringLiteral("LS_MAC"); }
    // No decoded field fills the multislot classes: both read 0.
    std::uint8_t GPRSmultislotClass() const { return 0; }
    std::uint8_t EDGEmultislotClass() const { return 0; }
    // "Dynamic", "Single multi", "Fixed", "No alloc." for codes 1 to 4, other codes in decimal.
    QString AllocationType() const;
    // The output power in dBm of the PCL in the band of the first PDTCH channel; "***" without
    // bit C, without a channel, outside the four bands or where the band's table has no entry.
    QString OutputPower() const;
    QString PCMeasChannel() const;
    // The C value code minus 110 in decimal (-110 to -47), whatever the validity bits.
    QString C_VALUE() const;
    QString NCO() const;
    QString SIGN_VAR() const;
    std::uint8_t SPLIT_PG_CYCLE() const { return f_.splitPgCycle; }
    QString RxQUAL() const;
    QString AccessBurstType() const;
    QString CtrlAckType() const;
    QString priorityAccessThreshold() const;
    // The interference level (0 to 15) of timeslot 0 to 7; any other timeslot raises an
    // out-of-range AppError.
    std::uint8_t I_LEVEL(std::int32_t timeslot) const;
    const Cls2g5PDTCH& PDTCH() const { return pdtch_; }
    const ClsLS2G5MACedge& EDGEFeature() const { return edge_; }

    // Reads the whole frame first and changes the report only when every read succeeded: a
    // frame too short raises the frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    struct Fields {
        bool validA = false;
        bool validB = false;
        bool validC = false;
        std::uint8_t allocationType = 0;
        std::uint8_t pcl = 0;
        bool pcMeasPdtch = false;
        std::uint8_t cValue = 0;
        std::uint8_t nco = 0;
        std::uint8_t signVar = 0;
        std::uint8_t splitPgCycle = 0;
        std::uint8_t rxQual = 0;
        bool accessBurst11 = false;
        bool ctrlAckRlcMac = false;
        std::uint8_t priorityAccessThreshold = 0;
        std::array<std::uint8_t, 8> iLevel{};
    };

    // The allocation type's name, or nullptr for a code outside 1 to 4.
    const char* AllocationTypeName() const;
    // OutputPower in dBm, or -1 where it reads "***".
    std::int32_t OutputPowerDbm() const;

    Fields f_;
    Cls2g5PDTCH pdtch_;
    ClsLS2G5MACedge edge_;
};
