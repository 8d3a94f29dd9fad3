/*
 * Decodes the ciphering state of an LLC report and presents it both through getters and as an
 * export row. Algorithm 0 acts as the shared gate: the key and its sequence number then read "***"
 * in either output, whatever the frame held. AlgoText serves both outputs, so their wording stays
 * the same.
 */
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

QLatin1StringView Cls2G5LLC::AlgoText() const
{
    switch (algorithm_) {
    case 0: return QLatin1StringView("No ciph.");
    case 1: return QLatin1StringView("GEA/1");
    default: return {};
    }
}

QString Cls2G5LLC::CipheringAlgo() const
{
    return AlgoText();
}

QVariant Cls2G5LLC::KCSequenceNumber() const
{
    if (algorithm_ == 0)
        return QStringLiteral("***");
    // An int here but text above, so a caller has to check what the variant holds before
    // calculating with it.
    return int{keySequence_};
}

void Cls2G5LLC::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    // All nine bytes are fetched before a member changes, which is what keeps the old report
    // intact on a short frame.
    const auto items = FrameItems::Range(FrameToDecode, 0, 9);
    std::copy_n(items.begin(), kc_.size(), kc_.begin());
    // Byte 0x0D gives algorithm 1 and key sequence 5.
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

void Cls2G5LLC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    if (algorithm_ == 0) {
        row.Stars(1);
    } else {
        // The key's text begins with a blank.
        char key[1 + FctStd::HexOctetsLength(std::tuple_size_v<decltype(kc_)>)];
        key[0] = ' ';
        FctStd::WriteHexOctets(kc_, key + 1);
        // The array has no terminating zero, so its full size is passed as the length: 24
        // characters.
        row.Field(QLatin1StringView(key, sizeof key));
    }
    row.Field(AlgoText());
    row.Gated(algorithm_ != 0, keySequence_);
}
