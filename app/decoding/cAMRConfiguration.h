#pragma once
// The AMR configuration a report carries when the codec was set up or changed: the cause,
// the initial codec mode, the active codec set and up to three mode-switching thresholds
// with their hystereses (0.5 dB steps).
#include <QString>

#include <array>
#include <cstdint>

class ClsFrame;
class ExportRowWriter;

class cAMRConfiguration {
public:
    int NumberOfThreshold() const { return thresholds_; }
    QString ReconfigurationCause() const;
    QString CMI() const;
    QString CMIP() const { return cmip_ ? QStringLiteral("1") : QStringLiteral("0"); }
    int ACS() const { return acs_; }
    // Slot 1 to 3; any other slot raises the index error.
    QString Hysteresis(int slot) const;
    QString Threshold(int slot) const;
    // Reads the block whose first byte is content item `offset` (that byte itself is not read).
    void Decode(const ClsFrame& frame, int offset);
    // Writes ";" and each of ReconfigurationCause, CMI, CMIP, ACS, then Threshold and
    // Hysteresis of each slot.
    void AddExportFields(ExportRowWriter& row) const;

private:
    struct Slot {
        std::uint8_t threshold = 0;
        std::uint8_t hysteresis = 0;
        bool valid = false;
    };
    const Slot& SlotAt(int slot) const;

    std::uint8_t cause_ = 0;
    bool implicitRule_ = false;
    std::uint8_t cmi_ = 0;
    bool cmip_ = false;
    std::uint8_t acs_ = 0;
    std::uint8_t thresholds_ = 0;
    std::array<Slot, 3> slots_{};
};
