/*
 * Reads the mode and the validity bit from the first byte, creates the record class for that mode
 * and lets it decode the frame. The finished record replaces the old one, so mode and record
 * change together. Export writes the mode text and leaves the remaining columns to the record.
 */
#include "Cls2G5RR.h"

#include "AppError.h"
#include "Cls2G5RRIdle.h"
#include "Cls2G5RRPacket.h"
#include "Cls2G5RRWhithoutHopping.h"
#include "Cls2G5RRWithHopping.h"
#include "MdlExport.h"

namespace {

std::unique_ptr<Cls2G5RRRecord> NewRecord(std::int32_t mode)
{
    switch (mode) {
    case 0: return std::make_unique<Cls2G5RRIdle>();
    case 1: return std::make_unique<Cls2G5RRWhithoutHopping>();
    case 2: return std::make_unique<Cls2G5RRPacket>();
    case 3: return std::make_unique<Cls2G5RRWithHopping>();
    default: return nullptr;
    }
}

QLatin1StringView ModeText(std::int32_t mode)
{
    static constexpr const char* kModes[] = {"IDLE", "DEDICATED without hopping", "PCKT mode", "DEDICATED with hopping"};
    if (mode < 0 || mode > 3)
        return QLatin1StringView("***");
    return QLatin1StringView(kModes[mode]);
}

} // namespace

QString Cls2G5RR::sMode() const
{
    return ModeText(mode_);
}

void Cls2G5RR::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // 0x83 gives mode 3 and valid, 0x03 the same mode and not valid; bits 6 to 4 are ignored. A
    // clear validity bit does not stop the decoding, it is handed on to the record.
    const std::uint8_t b0 = frame.Item(0);
    const bool valid = (b0 & 0x80) != 0;
    const std::int32_t mode = b0 & 0x0F;
    std::unique_ptr<Cls2G5RRRecord> record = NewRecord(mode);
    if (!record)
        throw AppError(91, QStringLiteral("Cls2G5RR"),
                       QStringLiteral("RR mode %1 has no record to decode").arg(mode));
    // This can throw on a short frame, so it works on the local record before either member is
    // touched.
    record->Decode(frame, valid);
    mode_ = mode;
    traceContent_ = std::move(record);
}

QString Cls2G5RR::TraceColumnHeader(const MobileInfo*) const
{
    // "Mode" is followed by the 21 columns that a dedicated record fills; their order has to match
    // its AddExportFields.
    static const char* const kColumns[] = {
        "Mode", "NCC", "BCC", "BCCH", "CCCH combined", "CCCH count", "BSPA_MFRMS", "BS_AG_BLKS_RES",
        "Paging group CCCH", "Paging group - Multi-frames paging", "Paging group - Block index paging",
        "Retans. counter", "MAX_RETRANS", "CCCH_CONF", "Time slot", "Channel mode", "Channel Type",
        "Hopping mode", "TSC", "MAIO", "HSN", "ARFCN",
    };
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (const char* column : kColumns)
        MdlExport::AddExportField(QString::fromLatin1(column), line);
    return line;
}

void Cls2G5RR::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    // Before the first Decode mode_ is 0, so this field reads "IDLE" although there is no record.
    row.Field(ModeText(mode_));
    if (traceContent_)
        traceContent_->AddExportFields(row);
    else
        row.Field(QLatin1StringView());   // the one empty field of a report not decoded yet
}
