/*
 * Decodes the dedicated channel, the hopping parameters and a hopping list of variable length.
 * Everything is read into locals and stored at the end, so a frame that is too short for its list
 * leaves the earlier record whole.
 */
#include "Cls2G5RRWithHopping.h"

#include "FrameItems.h"
#include "MdlExport.h"

void Cls2G5RRWithHopping::Decode(const ClsFrame& frame, bool valid)
{
    Cell cell;
    Channel channel;
    bool cyclic = false;
    std::uint8_t maio = 0, hsn = 0;
    std::vector<std::int32_t> list;
    if (valid) {
        const auto b = Bytes(frame, 10);
        ReadDedicated(b, cell, channel);
        cyclic = (b[5] & 0x01) != 0;
        maio = b[6] & 0x3F;
        hsn = b[7] & 0x3F;
        const int n = b[8] & 0x3F;
        // Byte 9 carries the band bit set beside the high bits of the first hopping ARFCN.
        cell.band = (b[9] >> 3) & 0x0F;
        // The list starts at byte 9, which the fixed part has already read for the band. A count
        // of 3 covers bytes 9 to 14, two per channel; Arfcn masks the band bits out of the first
        // pair. The count is at most 63.
        const auto channels = FrameItems::Range(frame, 9, 2 * n);
        list.reserve(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < channels.size(); k += 2)
            list.push_back(Arfcn(channels[k], channels[k + 1]));
    }
    cyclic_ = cyclic;
    maio_ = maio;
    hsn_ = hsn;
    hoppingList_ = std::move(list);
    Commit(valid, cell, channel);
}

QLatin1StringView Cls2G5RRWithHopping::HoppingTypeText() const
{
    if (!Valid())
        return QLatin1StringView("***");
    return cyclic_ ? QLatin1StringView("Cyclic") : QLatin1StringView("Random");
}

QString Cls2G5RRWithHopping::HoppingType() const { return HoppingTypeText(); }
QString Cls2G5RRWithHopping::MAIO() const { return Number(maio_); }
QString Cls2G5RRWithHopping::HSN() const { return Number(hsn_); }

void Cls2G5RRWithHopping::AddHoppingFields(ExportRowWriter& row) const
{
    row.Gated(Valid(), maio_);
    row.Gated(Valid(), hsn_);
    // Needs no gate: Decode leaves the list empty when the report is not valid.
    row.NumberList(hoppingList_);
}
