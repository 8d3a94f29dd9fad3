#include "Cls2G5RLC.h"

#include "MdlExport.h"

void Cls2G5RLC::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    // The uplink block's own length (at 1 + D) is not used: its six octets follow it.
    const int downLength = FrameToDecode.Item(0);
    ClsRLCinfo down;
    ClsRLCinfo up;
    down.Decode(FrameToDecode, 1);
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

QString Cls2G5RLC::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    MdlExport::AddExportField(upLink_.FormatToExport(), line);
    MdlExport::AddExportField(downLink_.FormatToExport(), line);
    return line;
}
