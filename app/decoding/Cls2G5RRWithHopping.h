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
    // 21 fields in the columns of the report's header; the last is the hopping list joined by ",".
    QString FormatToExport() const override;

private:
    bool cyclic_ = false;
    std::uint8_t maio_ = 0;
    std::uint8_t hsn_ = 0;
    std::vector<std::int32_t> hoppingList_;
};
