#pragma once
// Dedicated-mode GSM QoS: DTX, frame erasure rates, radio link timeout counter, handovers.
// The full-set FER exists only for phones later than protocol version 4.06.00.
#include "ClsQosGSMRecord.h"

#include <QString>

#include <cstdint>

class ClsFrame;
class MobileInfo;

class ClsQosGSMDedicated : public ClsQosGSMRecord {
public:
    QString DTX() const { return DtxText(); }
    QString FERFull() const;
    QString FER() const { return Percent(fer_); }
    QString MaxRLTCounter() const { return QString::number(maxRlt_); }
    QString RLTCounter() const { return QString::number(rlt_); }
    QString AttemptedHO() const { return QString::number(attemptedHo_); }
    QString SuccessfulHO() const { return QString::number(successfulHo_); }
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo);
    // Two "***" (the idle counters), RLTCounter, MaxRLTCounter, AttemptedHO, SuccessfulHO,
    // FER, DTX, FERFull.
    void AddExportFields(ExportRowWriter& row) const override;

private:
    QLatin1StringView DtxText() const;
    // `value` followed by " %".
    static QString Percent(std::uint8_t value);
    static void AddPercent(std::uint8_t value, ExportRowWriter& row);

    bool dtx_ = false;
    std::uint8_t fer_ = 0;
    std::uint8_t maxRlt_ = 0;
    std::uint8_t rlt_ = 0;
    std::uint16_t attemptedHo_ = 0;
    std::uint16_t successfulHo_ = 0;
    bool ferFullValid_ = false;
    std::uint8_t ferFull_ = 0;
};
