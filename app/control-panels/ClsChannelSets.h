#pragma once
// The channel ranges of one frequency band, in the order they were added, with the parser
// of the text form the user types ("12;3;25-45;56") and the check of a channel against the
// band. The parser's two positions tell the editor which number to select after an error.
#include "ClsChannelSet.h"

#include <QString>

#include <cstdint>
#include <vector>

class ClsChannelSets {
public:
    // Result codes of CheckChannel and FormatChannelList.
    enum : std::int32_t {
        Success = 0,
        NotAnArfcn = -1000,          // the number is no channel of any band
        OtherBand = -1001,           // the number is a channel of another band
        UnexpectedChar = -1002,      // a character the grammar does not allow there
        EndBelowStart = -1003,       // the end of a range is lower than its start
    };

    // 1-based position of the first digit of the number most recently begun, and the
    // position just behind its last digit read (0 after creation and CLear).
    std::int32_t StartDefaultIndex() const { return startDefaultIndex_; }
    std::int32_t EndDefaultIndex() const { return endDefaultIndex_; }

    std::int32_t count() const { return static_cast<std::int32_t>(ranges_.size()); }
    // The range at a 1-based position; another position is an index error.
    const ClsChannelSet& Item(std::int32_t index) const;
    ClsChannelSet& Item(std::int32_t index);
    const ClsChannelSet& FrequencySet(std::int32_t index) const { return Item(index); }
    // Appends a range; an equal range already in the list is kept beside it.
    void Add(const ClsChannelSet& FrequencySet) { ranges_.push_back(FrequencySet); }
    // Removes the first range whose text form is `text`; none: nothing happens.
    void Remove(const QString& text);
    void CLear();
    // The text forms of the ranges joined by ";" (empty for no range).
    QString ToAscii() const;

    // 0 when `Channel` (plus 1024 for band 3, PCS 1900) is a channel of band `BandParam`,
    // -1000 when it is no channel at all, -1001 when it belongs to another band.
    static std::int32_t CheckChannel(std::int32_t BandParam, std::int32_t Channel);
    // Replaces the ranges by those of the text, item by item; stops at the first error and
    // keeps the ranges read before it.
    std::int32_t FormatChannelList(std::int32_t BandParam, const QString& StrChannelList);

    // NewEnum: the ranges in order.
    auto begin() const { return ranges_.begin(); }
    auto end() const { return ranges_.end(); }

    bool operator==(const ClsChannelSets& other) const { return ranges_ == other.ranges_; }

private:
    std::vector<ClsChannelSet> ranges_;
    std::int32_t startDefaultIndex_ = 0;
    std::int32_t endDefaultIndex_ = 0;
};
