#include "Cls2G5QOSLLC.h"

#include "ClsFrame.h"
#include "MdlExport.h"

void Cls2G5QOSLLC::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // The uplink record always starts at item 1, whatever its announced length; that length
    // only places the downlink record.
    Cls2G5QOSStat up, down;
    const int lu = frame.Item(0);
    up.Decode(frame, 1);
    (void)frame.Item(1 + lu);  // the downlink length: read, not used
    down.Decode(frame, 2 + lu);
    upLink_ = up;
    downLink_ = down;
}

QString Cls2G5QOSLLC::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(upLink_.TraceColumnHeader(QStringLiteral("UL ")), line);
    MdlExport::AddExportField(downLink_.TraceColumnHeader(QStringLiteral("DL ")), line);
    return line;
}

void Cls2G5QOSLLC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    upLink_.AddExportFields(row);
    downLink_.AddExportFields(row);
}
