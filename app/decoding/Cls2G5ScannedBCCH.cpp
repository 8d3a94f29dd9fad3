/*
 * Decodes one scanned channel with its level and optional BSIC, and formats it as a single export
 * row. The band is not stored but worked out on each call from the channel number and the PCS
 * flag, and it selects both the trace name and the export file.
 */
#include "Cls2G5ScannedBCCH.h"

#include "Cls2G5SCNRFScannedARFCN.h"
#include "FctStd.h"
#include "FrameItems.h"
#include "MdlExport.h"

QString Cls2G5ScannedBCCH::BSIC() const
{
    // Decode stores NCC and BCC even when the BCCH bit is clear, so the flag decides whether they
    // mean anything.
    if (!bcchFound_)
        return QStringLiteral("***");
    return QString::number(ncc_) + QLatin1Char('.') + QString::number(bcc_);
}

std::int32_t Cls2G5ScannedBCCH::Band() const
{
    return Cls2G5SCNRFScannedARFCN::BandOf(arfcn_, pcs_);
}

QString Cls2G5ScannedBCCH::TraceName() const
{
    return QStringLiteral("SubType52") + QString::number(Band());
}

QString Cls2G5ScannedBCCH::ExportFileName() const
{
    static const char* const kNames[] = {"GSM850", "GSM900", "DCS", "PCS"};
    const std::int32_t band = Band();
    // The names are indexed by band number; the check keeps a band of -1 from reading outside the
    // array.
    const bool named = band >= 0 && band < static_cast<std::int32_t>(std::size(kNames));
    return QStringLiteral("SCN_BCCH_") + (named ? QString::fromLatin1(kNames[band]) : QString());
}

void Cls2G5ScannedBCCH::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Bytes 1 to 4 are checked before any field changes, so a short frame leaves the result as it was.
    const std::span<const std::uint8_t> result = FrameItems::Range(frame, 1, 4);
    // Index 0 is frame byte 1. Bytes 0x06 and 0x58 give channel 512 + 88 = 600 with the PCS flag
    // set, hence band 3; 0xAB in the next byte gives BSIC 5.3.
    arfcn_ = (result[0] & 3) << 8 | result[1];
    pcs_ = (result[0] & 4) != 0;
    bcchFound_ = (result[2] & 0x80) != 0;
    ncc_ = (result[2] >> 3) & 7;
    bcc_ = result[2] & 7;
    level_ = FctStd::SignedByte(result[3]);
}

QString Cls2G5ScannedBCCH::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(QStringLiteral("ARFCN"), line);
    MdlExport::AddExportField(QStringLiteral("BSIC"), line);
    MdlExport::AddExportField(QStringLiteral("RX lev"), line);
    return line;
}

QString Cls2G5ScannedBCCH::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    MdlExport::AddExportField(QString::number(arfcn_), line);
    MdlExport::AddExportField(BSIC(), line);
    MdlExport::AddExportField(QString::number(RxLev()), line);
    return line;
}
