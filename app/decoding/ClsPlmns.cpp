#include "ClsPlmns.h"

#include "AppError.h"

const ClsPlmn& ClsPlmns::Item(int Index) const
{
    if (Index < 1 || Index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsPlmns"));
    return entries_[Index - 1];
}

int ClsPlmns::AddDecoded(const ClsFrame& frame, int offset, int count)
{
    for (int n = 0; n < count; ++n, offset += 3) {
        ClsPlmn plmn;
        int at = offset;
        plmn.Decode(frame, at);
        Add(plmn);
    }
    return offset;
}

QString ClsPlmns::TraceColumnHeader()
{
    static const QString header = [] {
        QString text = QStringLiteral("MCC 1;MNC 1");
        for (int n = 2; n <= kExportedPositions; ++n)
            text += QStringLiteral(";MCC%1;MNC%1").arg(n);
        return text;
    }();
    return header;
}

QString ClsPlmns::FormatToExport() const
{
    QString row;
    row.reserve(kExportedPositions * 8);
    for (const ClsPlmn& plmn : entries_) {
        if (!row.isEmpty())
            row += QLatin1Char(';');
        row += plmn.FormatToExport();
    }
    for (int n = count() + 1; n <= kExportedPositions; ++n) {
        if (!row.isEmpty())
            row += QLatin1Char(';');
        row += QLatin1String("***;***");
    }
    return row;
}
