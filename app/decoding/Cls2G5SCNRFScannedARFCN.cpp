#include "Cls2G5SCNRFScannedARFCN.h"

#include "FctStd.h"
#include "FrameItems.h"

std::int32_t Cls2G5SCNRFScannedARFCN::BandOf(std::int32_t arfcn, bool pcsFlag)
{
    return pcsFlag ? 3 : FctStd::BandOfARFCN(arfcn);
}

void Cls2G5SCNRFScannedARFCN::Decode(const ClsFrame& frame, std::int32_t lStartOffset)
{
    // The whole record is checked before any field changes, so a short frame leaves it as it was.
    Read(FrameItems::Range(frame, lStartOffset, kSize));
}

void Cls2G5SCNRFScannedARFCN::Read(std::span<const std::uint8_t> record)
{
    arfcn_ = (record[0] & 3) << 8 | record[1];
    pcs_ = (record[0] & 4) != 0;
    level_ = FctStd::SignedByte(record[2]);
}
