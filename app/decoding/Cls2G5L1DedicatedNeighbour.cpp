/*
 * Unpacks one dedicated-mode neighbour record from its nine bytes and writes its row fields,
 * starring columns it has no value for.
 */
#include "Cls2G5L1DedicatedNeighbour.h"

#include "BigEndian.h"
#include "FrameItems.h"

void Cls2G5L1DedicatedNeighbour::Decode(const ClsFrame& frame, int lNeighbourNumber)
{
    const auto b = FrameItems::Range(frame, NeighbourStart(frame, lNeighbourNumber), 9);
    DecodeIdentity(b[0]);
    // The carrier has ten bits: 0x02 then 0x1C give 540.
    arfcn_ = static_cast<std::uint16_t>((b[1] & 0x03) << 8 | b[2]);
    rxLevValid_ = (b[3] & 0x80) != 0;
    rxLevCode_ = b[3] & 0x7F;
    fn_ = std::uint32_t{b[4]} << 16 | std::uint32_t{b[5]} << 8 | b[6];
    qbo_ = BigEndian::U16(b, 7);
}

void Cls2G5L1DedicatedNeighbour::AddExportFields(ExportRowWriter& row) const
{
    WriteCarrierFields(row);
    row.Stars(2);
    Write(RxlevelNumber(), row);
    row.Stars(11);
}
