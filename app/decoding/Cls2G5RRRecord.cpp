/*
 * Turns the stored cell and validity bit into texts and export fields for the mode records.
 * Derived records decode into a Cell with the static helpers and store it through Commit; the
 * readers here then gate each value on the validity bit, and NCC, BCC and BSIC on the BSIC bit
 * too.
 */
#include "Cls2G5RRRecord.h"

#include "FctStd.h"
#include "FrameItems.h"
#include "CommonTexts.h"

std::span<const std::uint8_t> Cls2G5RRRecord::Bytes(const ClsFrame& frame, std::int32_t length)
{
    return FrameItems::Range(frame, 0, length);
}

void Cls2G5RRRecord::ReadBsic(std::uint8_t b, Cell& cell)
{
    // 0x6B has bit 6 set and gives NCC 5 and BCC 3, shown as "5.3"; bit 7 is ignored.
    cell.bsicValid = (b & 0x40) != 0;
    cell.ncc = (b >> 3) & 0x07;
    cell.bcc = b & 0x07;
}

QString Cls2G5RRRecord::Number(std::int32_t value) const
{
    return valid_ ? QString::number(value) : kNotReported;
}

QString Cls2G5RRRecord::NCC() const
{
    return cell_.bsicValid ? Number(cell_.ncc) : kNotReported;
}

QString Cls2G5RRRecord::BCC() const
{
    return cell_.bsicValid ? Number(cell_.bcc) : kNotReported;
}

QString Cls2G5RRRecord::BSIC() const
{
    // Both flags are tested here because joining NCC() and BCC() would give "***.***".
    if (!valid_ || !cell_.bsicValid)
        return kNotReported;
    return QString::number(cell_.ncc) + QLatin1Char('.') + QString::number(cell_.bcc);
}

QString Cls2G5RRRecord::BCCH() const
{
    return Number(cell_.bcch);
}

void Cls2G5RRRecord::AddCellFields(ExportRowWriter& row) const
{
    row.Gated(valid_ && cell_.bsicValid, cell_.ncc);
    row.Gated(valid_ && cell_.bsicValid, cell_.bcc);
    row.Gated(valid_, cell_.bcch);
}

QString Cls2G5RRRecord::CurrentBand() const
{
    return valid_ ? FctStd::BandListText(cell_.band) : kNotReported;
}
