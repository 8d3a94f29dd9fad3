#pragma once
// The mode-dependent part of a GSM QoS report: idle or dedicated counters.
#include <QString>

class ClsQosGSMRecord {
public:
    virtual ~ClsQosGSMRecord() = default;
    virtual QString FormatToExport() const = 0;
};
