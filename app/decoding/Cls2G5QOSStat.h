#pragma once
// One direction of the LLC data-transfer statistics: throughput, total transmitted and
// retransmitted rate, each with its validity bit.
#include <QString>

#include <cstdint>

class ClsFrame;
class ExportRowWriter;

class Cls2G5QOSStat {
public:
    QString DataThroughput() const;
    QString TotalTransmitted() const;
    QString RetransmittedRate() const;
    // Reads the 10-byte record at content item `offset`.
    void Decode(const ClsFrame& frame, int offset);
    QString TraceColumnHeader(const QString& prefix) const;
    // Writes ";" and each of DataThroughput, TotalTransmitted, RetransmittedRate.
    void AddExportFields(ExportRowWriter& row) const;

private:
    std::uint8_t validity_ = 0;
    std::uint8_t retransmittedRate_ = 0;
    std::uint32_t throughput_ = 0;
    std::uint32_t totalTransmitted_ = 0;
};
