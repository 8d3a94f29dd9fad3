#pragma once
// The RLC/MAC block-header report of trace type 0 subtype 4: a batch of block headers, each
// stamped with an offset of 0 to 255 TDMA frames from one base frame number. The trace
// service sets `RefTS` and `TSformat`, then calls `Decode` once; the report is read only
// after that.
#include "ClsFrame.h"
#include "RlcMacBlockHeader.h"

#include <QString>

#include <cstdint>
#include <vector>

class ClsLM2G5RLCBlockHeaders {
public:
    // The reference TDMA frame number elapsed times are measured from.
    double RefTS() const { return refTS_; }
    void setRefTS(double value) { refTS_ = value; }
    // 1: header times are elapsed-time texts; any other value: frame numbers.
    std::int32_t TSformat() const { return tsFormat_; }
    void setTSformat(std::int32_t value) { tsFormat_ = value; }

    QString TraceName() const { return QStringLiteral("SubType04"); }
    // The header at 1-based `index`; fails with an index error outside 1 to `count`.
    const RlcMacBlockHeader& Item(int index) const;
    std::vector<RlcMacBlockHeader>::const_iterator begin() const { return headers_.begin(); }
    std::vector<RlcMacBlockHeader>::const_iterator end() const { return headers_.end(); }
    int count() const { return static_cast<int>(headers_.size()); }

    // 0 when every record was decoded; 1 when the frame ends early, a record's type is above
    // 10 or the base frame number does not fit 31 bits. Headers decoded before a failure stay.
    std::int32_t Decode(const ClsFrame& frame);
    QString TraceColumnHeader() const;

private:
    QString HeaderTime(double frameNumber) const;

    double refTS_ = 0;
    std::int32_t tsFormat_ = 0;
    std::vector<RlcMacBlockHeader> headers_;
};
