#pragma once
// The mode-dependent part of a GSM QoS report: idle or dedicated counters.
class ExportRowWriter;

class ClsQosGSMRecord {
public:
    virtual ~ClsQosGSMRecord() = default;
    // Writes ";" and each of the record's fields of the report's row.
    virtual void AddExportFields(ExportRowWriter& row) const = 0;
};
