#pragma once
// A named frequency set: the channel ranges of the five bands 0 GSM 850, 1 GSM 900,
// 2 DCS 1800, 3 PCS 1900 and 4 Band R. Filled from a by-set scan-parameter reply, or from
// a frequency-set file in the user parameter folder "FreqSet", which holds bands 0 to 3.
#include "ClsChannelSets.h"

#include <QString>

#include <array>
#include <cstdint>

class ClsFrame;

class cFreqSets {
public:
    static constexpr std::int32_t BandCount = 5;
    static constexpr std::int32_t NotInSet = -1000;   // FindInfBound: no range holds the channel

    const QString& Name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // The ranges of band 0 to 4; another band is an index error.
    ClsChannelSets& FreqSet(std::int32_t band);
    const ClsChannelSets& FreqSet(std::int32_t band) const;

    // The start of the last range (highest band, latest range) holding RF; NotInSet for none.
    std::int32_t FindInfBound(std::int32_t RF) const;
    bool IsRFinSet(std::int32_t RF) const;
    void CLear();

    // The ranges of a scan-parameter reply: the range count at content item lStartOffset,
    // then four bytes per range (two 11-bit channels); each range goes to the band of its
    // start, a range in no band is dropped. A reply shorter than it declares fails with an
    // index error and leaves the set as it was.
    void Decode(int lStartOffset, const ClsFrame& frame);

    // Writes the set's file (bands 0 to 3, replacing an existing file); false, with the
    // system's reason in `error`, when it cannot be written.
    bool Save(const QString& sXMLFileName, QString* error = nullptr) const;
    // Reads a frequency-set file. On a parse error, a channel that is no channel of its band
    // (ClsChannelSets::CheckChannel) or a range whose end is below its start, shows
    // "You have error " and the reason, leaves the set as it was and returns -1; 0 otherwise.
    // BAND elements whose BandID is no band, and SET elements whose channels are not
    // numbers, are skipped; a missing StartRF or EndRF reads 0.
    std::int32_t load(const QString& sXMLFileName);

    bool operator==(const cFreqSets& other) const { return name_ == other.name_ && bands_ == other.bands_; }

private:
    QString name_;
    std::array<ClsChannelSets, BandCount> bands_;
};
