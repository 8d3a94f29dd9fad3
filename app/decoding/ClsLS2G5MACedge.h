#pragma once
// The EDGE part of the MAC report: RLC window sizes, the global BEP block and one BEP block
// per timeslot.
#include "ClsLS2G5MACBepBlock.h"

#include <array>

class ClsLS2G5MACedge {
public:
    const ClsLS2G5MACBepBlock& GlobalBEP() const { return globalBep_; }
    // The block of timeslot 0 to 7; any other timeslot raises an out-of-range AppError.
    const ClsLS2G5MACBepBlock& BEP(std::int32_t timeslot) const;
    QString UplinkWindowSize() const;
    QString DownlinkWindowSize() const;

    // Clears the valid flag; the blocks keep their state.
    void Reset() { valid_ = false; }
    // Decodes the part from content byte `offset` on: window sizes, the global block, then the
    // timeslot bit map, whose bit i announces the block of timeslot 7 - i (bit 0 first). Every
    // timeslot block is replaced by a new one, valid only when the map selected it. A frame too
    // short raises its index error and changes nothing.
    void Decode(const ClsFrame& frame, std::int32_t offset);
    // 38 columns: the window sizes, the global block ("Global") and timeslots 0 to 7 ("TS0" ...).
    static QString TraceColumnHeader();
    // The 38 fields ";"-joined.
    QString FormatToExport() const;
    // The window sizes ("***" while the part is not valid) and the nine blocks' levels as
    // fields of an export row.
    void AddExportFields(ExportRowWriter& row) const;

private:
    bool valid_ = false;
    std::int32_t uplinkWindowSize_ = 0;
    std::int32_t downlinkWindowSize_ = 0;
    ClsLS2G5MACBepBlock globalBep_;
    std::array<ClsLS2G5MACBepBlock, 8> timeslotBep_{};
};
