/*
 * Turns a counted list of entries in a frame into channel and level pairs and writes them as one
 * export row. Decode builds the new list aside and moves it into entries_ last; Rf, count and the
 * export then read that list. The header depends only on a constant, not on what was decoded.
 */
#include "ClsBAList.h"

#include "AppError.h"
#include "FrameItems.h"
#include "MdlExport.h"

namespace {

constexpr int kHeaderGroups = 32;

} // namespace

QString ClsBAList::ExportFileName() const
{
    return QStringLiteral("RL_BAList");
}

QString ClsBAList::TraceName() const
{
    return QStringLiteral("SubType72");
}

const ClsBAlistRF& ClsBAList::Rf(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsBAList"));
    return entries_[static_cast<std::size_t>(index - 1)];
}

void ClsBAList::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // The frame gives the distance between entries, and bytes past an entry's first three are
    // skipped. With size 4 and n 3 the entries start at 2, 6 and 10, and the check covers 2 * 4 +
    // 3 = 11 bytes.
    const std::int32_t size = frame.Item(0);
    const std::int32_t n = frame.Item(1);
    std::vector<ClsBAlistRF> entries(static_cast<std::size_t>(n));
    // An empty list needs this guard, as n - 1 would be negative; it still clears the old entries.
    if (n > 0) {
        // Entry k starts at 2 + k * size; one check covers them all (sizes below three overlap).
        const auto items = FrameItems::Range(frame, 2, (n - 1) * size + ClsBAlistRF::kSize);
        for (std::int32_t k = 0; k < n; ++k)
            entries[static_cast<std::size_t>(k)].Read(items.subspan(static_cast<std::size_t>(k * size)));
    }
    entries_ = std::move(entries);
}

QString ClsBAList::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("TimeStamp"), line);
    for (int n = 1; n <= kHeaderGroups; ++n) {
        const QString number = QString::number(n);
        MdlExport::AddExportField(QStringLiteral("ARFCN #") + number, line);
        MdlExport::AddExportField(QStringLiteral("RxLev #") + number, line);
    }
    return line;
}

QString ClsBAList::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void ClsBAList::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    for (const ClsBAlistRF& entry : entries_)
        entry.AddExportFields(row);
}
