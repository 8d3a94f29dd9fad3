/*
 * Reads the channels of an RF scan and spreads their levels over the columns of six export files.
 * Decode replaces the channel list as a whole. One table, kBandParts, drives the rest: the header
 * and the data rows walk the same column ranges in the same order, which keeps each level under
 * its channel number. An export number outside the table gives a line without channel columns.
 */
#include "Cls2G5SCNRFResult.h"

#include "AppError.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace {

const QString kSource = QStringLiteral("Cls2G5SCNRFResult");

struct ChannelRange {
    std::int32_t first, last;
};

// One export file of the RF result: the channels it takes (by band, then by channel number)
// and its columns, in order.
struct BandPart {
    // `taken` filters the channels by number, while `columns` lists those that have a field. A
    // channel can pass the first and still have no column, such as DCS channel 100 in DCS1.
    const char* name;
    std::int32_t band;
    ChannelRange taken;
    std::array<ChannelRange, 2> columns;
    int columnRanges;

    // Limits the view to the ranges in use. An unused second entry is {0, 0}, which would
    // otherwise count as a column for channel 0.
    constexpr std::span<const ChannelRange> columnList() const
    {
        return {columns.data(), static_cast<std::size_t>(columnRanges)};
    }
    constexpr int columnCount() const
    {
        int n = 0;
        for (const ChannelRange& r : columnList())
            n += r.last - r.first + 1;
        return n;
    }
};

// The position in this table is the export number that callers pass, so reordering the rows
// changes which file a number means. DCS and PCS share channel numbers and are told apart by the
// band alone.
constexpr BandPart kBandParts[] = {
    {"GSM850", 0, {0, 1023}, {{{128, 251}}}, 1},
    {"GSM900", 1, {0, 1023}, {{{975, 1023}, {0, 124}}}, 2},
    {"DCS1", 2, {0, 700}, {{{512, 700}}}, 1},
    {"DCS2", 2, {701, 1023}, {{{701, 885}}}, 1},
    {"PCS1", 3, {0, 700}, {{{512, 700}}}, 1},
    {"PCS2", 3, {701, 1023}, {{{701, 810}}}, 1},
};
// The widest part sets the size of the level buffer in FormatToExport: 189 columns, from 512 to
// 700.
constexpr int kMaxColumns = [] {
    int most = 0;
    for (const BandPart& part : kBandParts)
        most = std::max(most, part.columnCount());
    return most;
}();

const BandPart* PartOf(std::int32_t lExportBandId)
{
    if (lExportBandId < 0 || lExportBandId >= static_cast<std::int32_t>(std::size(kBandParts)))
        return nullptr;
    return &kBandParts[lExportBandId];
}

// The column of a channel in a part, or -1 when the part has none for it.
int ColumnOf(const BandPart& part, std::int32_t arfcn)
{
    // `base` counts the columns of the ranges already passed. In GSM900, channel 975 is column 0,
    // 1023 is column 48, 0 is column 49 and 124 is column 173.
    int base = 0;
    for (const ChannelRange& r : part.columnList()) {
        if (arfcn >= r.first && arfcn <= r.last)
            return base + (arfcn - r.first);
        base += r.last - r.first + 1;
    }
    return -1;
}

} // namespace

const Cls2G5SCNRFScannedARFCN& Cls2G5SCNRFResult::Item(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(kSource);
    return channels_[static_cast<std::size_t>(index - 1)];
}

QString Cls2G5SCNRFResult::TraceName(std::int32_t lExportBandId) const
{
    return QStringLiteral("SubType51") + QString::number(lExportBandId);
}

QString Cls2G5SCNRFResult::ExportFileName(std::int32_t lExportBandId) const
{
    const BandPart* part = PartOf(lExportBandId);
    return QStringLiteral("SCN_RF_") + (part ? QString::fromLatin1(part->name) : QString());
}

void Cls2G5SCNRFResult::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const std::int32_t size = frame.Item(0);
    // The count is 16 bits, high byte first. At most 65535 records of 255 bytes keep n * size well
    // within 32 bits.
    const std::int32_t n = frame.Item(1) << 8 | frame.Item(2);
    // Records that overlap cannot each hold a channel: such a frame is refused.
    if (n > 0 && size < Cls2G5SCNRFScannedARFCN::kSize)
        throw AppError::invalidArgument(kSource);
    // Every record must lie in the frame (the frame's index error otherwise), checked before
    // anything is allocated for a count the frame cannot hold.
    const auto items = FrameItems::Range(frame, 3, n * size);
    // Records are `size` bytes apart and Read uses the first three, so longer records are accepted
    // and their tail skipped. With size 4 and two records, they start at frame bytes 3 and 7.
    std::vector<Cls2G5SCNRFScannedARFCN> channels(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k)
        channels[static_cast<std::size_t>(k)].Read(items.subspan(static_cast<std::size_t>(k * size)));
    channels_ = std::move(channels);
}

QString Cls2G5SCNRFResult::TraceColumnHeader(std::int32_t lExportBandId) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    if (const BandPart* part = PartOf(lExportBandId)) {
        for (const ChannelRange& r : part->columnList()) {
            for (std::int32_t arfcn = r.first; arfcn <= r.last; ++arfcn)
                MdlExport::AddExportField(QString::number(arfcn), line);
        }
    }
    return line;
}

QString Cls2G5SCNRFResult::FormatToExport(std::int32_t ExportBandId) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    const BandPart* part = PartOf(ExportBandId);
    if (!part)
        return line;
    // Marks a column without a measurement. No level can equal it, since RxLev returns a 16-bit
    // value.
    constexpr std::int32_t kNoValue = std::numeric_limits<std::int32_t>::min();
    std::array<std::int32_t, kMaxColumns> levels;
    levels.fill(kNoValue);
    for (const Cls2G5SCNRFScannedARFCN& channel : channels_) {
        const std::int32_t arfcn = channel.ARFCN();
        if (channel.Band() != part->band || arfcn < part->taken.first || arfcn > part->taken.last)
            continue;
        const int column = ColumnOf(*part, arfcn);
        if (column >= 0)
            levels[static_cast<std::size_t>(column)] = channel.RxLev();
    }
    for (int c = 0; c < part->columnCount(); ++c)
        MdlExport::AddExportField(levels[static_cast<std::size_t>(c)] == kNoValue
                                      ? QString() : QString::number(levels[static_cast<std::size_t>(c)]),
                                  line);
    return line;
}
