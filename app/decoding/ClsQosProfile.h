#pragma once
// One quality-of-service profile of a PDP context: the 11 value octets of the release-99
// QoS information element (its octets 3 to 13). The octets are kept as read and every
// getter takes its field out of them; codes keep their standard meaning and are shown and
// exported as decimal numbers.
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>

class ClsFrame;
class ExportRowWriter;

class ClsQosProfile {
public:
    static constexpr int kOctets = 11;

    int DelayClass() const { return (octets_[0] >> 3) & 7; }
    int ReliabilityClass() const { return octets_[0] & 7; }
    int PeakThroughput() const { return octets_[1] >> 4; }
    int PrecedenceClass() const { return octets_[1] & 7; }
    int MeanThroughput() const { return octets_[2]; }
    // Empty (a null variant) for a profile that was never decoded, else the code 0 to 7.
    QVariant TrafficClass() const;
    int DeliveryOrder() const { return (octets_[3] >> 3) & 3; }
    int DeliveryOfErroneousSDU() const { return octets_[3] & 7; }
    int MaxSDUSize() const { return octets_[4]; }
    int ULMaximumBitRate() const { return octets_[5]; }
    int DLMAximumBitRate() const { return octets_[6]; }
    int ResidualBER() const { return octets_[7] >> 4; }
    int SDUErrorRadio() const { return octets_[7] & 0x0F; } // the SDU error ratio
    int TransferDelay() const { return octets_[8] >> 2; }
    int TrafficHandlingPriority() const { return octets_[8] & 3; }
    int ULGuaranteedBitRate() const { return octets_[9]; }
    int DLGuaranteedBitRate() const { return octets_[10]; }

    // Reads the 11 octets from content index `lStartDecodindOffset`, whatever length the
    // caller's record gave; a frame that ends earlier raises its index error and the profile
    // keeps its previous values.
    void Decode(const ClsFrame& SMFrame, int lStartDecodindOffset);
    // `sPrefix` joined to each of the 17 column names, ";"-separated.
    static QString TraceColumnHeader(const QString& sPrefix);
    // The 17 codes in header order; a blank profile leaves the traffic class empty.
    QString FormatToExport() const;
    // Writes ";" and each of those codes.
    void AddExportFields(ExportRowWriter& row) const;

private:
    std::array<std::uint8_t, kOctets> octets_{};
    bool decoded_ = false;
};
