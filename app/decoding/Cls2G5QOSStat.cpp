/*
 * Unpacks one direction's ten-byte record and gives out each value as text or export field, gated
 * by its own bit of the validity byte. Decode keeps the raw numbers whatever the bits say; the
 * gate is applied on output.
 */
#include "Cls2G5QOSStat.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "QosTexts.h"

#include <QStringList>

void Cls2G5QOSStat::Decode(const ClsFrame& frame, int offset)
{
    const auto b = FrameItems::Range(frame, offset, 10);
    validity_ = b[0];
    retransmittedRate_ = b[1] & 0x7F;
    // Most significant byte first: 00 00 01 2C gives 300.
    throughput_ = BigEndian::U32(b, 2);
    totalTransmitted_ = BigEndian::U32(b, 6);
}

QString Cls2G5QOSStat::DataThroughput() const
{
    return QosTexts::IfValid(validity_ & 2, QosTexts::Kbits(throughput_));
}

QString Cls2G5QOSStat::TotalTransmitted() const
{
    return QosTexts::IfValid(validity_ & 4, QString::number(totalTransmitted_));
}

QString Cls2G5QOSStat::RetransmittedRate() const
{
    return QosTexts::IfValid(validity_ & 1, QString::number(retransmittedRate_));
}

QString Cls2G5QOSStat::TraceColumnHeader(const QString& prefix) const
{
    return QStringList{prefix + QStringLiteral("Data Throughput"), prefix + QStringLiteral("Total Transmitted"),
                       prefix + QStringLiteral("Retransmitted Rate")}
        .join(QLatin1Char(';'));
}

void Cls2G5QOSStat::AddExportFields(ExportRowWriter& row) const
{
    // The fields follow the order of the column header, not that of the validity bits.
    QosTexts::AddKbits(validity_ & 2, throughput_, row);
    row.Gated(validity_ & 4, totalTransmitted_);
    row.Gated(validity_ & 1, retransmittedRate_);
}
