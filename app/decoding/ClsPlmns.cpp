/*
 * Holds PLMNs in the order added and pads their export to a fixed number of pairs, so that columns
 * after the list do not shift with its length.
 */
#include "ClsPlmns.h"

#include "AppError.h"
#include "MdlExport.h"

#include <algorithm>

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
        // The PLMN decoder moves its offset by only 2, so it gets a copy and the loop steps by the
        // full 3.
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
    return MdlExport::JoinedFields(*this);
}

void ClsPlmns::AddExportFields(ExportRowWriter& row) const
{
    for (const ClsPlmn& plmn : entries_)
        plmn.AddExportFields(row);
    // Two stars per unused position: three entries leave twelve positions, hence 24 stars.
    row.Stars(2 * std::max(0, kExportedPositions - count()));
}
