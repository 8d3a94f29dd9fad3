#pragma once
// The members an idle-mode serving cell and an idle-mode neighbour cell share: levels, C1
// to C32, the selection and reselection parameters, cell identity, LAC and PLMN, with one set
// of gates. The two records lay the fields out differently and decode them themselves. A
// neighbour carries its own validity bits for the cell identity and the LAC (the LAC one
// also gates the PLMN); the serving cell has none, so it sets both, which leaves the serving
// gates at the cell-valid bit alone. Only the serving cell reports EDGE, so only it can read
// "E-GPRS".
#include "Cls2G5L1Cell.h"
#include "ClsPlmn.h"

class Cls2G5L1IdleCell : public Cls2G5L1Cell {
public:
    // MCC, a blank, MNC: once decoded, while the cell (and the LAC) is valid.
    QString PLMN() const;
    QString CellID() const { return Text(CellIdNumber()); }
    QString BSIC() const { return BsicText(); }
    QString Rxlevel() const { return Text(RxlevelNumber()); }
    // C1 and C2 are signed bytes, C31 and C32 unsigned ones.
    QString C1() const { return Text(C1Number()); }
    QString C2() const { return Text(C2Number()); }
    QString RM() const { return Text(RmNumber()); }
    QString Tx() const { return Text(TxNumber()); }
    // "NO" without GPRS, "E-GPRS" with GPRS and EDGE, "YES" otherwise.
    QString GprsIndicator() const;
    QString RAColor() const { return Gated(valid_ && selectionValid_ && gprs_, raColour_); }
    QString CellReselHyst() const { return Text(ReselHystNumber()); }
    QString CellReselOffset() const { return Text(ReselOffsetNumber()); }
    // Code 31 reads "no off.", any other 20 * (code + 1) seconds.
    QString PenaltyTime() const;
    // Code 7 reads "inf."; with penalty time code 31 "***"; otherwise code * 10 dB.
    QString TempOffset() const;
    QString C31() const { return Text(C31Number()); }
    QString C32() const { return Text(C32Number()); }
    QString LAC() const { return Text(LacNumber()); }

protected:
    // Decodes the three PLMN octets at content item `first` when `reported`; otherwise the
    // PLMN stays undecoded and reads "***".
    void DecodePlmn(const ClsFrame& frame, int first, bool reported);
    // Writes ";" and each of BCCH, NCC, BCC, CellID, LAC, Rxlevel, `gap` times "***", then
    // C1, C2, C31, C32, RM, Tx, CellReselHyst, CellReselOffset, PenaltyTime, TempOffset,
    // GprsIndicator.
    void AddIdleFields(int gap, ExportRowWriter& row) const;

    GatedNumber CellIdNumber() const { return {valid_ && cellIdValid_, cellId_}; }
    GatedNumber LacNumber() const { return {valid_ && lacValid_, lac_}; }
    GatedNumber RxlevelNumber() const { return LevelNumber(valid_ && rxLevValid_, rxLevCode_); }
    GatedNumber C1Number() const { return {valid_ && c1Valid_, c1_}; }
    GatedNumber C2Number() const { return {valid_ && c2Valid_, c2_}; }
    GatedNumber C31Number() const { return {valid_ && c31Valid_, c31_}; }
    GatedNumber C32Number() const { return {valid_ && c32Valid_, c32_}; }
    GatedNumber RmNumber() const { return LevelNumber(valid_ && selectionValid_, rmCode_); }
    GatedNumber TxNumber() const { return {valid_ && selectionValid_, tx_}; }
    GatedNumber ReselHystNumber() const { return {valid_ && selectionValid_, hysteresis_ * 2}; }
    GatedNumber ReselOffsetNumber() const { return {valid_ && reselectionValid_, reselOffset_ * 2}; }

    bool rxLevValid_ = false;
    bool c1Valid_ = false;
    bool c2Valid_ = false;
    bool selectionValid_ = false;
    bool reselectionValid_ = false;
    bool c31Valid_ = false;
    bool c32Valid_ = false;
    bool cellIdValid_ = false;
    bool lacValid_ = false;
    bool gprs_ = false;
    bool edge_ = false;
    bool plmnDecoded_ = false;
    std::uint8_t rxLevCode_ = 0;
    std::uint8_t rmCode_ = 0;
    std::int8_t c1_ = 0;
    std::int8_t c2_ = 0;
    std::uint8_t tx_ = 0;
    std::uint8_t hysteresis_ = 0;
    std::uint8_t reselOffset_ = 0;
    std::uint8_t penaltyTime_ = 0;
    std::uint8_t tempOffset_ = 0;
    std::uint8_t raColour_ = 0;
    std::uint8_t c31_ = 0;
    std::uint8_t c32_ = 0;
    std::uint16_t cellId_ = 0;
    std::uint16_t lac_ = 0;
    ClsPlmn plmn_;
};
