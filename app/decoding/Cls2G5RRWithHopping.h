#pragma once
// The RR record of dedicated mode with frequency hopping: the dedicated channel, the hopping
// parameters and the list of hopping channels.
#include "Cls2G5RRDedicated.h"

#include <vector>

class Cls2G5RRWithHopping : public Cls2G5RRDedicated {
public:
    // "Cyclic" for hopping-type bit 1, "Random" for 0.
    QString HoppingType() const;
    QString MAIO() const;
    QString HSN() const;
    // The hopping channels' ARFCNs in frame order; empty while the record is not valid.
    const std::vector<std::int32_t>& HoppingList() const { return hoppingList_; }

    void Decode(const ClsFrame& frame, bool valid) override;

private:
    QLatin1StringView HoppingTypeText() const;
    void AddHoppingType(ExportRowWriter& row) const override { row.Field(HoppingTypeText()); }
    // MAIO, HSN, then the hopping list joined by ",".
    void AddHoppingFields(ExportRowWriter& row) const override;

    bool cyclic_ = false;
    std::uint8_t maio_ = 0;
    std::uint8_t hsn_ = 0;
    std::vector<std::int32_t> hoppingList_;
};
