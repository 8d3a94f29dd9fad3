#pragma once
// The uplink RLC data-transfer counters of a QoS RLC report, each with its validity bit.
// Counters are held unsigned: the phone's 32-bit counters may use their top bit.
// `Rbr` compares with the previous report's counters, which the reader sets through the
// Prev fields before reading it.
#include <QString>

#include <cstdint>

class ClsFrame;
class ExportRowWriter;
class MobileInfo;

class c2G5QOSRLCStatUL {
public:
    virtual ~c2G5QOSRLCStatUL() = default;

    std::uint32_t PrevDataTransmitted = 0;
    std::uint32_t PrevDataRetransmitted = 0;

    QString Rbr() const;
    QString DataThroughput() const;
    QString DataBlocksTransmitted() const;
    QString RetransmittedRate() const;
    QString DataBlocksRetransmitted() const;
    QString TotalBlocksTransmitted() const;
    // Reads the block at content item `offset`; the counters from offset + 10 on exist only
    // for phones later than protocol version 4.06.00.
    virtual void Decode(const ClsFrame& frame, int offset, const MobileInfo* mobileInfo);
    virtual QString TraceColumnHeader() const;
    // Writes ";" and each of DataThroughput, DataBlocksTransmitted, DataBlocksRetransmitted,
    // TotalBlocksTransmitted.
    virtual void AddExportFields(ExportRowWriter& row) const;

    // Raw values, for readers that keep the previous report's counters.
    std::uint32_t dataBlocksTransmittedValue() const { return dataTransmitted_; }
    std::uint32_t dataBlocksRetransmittedValue() const { return dataRetransmitted_; }
    std::uint32_t totalBlocksTransmittedValue() const { return totalTransmitted_; }

protected:
    static bool Gated(const MobileInfo* mobileInfo);

    std::uint8_t validity_ = 0;
    std::uint8_t retransmittedRate_ = 0;
    std::uint32_t throughput_ = 0;
    std::uint32_t dataTransmitted_ = 0;
    std::uint32_t dataRetransmitted_ = 0;
    std::uint32_t totalTransmitted_ = 0;
};
