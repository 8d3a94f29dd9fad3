#pragma once
// One of the six neighbour cells of a dedicated-mode layer-1 report: 9 bytes at the position
// the report's length bytes give (carrier, BSIC, level and frame timing).
#include "Cls2G5L1Cell.h"

class Cls2G5L1DedicatedNeighbour : public Cls2G5L1Cell {
public:
    QString BSIC() const { return BsicText(); }
    QString Rxlevel() const { return Text(RxlevelNumber()); }
    // FN is an unsigned 24-bit number here; FN and QBO are shown while the BSIC is valid.
    QString FN() const { return Gated(valid_ && bsicValid_, static_cast<std::int32_t>(fn_)); }
    QString QBO() const { return Gated(valid_ && bsicValid_, qbo_); }

    // `lNeighbourNumber`: the record's position, 1 to 6.
    void Decode(const ClsFrame& frame, int lNeighbourNumber);
    // 17 fields in the report's neighbour columns, joined by ";" or each appended after a ";":
    // the carrier, BSIC and level, the rest "***".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }
    void AddExportFields(ExportRowWriter& row) const;

private:
    GatedNumber RxlevelNumber() const { return LevelNumber(valid_ && rxLevValid_, rxLevCode_); }

    bool rxLevValid_ = false;
    std::uint8_t rxLevCode_ = 0;
    std::uint32_t fn_ = 0;
    std::uint16_t qbo_ = 0;
};
