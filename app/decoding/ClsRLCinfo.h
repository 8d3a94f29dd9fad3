#pragma once
// One direction of the RLC layer-state report: the timeslots allocated, the coding scheme
// of each of the 8 timeslots, the temporary flow identity and the RLC mode.
#include <QString>

#include <array>
#include <cstdint>

class ClsFrame;
class ExportRowWriter;

class ClsRLCinfo {
public:
    // Bit n set when timeslot n is allocated.
    std::uint8_t TimeslotAlloc() const { return allocation_; }
    // The scheme's family: 0 GPRS CS (codes 0-3 and 15), 1 EGPRS MCS (4-12), 2 (13, 14).
    // Timeslots outside 0 to 7 raise an out-of-range AppError here and below.
    std::int32_t CSType(std::int32_t TSnumber) const;
    // The scheme's number within its family (CS1 gives 1, MCS9 9, code 15 gives 0).
    std::int32_t CSvalue(std::int32_t TSnumber) const;
    // "***" for a timeslot not allocated, else the scheme's text ("CS1" ... "MCS9", "T").
    QString CsToStr(std::int32_t TSnumber) const;
    // The TFI in decimal when its valid bit is set, else "***".
    QString TFI() const;
    // "ACK" or "UNACK".
    QString AckMode() const;

    // Reads the six octets of one direction block from content index `lOffset`: the
    // allocation, four octets of two codes each (low nibble first) and the TFI octet. A frame
    // that ends inside the block raises its index error and leaves the direction as it was.
    void Decode(const ClsFrame& FrameToDecode, int lOffset);
    // TFI, AckMode and CsToStr of timeslots 0 to 7, ";"-joined.
    QString FormatToExport() const;
    // The same ten fields as fields of an export row.
    void AddExportFields(ExportRowWriter& row) const;
    // TFI, Ack Mode and the eight CS_TS columns, each after `sPrefix`.
    static QString TraceColumnHeader(const QString& sPrefix);

private:
    std::uint8_t Code(std::int32_t TSnumber) const;
    // CsToStr's and AckMode's texts without building a QString.
    const char* SchemeText(std::int32_t TSnumber) const;
    const char* AckModeText() const { return acknowledged_ ? "ACK" : "UNACK"; }

    std::uint8_t allocation_ = 0;
    std::array<std::uint8_t, 4> codes_{}; // timeslot 2k in bits 3-0, 2k + 1 in bits 7-4
    std::uint8_t tfi_ = 0;                // bit 5 valid, bits 4-0 the TFI
    bool acknowledged_ = false;
};
