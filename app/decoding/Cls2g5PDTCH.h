#pragma once
// The PDTCH channel description of the MAC report: TSC, hopping, timing advance with the
// uplink and downlink TA timeslot and index, and one ARFCN or the hopping parameters with a
// list of ARFCNs.
#include "ClsFrame.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

class ExportRowWriter;

class Cls2g5PDTCH {
public:
    QString TSC() const;
    // The hopping code as a number (0: one channel, no hopping; 1 to 3); the text "***" while
    // the description is not valid.
    QVariant HoppingType() const;
    QString TA() const;
    QString TA_TN_UL() const;
    QString TA_INDEX_UL() const;
    QString TA_TN_DL() const;
    QString TA_INDEX_DL() const;
    // "***" also for hopping code 0, which carries no MAIO and HSN.
    QString MAIO() const;
    QString HSN() const;
    // The channel list in frame order.
    const std::vector<std::int32_t>& ARFCN() const { return arfcn_; }

    // Decodes the part from content byte `offset` on, whatever its length byte says, and
    // appends its channels to the list. A frame too short raises its index error and changes
    // nothing.
    void Decode(const ClsFrame& frame, std::int32_t offset);
    // Clears the valid flag and empties the channel list.
    void Reset();
    // The 10 columns "TSC" to "ARFCN".
    static QString TraceColumnHeader();
    // The 10 fields ";"-joined; the last is the channel list joined by ",".
    QString FormatToExport() const;
    // The 10 fields as fields of an export row.
    void AddExportFields(ExportRowWriter& row) const;

private:
    struct Fields {
        std::uint8_t tsc = 0;
        std::uint8_t hopping = 0;
        bool taValid = false;
        std::uint8_t ta = 0;
        bool ulValid = false;
        std::uint8_t ulTimeslot = 0;
        std::uint8_t ulIndex = 0;
        bool dlValid = false;
        std::uint8_t dlTimeslot = 0;
        std::uint8_t dlIndex = 0;
        std::uint8_t maio = 0;
        std::uint8_t hsn = 0;
    };
    QString Number(bool shown, std::uint8_t value) const;

    bool valid_ = false;
    Fields f_;
    std::vector<std::int32_t> arfcn_;
};
