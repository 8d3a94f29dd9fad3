#pragma once
// The RR record of dedicated mode on one channel: the dedicated channel and its TCH ARFCN.
#include "Cls2G5RRDedicated.h"

class Cls2G5RRWhithoutHopping : public Cls2G5RRDedicated {
public:
    QString TCH() const;

    void Decode(const ClsFrame& frame, bool valid) override;

private:
    // No hopping: "***" for the hopping type, MAIO and HSN, then the TCH.
    void AddHoppingType(ExportRowWriter& row) const override { row.Stars(1); }
    void AddHoppingFields(ExportRowWriter& row) const override;

    std::int32_t tch_ = 0;
};
