#pragma once
// The serving cell of a dedicated-mode layer-1 report: the dedicated channel's measurements,
// timing advance and transmit power, and the BCCH carrier with its level and identity. The
// block starts at content item 2 and holds 13 bytes, 16 with the PLMN of later protocol
// versions; further bytes the block's length announces are skipped.
#include "Cls2G5L1Cell.h"
#include "ClsPlmn.h"

class Cls2G5L1DedicatedServing : public Cls2G5L1Cell {
public:
    QString PLMN() const;
    QString BSIC() const { return BsicText(); }
    QString TimingAdvance() const { return Text(TimingAdvanceNumber()); }
    QString TxPower() const { return Text(TxPowerNumber()); }
    QString RxLevelFull() const { return Text(RxLevelFullNumber()); }
    QString RxLevelSub() const { return Text(RxLevelSubNumber()); }
    QString RxQualFull() const { return Text(RxQualFullNumber()); }
    QString RxQualSub() const { return Text(RxQualSubNumber()); }
    QString BCCHRxLevel() const { return Text(BcchRxLevelNumber()); }
    QString CellID() const { return Text(CellIdNumber()); }
    QString LAC() const { return Text(LacNumber()); }

    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo);
    // `plmnReported`: the answer of PlmnReported for the frame's phone.
    void Decode(const ClsFrame& frame, bool plmnReported);
    // 23 fields in the report's serving columns, joined by ";" or each appended after a ";";
    // the idle-only ones read "***".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }
    void AddExportFields(ExportRowWriter& row) const;

private:
    // NCC and BCC follow the BSIC-valid bit alone: the cell-valid bit is not consulted.
    GatedNumber NccNumber() const override { return {bsicValid_, ncc_}; }
    GatedNumber BccNumber() const override { return {bsicValid_, bcc_}; }
    GatedNumber TimingAdvanceNumber() const { return {valid_ && timingValid_, timingAdvance_}; }
    GatedNumber TxPowerNumber() const { return {valid_ && timingValid_, txPower_}; }
    GatedNumber RxLevelFullNumber() const { return LevelNumber(valid_ && measurementsValid_, rxLevFull_); }
    GatedNumber RxLevelSubNumber() const { return LevelNumber(valid_ && measurementsValid_, rxLevSub_); }
    GatedNumber RxQualFullNumber() const { return {valid_ && measurementsValid_, rxQualFull_}; }
    GatedNumber RxQualSubNumber() const { return {valid_ && measurementsValid_, rxQualSub_}; }
    GatedNumber BcchRxLevelNumber() const { return LevelNumber(valid_ && bcchLevelValid_, bcchLevel_); }
    GatedNumber CellIdNumber() const { return {valid_, cellId_}; }
    GatedNumber LacNumber() const { return {valid_, lac_}; }

    bool timingValid_ = false;
    bool measurementsValid_ = false;
    bool bcchLevelValid_ = false;
    bool plmnDecoded_ = false;
    std::uint8_t timingAdvance_ = 0;
    std::uint8_t txPower_ = 0;
    std::uint8_t rxLevFull_ = 0;
    std::uint8_t rxLevSub_ = 0;
    std::uint8_t rxQualFull_ = 0;
    std::uint8_t rxQualSub_ = 0;
    std::uint8_t bcchLevel_ = 0;
    std::uint16_t cellId_ = 0;
    std::uint16_t lac_ = 0;
    ClsPlmn plmn_;
};
