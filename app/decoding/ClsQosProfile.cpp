/*
 * Copies the fixed block of QoS octets and exports the codes packed in it as numbers. The column
 * names and the row's values are two separate lists that must stay in the same order, so a change
 * to one needs the same change in the other. A profile that was never decoded has all octets zero,
 * so its codes export as 0, except for the traffic class, which is left empty.
 */
#include "ClsQosProfile.h"

#include "FrameItems.h"
#include "MdlExport.h"

#include <algorithm>

namespace {

// Export order, which differs from the order of the octets.
const char* const kColumns[] = {
    "Delay Class", "Reliability Class", "Precedence Class", "Traffic Class", "Mean Throughput",
    "Peak Throughput", "Delivery Order", "Delivery Of Err. SDU", "Max SDU Size", "SDU Err Radio",
    "UL Max Bit Rate", "UL Guaranteed Bit Rate", "DL Max Bit Rate", "DL Guaranteed Bit Rate",
    "Residual BER", "Transfer Delay", "Traffic Handling Priority"};

} // namespace

QVariant ClsQosProfile::TrafficClass() const
{
    // The class is the top three bits: for 0x69 it is 3, while the lower bits give delivery order
    // 1 and erroneous-SDU code 1.
    return decoded_ ? QVariant(octets_[3] >> 5) : QVariant();
}

void ClsQosProfile::Decode(const ClsFrame& SMFrame, int lStartDecodindOffset)
{
    const auto read = FrameItems::Range(SMFrame, lStartDecodindOffset, kOctets);
    std::copy(read.begin(), read.end(), octets_.begin());
    decoded_ = true;
}

QString ClsQosProfile::TraceColumnHeader(const QString& sPrefix)
{
    QString header;
    for (const char* column : kColumns) {
        if (!header.isEmpty())
            header += QLatin1Char(';');
        header += sPrefix;
        header += QLatin1String(column);
    }
    return header;
}

QString ClsQosProfile::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void ClsQosProfile::AddExportFields(ExportRowWriter& row) const
{
    // The getters return masked or shifted octets, which are never negative, so -1 cannot clash
    // with a real code.
    constexpr int kTrafficClass = -1; // the one field that may be empty
    const int codes[] = {DelayClass(), ReliabilityClass(), PrecedenceClass(), kTrafficClass, MeanThroughput(),
                         PeakThroughput(), DeliveryOrder(), DeliveryOfErroneousSDU(), MaxSDUSize(),
                         SDUErrorRadio(), ULMaximumBitRate(), ULGuaranteedBitRate(), DLMAximumBitRate(),
                         DLGuaranteedBitRate(), ResidualBER(), TransferDelay(), TrafficHandlingPriority()};
    for (const int code : codes) {
        if (code != kTrafficClass)
            row.Number(code);
        else if (decoded_)
            row.Number(octets_[3] >> 5);
        else
            row.Field(QLatin1StringView());
    }
}
