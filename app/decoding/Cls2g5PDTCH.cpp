/*
 * Decodes a packet channel description that starts anywhere in a frame, and serves it as texts and
 * export fields. Its length depends on the hopping field: one channel number without hopping, or
 * MAIO, HSN and a counted list with it. Decode appends to the channel list and Reset empties it,
 * so Reset must come between two descriptions that are not to be joined.
 */
#include "Cls2g5PDTCH.h"

#include "FrameItems.h"
#include "MdlExport.h"

namespace {

std::int32_t Arfcn(std::uint8_t high, std::uint8_t low)
{
    return (high & 0x03) * 256 + low;
}

} // namespace

void Cls2g5PDTCH::Decode(const ClsFrame& frame, std::int32_t offset)
{
    Fields f;
    const auto b = FrameItems::Range(frame, offset, 4);
    f.tsc = (b[0] >> 2) & 0x07;
    f.hopping = b[0] & 0x03;
    f.taValid = (b[1] & 0x80) != 0;
    f.ta = b[1] & 0x3F;
    f.ulValid = (b[2] & 0x80) != 0;
    f.ulTimeslot = (b[2] >> 4) & 0x07;
    f.ulIndex = b[2] & 0x0F;
    f.dlValid = (b[3] & 0x80) != 0;
    f.dlTimeslot = (b[3] >> 4) & 0x07;
    f.dlIndex = b[3] & 0x0F;
    std::span<const std::uint8_t> channels;
    // Values 1 to 3 all take the hopping layout. There the list begins at offset + 7 with two
    // bytes per channel: at offset 10 a count of 2 reads bytes 17 to 20.
    if (f.hopping == 0) {
        channels = FrameItems::Range(frame, offset + 4, 2);
    } else {
        const auto h = FrameItems::Range(frame, offset + 4, 3);
        f.maio = h[0] & 0x3F;
        f.hsn = h[1] & 0x3F;
        channels = FrameItems::Range(frame, offset + 7, 2 * (h[2] & 0x3F));
    }
    // Everything was read: only now does the description change.
    valid_ = true;
    // Replacing the whole struct also returns MAIO and HSN to their defaults when the new
    // description has no hopping.
    f_ = f;
    for (std::size_t k = 0; k < channels.size(); k += 2)
        arfcn_.push_back(Arfcn(channels[k], channels[k + 1]));
}

void Cls2g5PDTCH::Reset()
{
    // f_ keeps its old values, which stay hidden because each reader tests valid_ first. The
    // channel list has no such gate in the export and must be emptied.
    valid_ = false;
    arfcn_.clear();
}

QString Cls2g5PDTCH::Number(bool shown, std::uint8_t value) const
{
    // `shown` carries the field's own condition, such as the TA valid bit, on top of the validity
    // of the whole description.
    return valid_ && shown ? QString::number(value) : QStringLiteral("***");
}

QString Cls2g5PDTCH::TSC() const { return Number(true, f_.tsc); }
QString Cls2g5PDTCH::TA() const { return Number(f_.taValid, f_.ta); }
QString Cls2g5PDTCH::TA_TN_UL() const { return Number(f_.ulValid, f_.ulTimeslot); }
QString Cls2g5PDTCH::TA_INDEX_UL() const { return Number(f_.ulValid, f_.ulIndex); }
QString Cls2g5PDTCH::TA_TN_DL() const { return Number(f_.dlValid, f_.dlTimeslot); }
QString Cls2g5PDTCH::TA_INDEX_DL() const { return Number(f_.dlValid, f_.dlIndex); }
QString Cls2g5PDTCH::MAIO() const { return Number(f_.hopping != 0, f_.maio); }
QString Cls2g5PDTCH::HSN() const { return Number(f_.hopping != 0, f_.hsn); }

QVariant Cls2g5PDTCH::HoppingType() const
{
    // The variant holds an int when valid and a string otherwise, so callers must handle both
    // types.
    return valid_ ? QVariant(static_cast<int>(f_.hopping)) : QVariant(QStringLiteral("***"));
}

QString Cls2g5PDTCH::TraceColumnHeader()
{
    return QStringLiteral("TSC;Hopp. type;TA;TA TN UL;TA index UL;TA TN DL;TA index DL;MAIO;HSN;ARFCN");
}

QString Cls2g5PDTCH::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void Cls2g5PDTCH::AddExportFields(ExportRowWriter& row) const
{
    // The order and the conditions match the column header and the text methods; a change to one
    // has to be made in the others.
    row.Gated(valid_, f_.tsc);
    row.Gated(valid_, f_.hopping);
    row.Gated(valid_ && f_.taValid, f_.ta);
    row.Gated(valid_ && f_.ulValid, f_.ulTimeslot);
    row.Gated(valid_ && f_.ulValid, f_.ulIndex);
    row.Gated(valid_ && f_.dlValid, f_.dlTimeslot);
    row.Gated(valid_ && f_.dlValid, f_.dlIndex);
    row.Gated(valid_ && f_.hopping != 0, f_.maio);
    row.Gated(valid_ && f_.hopping != 0, f_.hsn);
    row.NumberList(arfcn_);
}
