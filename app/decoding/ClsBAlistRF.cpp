#include "ClsBAlistRF.h"

#include "FrameItems.h"
#include "MdlExport.h"

QString ClsBAlistRF::RxLev() const
{
    return levelValid_ ? QString::number(level_ - 110) : QStringLiteral("***");
}

void ClsBAlistRF::Decode(const ClsFrame& frame, std::int32_t lOffset)
{
    // The whole entry is checked before any field changes, so a short frame leaves it as it was.
    Read(FrameItems::Range(frame, lOffset, kSize));
}

void ClsBAlistRF::Read(std::span<const std::uint8_t> entry)
{
    arfcn_ = (entry[0] & 3) << 8 | entry[1];
    levelValid_ = (entry[2] & 0x80) != 0;
    level_ = entry[2] & 0x7F;
}

void ClsBAlistRF::AddExportFields(ExportRowWriter& row) const
{
    row.Number(arfcn_);
    row.Gated(levelValid_, level_ - 110);
}
