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
    // NCC and BCC follow the BSIC-valid bit alone: the cell-valid bit is not consulted.
    QString NCC() const override { return Gated(bsicValid_, ncc_); }
    QString BCC() const override { return Gated(bsicValid_, bcc_); }
    QString TimingAdvance() const { return Gated(valid_ && timingValid_, timingAdvance_); }
    QString TxPower() const { return Gated(valid_ && timingValid_, txPower_); }
    QString RxLevelFull() const { return Level(valid_ && measurementsValid_, rxLevFull_); }
    QString RxLevelSub() const { return Level(valid_ && measurementsValid_, rxLevSub_); }
    QString RxQualFull() const { return Gated(valid_ && measurementsValid_, rxQualFull_); }
    QString RxQualSub() const { return Gated(valid_ && measurementsValid_, rxQualSub_); }
    QString BCCHRxLevel() const { return Level(valid_ && bcchLevelValid_, bcchLevel_); }
    QString CellID() const { return Gated(valid_, cellId_); }
    QString LAC() const { return Gated(valid_, lac_); }

    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo);
    // `plmnReported`: the answer of PlmnReported for the frame's phone.
    void Decode(const ClsFrame& frame, bool plmnReported);
    // 23 fields in the report's serving columns, joined by ";" or each appended after a ";";
    // the idle-only ones read "***".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }
    void AddExportFields(QString& line) const;

private:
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
