#pragma once
// Idle-mode GSM QoS: the downlink signalling failure counter and its maximum.
#include "ClsQosGSMRecord.h"

#include <QString>

#include <cstdint>

class ClsFrame;

class ClsQosGSMIdle : public ClsQosGSMRecord {
public:
    QString DSCCounter() const { return QString::number(dsc_); }
    QString MaxDSCCounter() const { return QString::number(maxDsc_); }
    void Decode(const ClsFrame& frame);
    // DSCCounter, MaxDSCCounter.
    void AddExportFields(ExportRowWriter& row) const override;

private:
    // The counters travel as 16-bit numbers and are kept whole.
    std::uint16_t maxDsc_ = 0;
    std::uint16_t dsc_ = 0;
};
