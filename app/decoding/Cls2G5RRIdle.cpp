/*
 * Unpacks an idle-mode report into the serving cell and its paging and CCCH parameters, and serves
 * them as texts and export fields. Decode fills local structs first; the cell then goes to the
 * base record through Commit, together with the validity that Number and Valid test later. The
 * text methods and the export row read the same stored fields.
 */
#include "Cls2G5RRIdle.h"

#include <initializer_list>

void Cls2G5RRIdle::Decode(const ClsFrame& frame, bool valid)
{
    Cell cell;
    Fields f;
    if (valid) {
        const auto b = Bytes(frame, 9);
        ReadBsic(b[1], cell);
        // Byte 2 is shared: bits 6-3 hold the band, bits 1-0 the top of the channel number. With
        // 0x12 and 0x34 in bytes 2 and 3 the band is 2 and the BCCH 2 * 256 + 52 = 564.
        cell.band = (b[2] >> 3) & 0x0F;
        cell.bcch = Arfcn(b[2], b[3]);
        f.ccchCombined = (b[4] & 0x40) != 0;
        f.ccchCount = (b[4] >> 4) & 0x03;
        f.bsPaMfrms = b[4] & 0x0F;
        f.bsAgBlksRes = (b[5] >> 4) & 0x07;
        f.pagingGroup = b[5] & 0x03;
        f.multiFramePaging = b[6] >> 4;
        f.blockIndexPaging = b[6] & 0x0F;
        f.retransCounter = b[7] >> 5;
        f.maxRetransCode = (b[7] >> 3) & 0x03;
        f.timeSlot = b[7] & 0x07;
        f.ccchConf = b[8] >> 5;
    }
    // Bytes may throw, so the members change only after it. With `valid` clear, the defaults
    // replace the values of the previous report.
    f_ = f;
    Commit(valid, cell);
}

QLatin1StringView Cls2G5RRIdle::CCCHCombinedText() const
{
    if (!Valid())
        return QLatin1StringView("***");
    return f_.ccchCombined ? QLatin1StringView("YES") : QLatin1StringView("NO");
}

QString Cls2G5RRIdle::CCCHCombined() const { return CCCHCombinedText(); }

QString Cls2G5RRIdle::CCCHCount() const { return Number(f_.ccchCount); }
QString Cls2G5RRIdle::BS_PA_MFRMS() const { return Number(f_.bsPaMfrms); }
QString Cls2G5RRIdle::BS_AG_BLKS_RES() const { return Number(f_.bsAgBlksRes); }
QString Cls2G5RRIdle::PaggingGroup() const { return Number(f_.pagingGroup); }
QString Cls2G5RRIdle::MultiFramePaging() const { return Number(f_.multiFramePaging); }
QString Cls2G5RRIdle::BlockIndexPagging() const { return Number(f_.blockIndexPaging); }
QString Cls2G5RRIdle::RetransCounter() const { return Number(f_.retransCounter); }
QString Cls2G5RRIdle::TimeSlot() const { return Number(f_.timeSlot); }
QString Cls2G5RRIdle::CCCH_CONF() const { return Number(f_.ccchConf); }

std::int32_t Cls2G5RRIdle::MaxRetransmissions() const
{
    // Decode masks the code to two bits, which keeps the index within 0 to 3; code 2 gives 4.
    static constexpr std::int32_t kRetransmissions[] = {1, 2, 4, 7};
    return kRetransmissions[f_.maxRetransCode];
}

QString Cls2G5RRIdle::MAX_RETRANS() const { return Number(MaxRetransmissions()); }

void Cls2G5RRIdle::AddExportFields(ExportRowWriter& row) const
{
    AddCellFields(row);
    row.Field(CCCHCombinedText());
    // The order of this list is the order of the fields in the row; ccchConf comes before the time
    // slot.
    const std::initializer_list<std::int32_t> numbers = {
        f_.ccchCount,        f_.bsPaMfrms,      f_.bsAgBlksRes,      f_.pagingGroup, f_.multiFramePaging,
        f_.blockIndexPaging, f_.retransCounter, MaxRetransmissions(), f_.ccchConf,   f_.timeSlot,
    };
    for (const std::int32_t value : numbers)
        row.Gated(Valid(), value);
}
