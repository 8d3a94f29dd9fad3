#pragma once
// One marker the user set in a trace, numeric (a numbered point) or vocal (a numbered voice
// note), decoded from a marker information frame (application 2, type 6, subtype 2). The
// record is filled once by Decode and only read afterwards.
#include <QString>

#include <cstdint>
#include <optional>

class ClsFrame;
namespace vorn {
class VornReplay;
}

class ClsMArker {
public:
    // "Numeric" for type 0, "Vocal" for type 1, "***" for any other type.
    QString sMarkerType() const;
    // The frame's time stamp as the phone sent it, unsigned: stamps of 2^31 and more stay positive.
    std::uint32_t TimeStamp() const { return timeStamp_; }
    // 0 numeric, 1 vocal: the low four bits of content item 1, so 0 to 15.
    std::int32_t MarkerType() const { return markerType_; }
    // The marker number, 0 to 255; a vocal marker's sound file is "Marker_" and its three digits.
    std::int32_t ID() const { return id_; }
    // "hh:mm:ss" of lTime's time of day (no date, no time-zone conversion); "***" for -1.
    QString sTime() const;
    // Seconds since 01/01/1970 00:00:00 on the phone's clock, 0 to 4294967295.
    double lTime() const { return lTime_; }
    // Reads items 1 (type) to 6 (time) of `frame`. A frame too short for them raises the
    // frame's own index error and leaves the record as it was.
    void Decode(const ClsFrame& frame);
    // The marker of the frame at `position` of a trace file; none when the frame cannot be read
    // or is too short for the marker's items.
    static std::optional<ClsMArker> ReadAt(const vorn::VornReplay& replay, std::int32_t position);

private:
    std::int32_t markerType_ = 0;
    std::int32_t id_ = 0;
    double lTime_ = 0;
    std::uint32_t timeStamp_ = 0;
};
