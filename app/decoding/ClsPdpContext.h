#pragma once
// One PDP context record of the SM layer-state report: NSAPI, SM state, radio priority,
// PDP type, address, access point name and up to three QoS profiles (required, minimal,
// negotiated). A profile the frame did not carry reads as a blank profile.
#include "ClsQosProfile.h"

#include <QVarLengthArray>

#include <cstdint>

class ExportRowWriter;

class ClsPdpContext {
public:
    int Nsapi() const { return nsapi_; }
    // "inactive", "active pending", "inactive pending", "active"; empty for other codes.
    QString SMState() const;
    int RadioPriority() const { return radioPriority_; }
    // "IP address" or "PPP address"; empty for codes 0 and 3.
    QString PDPTypeNumber() const;
    // Each octet in decimal after a blank, the octets separated by dots (" 10. 0. 0. 1").
    QString IPAddress() const;
    const ClsQosProfile& RequiredQOS() const { return required_; }
    const ClsQosProfile& MinimalQOS() const { return minimal_; }
    const ClsQosProfile& NegotiatedQOS() const { return negotiated_; }
    // The access point name's octets as Windows-1252 characters.
    QString APN() const;

    // Decodes the record that starts at content index `lStartDecodingOffset`; the caller
    // steps over the record by its own length byte. A frame that ends inside the record
    // raises its index error and the context keeps its previous values.
    void Decode(const ClsFrame& SMFrame, int lStartDecodingOffset);
    // `sPrefix` before each of the 57 column names (6 of the context, 17 per QoS profile).
    static QString TraceColumnHeader(const QString& sPrefix);
    // Writes ";" and each of the context's 57 fields.
    void AddExportFields(ExportRowWriter& row) const;

private:
    QLatin1StringView SMStateText() const;
    QLatin1StringView PDPTypeText() const;
    // IPAddress's characters.
    QVarLengthArray<char, 64> AddressText() const;

    std::uint8_t nsapi_ = 0;
    std::uint8_t smState_ = 0;
    std::uint8_t radioPriority_ = 0;
    std::uint8_t pdpType_ = 0;
    QVarLengthArray<std::uint8_t, 16> address_;
    ClsQosProfile required_;
    ClsQosProfile minimal_;
    ClsQosProfile negotiated_;
    QVarLengthArray<std::uint8_t, 32> apn_;
};
