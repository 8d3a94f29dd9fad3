#include "Cls2G5RLSNR.h"

#include "AppError.h"
#include "FrameItems.h"
#include "MdlExport.h"

namespace {

constexpr int kMaxEntries = 63;

} // namespace

QString Cls2G5RLSNR::ExportFileName() const
{
    return QStringLiteral("RL_CoverI");
}

QString Cls2G5RLSNR::TraceName() const
{
    return QStringLiteral("SubType71");
}

const Cls2G5RLSNRArfcn& Cls2G5RLSNR::Item(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("Cls2G5RLSNR"));
    return entries_[static_cast<std::size_t>(index - 1)];
}

void Cls2G5RLSNR::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Byte 0 counts the header bytes after itself; the count and the entry size sit at
    // bytes 1 and 2 whatever that length says.
    const std::int32_t first = 1 + frame.Item(0);
    const std::int32_t n = frame.Item(1) & 0x3F;
    const std::int32_t size = frame.Item(2);
    std::vector<Cls2G5RLSNRArfcn> entries(static_cast<std::size_t>(n));
    if (n > 0) {
        // Entry k starts at first + k * size; one check covers them all (sizes below four overlap).
        const auto items = FrameItems::Range(frame, first, (n - 1) * size + Cls2G5RLSNRArfcn::kSize);
        for (std::int32_t k = 0; k < n; ++k)
            entries[static_cast<std::size_t>(k)].Read(items.subspan(static_cast<std::size_t>(k * size)));
    }
    entries_ = std::move(entries);
}

QString Cls2G5RLSNR::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (int n = 1; n <= kMaxEntries; ++n) {
        const QString number = QString::number(n);
        MdlExport::AddExportField(QStringLiteral("ARFCN ") + number, line);
        MdlExport::AddExportField(QStringLiteral("RXLev ") + number, line);
        MdlExport::AddExportField(QStringLiteral("C/I ") + number, line);
    }
    return line;
}

void Cls2G5RLSNR::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    for (const Cls2G5RLSNRArfcn& entry : entries_)
        entry.AddExportFields(row);
}
