/*
 * Decodes a block of counters at a given offset and turns them into texts and export fields.
 * Decode stores the raw numbers together with one validity octet. The text methods and
 * AddExportFields then test that octet's bits and pass the outcome on with the number. Two
 * counters depend on the phone's protocol version as well, and Gated decides that for this class
 * and for the downlink class derived from it.
 */
#include "c2G5QOSRLCStatUL.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "MobileInfo.h"
#include "QosTexts.h"

namespace {

enum Valid : std::uint8_t { Rate = 1, Throughput = 2, Transmitted = 4, Retransmitted = 8, Total = 16 };

} // namespace

bool c2G5QOSRLCStatUL::Gated(const MobileInfo* mobileInfo)
{
    // Without phone information the answer is false, so only the short block is read.
    return mobileInfo && mobileInfo->LaterProtocolVersion(QStringLiteral("4.06.00"));
}

void c2G5QOSRLCStatUL::Decode(const ClsFrame& frame, int offset, const MobileInfo* mobileInfo)
{
    const bool gated = Gated(mobileInfo);
    // The short block is items 0 to 9: validity, rate and two 32-bit counters. The long one adds
    // two more counters, at 10 to 13 and 14 to 17.
    const auto b = FrameItems::Range(frame, offset, gated ? 18 : 10);
    validity_ = b[0];
    // The top bit is not part of the rate: 0xE4 gives 100.
    retransmittedRate_ = b[1] & 0x7F;
    throughput_ = BigEndian::U32(b, 2);
    dataTransmitted_ = BigEndian::U32(b, 6);
    // For a short block both fields keep their former values, so readers must go by the validity
    // bits.
    if (gated) {
        dataRetransmitted_ = BigEndian::U32(b, 10);
        totalTransmitted_ = BigEndian::U32(b, 14);
    }
}

QString c2G5QOSRLCStatUL::Rbr() const
{
    return QosTexts::GrowthRatio((validity_ & Transmitted) && (validity_ & Retransmitted), dataTransmitted_,
                                 PrevDataTransmitted, dataRetransmitted_, PrevDataRetransmitted);
}

QString c2G5QOSRLCStatUL::DataThroughput() const
{
    return QosTexts::IfValid(validity_ & Throughput, QosTexts::Kbits(throughput_));
}

QString c2G5QOSRLCStatUL::DataBlocksTransmitted() const
{
    return QosTexts::IfValid(validity_ & Transmitted, QString::number(dataTransmitted_));
}

QString c2G5QOSRLCStatUL::RetransmittedRate() const
{
    return QosTexts::IfValid(validity_ & Rate, QString::number(retransmittedRate_));
}

QString c2G5QOSRLCStatUL::DataBlocksRetransmitted() const
{
    return QosTexts::IfValid(validity_ & Retransmitted, QString::number(dataRetransmitted_));
}

QString c2G5QOSRLCStatUL::TotalBlocksTransmitted() const
{
    return QosTexts::IfValid(validity_ & Total, QString::number(totalTransmitted_));
}

QString c2G5QOSRLCStatUL::TraceColumnHeader() const
{
    return QStringLiteral("UL Data Throughput;UL Data blocks Transmitted;UL Data blocks retransmitted;"
                          "UL blocks transmitted");
}

void c2G5QOSRLCStatUL::AddExportFields(ExportRowWriter& row) const
{
    QosTexts::AddKbits(validity_ & Throughput, throughput_, row);
    row.Gated(validity_ & Transmitted, dataTransmitted_);
    row.Gated(validity_ & Retransmitted, dataRetransmitted_);
    row.Gated(validity_ & Total, totalTransmitted_);
}
