#include "FctStdText.h"
#include "Cls2G5LLC.h"

#include "ClsPlmn.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <algorithm>

QString Cls2G5LLC::CipheringKey() const
{
    if (algorithm_ == 0)
        return QStringLiteral("***");
    return QLatin1Char(' ') + FctStd::HexOctets(kc_);
}

QString Cls2G5LLC::CipheringAlgo() const
{
    switch (algorithm_) {
    case 0: return QStringLiteral("No ciph.");
    case 1: return QStringLiteral("GEA/1");
    default: return QString();
    }
}

QVariant Cls2G5LLC::KCSequenceNumber() const
{
    if (algorithm_ == 0)
        return QStringLiteral("***");
    return int{keySequence_};
}

void Cls2G5LLC::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    const auto items = FrameItems::Range(FrameToDecode, 0, 9);
    std::copy_n(items.begin(), kc_.size(), kc_.begin());
    algorithm_ = (items[8] >> 3) & 7;
    keySequence_ = items[8] & 7;
}

QString Cls2G5LLC::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (const char* column : {"Key Kc", "Ciph. algo", "Kc seq. num"})
        MdlExport::AddExportField(QLatin1String(column), line);
    return line;
}

QString Cls2G5LLC::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    MdlExport::AddExportField(CipheringKey(), line);
    MdlExport::AddExportField(CipheringAlgo(), line);
    MdlExport::AddExportField(KCSequenceNumber().toString(), line);
    return line;
}
