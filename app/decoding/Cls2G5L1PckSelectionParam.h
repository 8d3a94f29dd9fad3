#pragma once
// The packet cell-selection parameters of a packet-mode layer-1 report: content items 2 and
// 3, whatever the selection block's length (item 1) announces.
#include <QString>

#include <cstdint>

class ClsFrame;

class Cls2G5L1PckSelectionParam {
public:
    // "TRANSFER" when the packet transfer mode bit is set, else "IDLE"; never "***".
    QString PacketTransfertMode() const;
    // The raw values while the parameters are valid.
    QString RaReselectHyst() const { return Shown(raReselectHyst_); }
    QString C31Hyst() const { return Shown(c31Hyst_); }
    QString C32Qual() const { return Shown(c32Qual_); }
    QString GPRSCellReselHyst() const { return Shown(gprsCellReselHyst_); }

    void Decode(const ClsFrame& FrameToDecode);

private:
    QString Shown(std::uint8_t value) const;

    bool transfer_ = false;
    bool valid_ = false;
    std::uint8_t raReselectHyst_ = 0;
    std::uint8_t c31Hyst_ = 0;
    std::uint8_t c32Qual_ = 0;
    std::uint8_t gprsCellReselHyst_ = 0;
};
