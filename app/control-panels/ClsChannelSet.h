#pragma once
// One channel range of a frequency set: its first and last channel (ARFCN). Nothing forces
// the start below the end; only the text parser of ClsChannelSets does.
#include <QString>

#include <cstdint>

class ClsChannelSet {
public:
    ClsChannelSet() = default;
    ClsChannelSet(std::int32_t start, std::int32_t end) : start_(start), end_(end) {}

    std::int32_t StartChannel() const { return start_; }
    void setStartChannel(std::int32_t channel) { start_ = channel; }
    std::int32_t EndChannel() const { return end_; }
    void setEndChannel(std::int32_t channel) { end_ = channel; }

    // "25" when start and end are equal, else "25-45".
    QString ToAscii() const;

    bool operator==(const ClsChannelSet&) const = default;

private:
    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
};
