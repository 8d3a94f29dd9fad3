/*
 * Decodes the two direction blocks of a frame into temporary records, stores them together once
 * both have been read, and exports them as one row.
 */
#include "Cls2G5RLC.h"

void Cls2G5RLC::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    // The uplink block's own length (at 1 + D) is not used: its six octets follow it.
    const int downLength = FrameToDecode.Item(0);
    ClsRLCinfo down;
    ClsRLCinfo up;
    down.Decode(FrameToDecode, 1);
    // With a downlink length of 6 the uplink length sits at 7 and its block starts at 8.
    up.Decode(FrameToDecode, 2 + downLength);
    downLink_ = down;
    upLink_ = up;
}

QString Cls2G5RLC::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(ClsRLCinfo::TraceColumnHeader(QStringLiteral("UL_")), line);
    MdlExport::AddExportField(ClsRLCinfo::TraceColumnHeader(QStringLiteral("DL_")), line);
    return line;
}

void Cls2G5RLC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    upLink_.AddExportFields(row);
    downLink_.AddExportFields(row);
}
