#pragma once
// The serving cell of a packet-mode layer-1 report. Its block follows the selection block
// (content item X + 3, X at item 1); the decoder reads its first 13 bytes. C1, C31 and C32
// are bytes 5, 6 and 13 of the block, each read only when the block's length (Y, the item
// before the block) covers it; a value beyond the block reads "***".
#include "Cls2G5L1Cell.h"

class Cls2G5L1PckServing : public Cls2G5L1Cell {
public:
    QString Rxlevel() const { return Level(valid_ && rxLevValid_, rxLevCode_); }
    // Signed bytes.
    QString C1() const { return Gated(valid_ && c1Valid_ && c1Present_, c1_); }
    QString C31() const { return Gated(valid_ && c31Valid_ && c31Present_, c31_); }
    QString C32() const { return Gated(valid_ && c32Valid_ && c32Present_, c32_); }
    QString RM() const { return Level(valid_ && rmTxValid_, rmCode_); }
    QString Tx() const { return Gated(valid_ && rmTxValid_, tx_); }
    // code * 2 - 110 dBm.
    QString HcsThr() const { return Gated(valid_ && hcsValid_, hcsThr_ * 2 - 110); }
    QString PriorityClass() const { return Gated(valid_ && hcsValid_, priorityClass_); }
    QString RAColour() const { return Gated(valid_, raColour_); }
    // The PSI1 repeat period code unchanged.
    QString Ps1RepeatPeriod() const { return Gated(valid_, psi1RepeatPeriod_); }
    // The whole byte.
    QString PBCCHLocation() const { return Gated(valid_, pbcchLocation_); }
    // The codes + 1.
    QString PsiCountLr() const { return Gated(valid_, psiCountLr_ + 1); }
    QString PsiCountHr() const { return Gated(valid_, psiCountHr_ + 1); }

    void Decode(const ClsFrame& FrameToDecode);

private:
    bool c1Valid_ = false;
    bool c31Valid_ = false;
    bool c32Valid_ = false;
    bool c1Present_ = false;
    bool c31Present_ = false;
    bool c32Present_ = false;
    bool rxLevValid_ = false;
    bool rmTxValid_ = false;
    bool hcsValid_ = false;
    std::uint8_t rxLevCode_ = 0;
    std::uint8_t rmCode_ = 0;
    std::int8_t c1_ = 0;
    std::int8_t c31_ = 0;
    std::int8_t c32_ = 0;
    std::uint8_t tx_ = 0;
    std::uint8_t hcsThr_ = 0;
    std::uint8_t priorityClass_ = 0;
    std::uint8_t raColour_ = 0;
    std::uint8_t psiCountLr_ = 0;
    std::uint8_t psiCountHr_ = 0;
    std::uint8_t psi1RepeatPeriod_ = 0;
    std::uint8_t pbcchLocation_ = 0;
};
