#pragma once
// The downlink RLC counters: the uplink's, plus the blocks in error and the block error
// ratio `BER` against the previous report.
#include "c2G5QOSRLCStatUL.h"

class c2G5QOSRLCStatDL : public c2G5QOSRLCStatUL {
public:
    std::uint32_t PrevTotalTransmitted = 0;
    std::uint32_t PrevError = 0;

    QString BER() const;
    QString BlocksInError() const;
    void Decode(const ClsFrame& frame, int offset, const MobileInfo* mobileInfo) override;
    QString TraceColumnHeader() const override;
    // The uplink's fields, then BlocksInError.
    void AddExportFields(ExportRowWriter& row) const override;

    std::uint32_t blocksInErrorValue() const { return blocksInError_; }

private:
    std::uint32_t blocksInError_ = 0;
};
