#pragma once
// One of the six neighbour cells of a packet-mode layer-1 report: 20 bytes at the position
// the report's length bytes give.
#include "Cls2G5L1Cell.h"

class Cls2G5L1PckNeighbour : public Cls2G5L1Cell {
public:
    // The PSI1 repeat period code + 1.
    QString Ps1RepeatPeriod() const { return Gated(valid_ && pbcchValid_, psi1RepeatPeriod_ + 1); }
    // The two-bit code.
    QString PBCCHLocation() const { return Gated(valid_ && pbcchValid_, pbcchLocation_); }
    // "True" or "False".
    QString PBCCHIndicator() const;
    QString Rxlevel() const { return Level(valid_ && rxLevValid_, rxLevCode_); }
    QString RM() const { return Level(valid_ && rmTxGprsValid_, rmCode_); }
    // Signed bytes.
    QString C1() const { return Gated(valid_ && c1Valid_, c1_); }
    QString C31() const { return Gated(valid_ && c31Valid_, c31_); }
    QString C32() const { return Gated(valid_ && c32Valid_, c32_); }
    // FN may be negative: bytes 10-12, minus 2^24 when the sign bit (byte 9, bit 7) is set.
    QString FN() const { return Gated(valid_ && bsicValid_, fn_); }
    QString QBO() const { return Gated(valid_ && bsicValid_, qbo_); }
    QString Tx() const { return Gated(valid_ && rmTxGprsValid_, tx_); }
    // "YES" or "NO".
    QString GprsIndicator() const;
    QString RAColour() const { return Gated(valid_ && rmTxGprsValid_ && gprs_, raColour_); }
    // dB: 4 * code - 52 for codes 0-10, 2 * code - 32 for 11-22, 4 * code - 76 for 23-31.
    QString GPRSReselOffset() const;
    // 10 * (code + 1) seconds.
    QString GPRSPenaltyTime() const { return Gated(valid_ && gprsReselValid_, 10 * (gprsPenaltyTime_ + 1)); }
    // code * 10 dB.
    QString GPRSTempOffset() const { return Gated(valid_ && gprsReselValid_, gprsTempOffset_ * 10); }
    // code * 2 - 110 dBm.
    QString HcsThr() const { return Gated(valid_ && hcsValid_, hcsThr_ * 2 - 110); }
    QString PriorityClass() const { return Gated(valid_ && hcsValid_, priorityClass_); }

    // `lNeighbourNumber`: the record's position, 1 to 6.
    void Decode(const ClsFrame& FrameToDecode, int lNeighbourNumber);

private:
    bool pbcchValid_ = false;
    bool pbcchIndicator_ = false;
    bool c1Valid_ = false;
    bool c31Valid_ = false;
    bool c32Valid_ = false;
    bool rxLevValid_ = false;
    bool rmTxGprsValid_ = false;
    bool gprsReselValid_ = false;
    bool hcsValid_ = false;
    bool gprs_ = false;
    std::uint8_t psi1RepeatPeriod_ = 0;
    std::uint8_t pbcchLocation_ = 0;
    std::uint8_t rxLevCode_ = 0;
    std::uint8_t rmCode_ = 0;
    std::int8_t c1_ = 0;
    std::int8_t c31_ = 0;
    std::int8_t c32_ = 0;
    std::int32_t fn_ = 0;
    std::uint16_t qbo_ = 0;
    std::uint8_t tx_ = 0;
    std::uint8_t gprsReselOffset_ = 0;
    std::uint8_t gprsPenaltyTime_ = 0;
    std::uint8_t gprsTempOffset_ = 0;
    std::uint8_t hcsThr_ = 0;
    std::uint8_t priorityClass_ = 0;
    std::uint8_t raColour_ = 0;
};
