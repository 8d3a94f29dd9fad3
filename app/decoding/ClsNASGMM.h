#pragma once
// The GMM layer-state report (trace type 2, subtype 6): GPRS mobility-management state,
// network operation mode, connection flag, P-TMSI and TLLI, routing area, the timers
// T3314, T3302 and T3312, and the equivalent PLMNs.
#include "ClsPlmns.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <array>
#include <cstdint>

class ClsNASGMM : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_GMM"); }
    QString TraceName() const override { return QStringLiteral("SubType26"); }
    // The mode 1 to 4 when the phone marked it valid, else "***".
    QString NMO() const;
    // "YES" or "NO".
    QString Connect() const;
    QString State() const;
    QString pTMSI() const;
    QString TLLI() const;
    const ClsPlmn& PLMN() const { return fields_.plmn; }
    QString LAC() const { return QString::number(fields_.lac); }
    QString RAC() const { return QString::number(fields_.rac); }
    // Seconds followed by " s".
    QString T3314() const;
    // Minutes (seconds / 60, fractions with the locale's decimal mark) followed by " mn".
    QString T3312() const;
    QString T3302() const;
    const ClsPlmns& EquivalentPLMN() const { return fields_.equivalentPlmn; }

    // Reads the whole report or raises the frame's error and keeps nothing of that frame.
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The LAC is not exported; the timers go out as T3312, T3302, T3314.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    bool NmoValid() const;
    int NmoNumber() const;
    QLatin1StringView ConnectText() const;
    QLatin1StringView StateText() const;

    struct Fields {
        std::uint8_t status = 0; // byte 0: NMO valid, NMO, connected, state
        std::array<std::uint8_t, 4> ptmsi{};
        std::array<std::uint8_t, 4> tlli{};
        ClsPlmn plmn;
        std::uint16_t lac = 0;
        std::uint8_t rac = 0;
        std::uint16_t t3314 = 0;
        std::uint16_t t3302 = 0;
        std::uint16_t t3312 = 0;
        ClsPlmns equivalentPlmn;
    };

    Fields fields_;
};
