/*
 * Splits a frame into an uplink block, a downlink block and a trailing error-rate byte, finding
 * each through the lengths before it, and writes the two records as one export row.
 */
#include "Cls2G5QOSRLC.h"

#include "ClsFrame.h"
#include "MdlExport.h"

void Cls2G5QOSRLC::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    // Decode into fresh records so that a frame that fails half-way changes nothing.
    c2G5QOSRLCStatUL up;
    c2G5QOSRLCStatDL down;
    const int lu = frame.Item(0);
    if (lu > 0)
        up.Decode(frame, 1, mobileInfo);
    const int ld = frame.Item(1 + lu);
    if (ld > 0)
        down.Decode(frame, 2 + lu, mobileInfo);
    // With lu = 10 and ld = 12 the downlink length is item 11, the downlink block starts at 12 and
    // this byte is item 24.
    const std::uint8_t bler = frame.Item(2 + lu + ld);
    upLink_ = up;
    downLink_ = down;
    bler_ = bler;
}

QString Cls2G5QOSRLC::DownlinkBLER() const
{
    // Bit 7 marks the value as valid: 0x85 reads "5", 0x05 reads "***".
    return bler_ & 0x80 ? QString::number(bler_ & 0x7F) : QStringLiteral("***");
}

QString Cls2G5QOSRLC::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(upLink_.TraceColumnHeader(), line);
    MdlExport::AddExportField(downLink_.TraceColumnHeader(), line);
    return line;
}

void Cls2G5QOSRLC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    upLink_.AddExportFields(row);
    downLink_.AddExportFields(row);
}
