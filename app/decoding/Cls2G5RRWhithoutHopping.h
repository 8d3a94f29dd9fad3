#pragma once
// The RR record of dedicated mode on one channel: the dedicated channel and its TCH ARFCN.
#include "Cls2G5RRDedicated.h"

class Cls2G5RRWhithoutHopping : public Cls2G5RRDedicated {
public:
    QString TCH() const;

    void Decode(const ClsFrame& frame, bool valid) override;
    // 21 fields in the columns of the report's header; the idle-only columns read "***".
    QString FormatToExport() const override;

private:
    std::int32_t tch_ = 0;
};
