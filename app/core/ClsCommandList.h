#pragma once
// The commands sent and not yet acknowledged, newest first, positions counted from 1.
#include "FrameRef.h"

#include <cstdint>
#include <deque>

class ClsCommandList {
public:
    static constexpr std::int32_t NotFound = -1000;

    // Removes the first match of FindFirst and hands it out in FrameToAck: 0. Without a
    // match: NotFound, FrameToAck untouched.
    std::int32_t AckCommand(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, FrameRef& FrameToAck);
    // The frame at position Index (1 = newest); another position is an index error.
    const FrameRef& Item(std::int32_t Index) const;
    void Remove(std::int32_t Index);
    // Inserts the frame at position 1.
    void Add(FrameRef CdeFrame);
    std::int32_t count() const { return static_cast<std::int32_t>(frames_.size()); }
    // Position of the first frame from position 1 on with that application id, type and
    // subtype; -1 when there is none.
    std::int32_t FindFirst(std::int32_t lAId, std::int32_t lType, std::int32_t SubType) const;
    // Forgets every pending command (the connection they were sent on has ended).
    void Clear() { frames_.clear(); }

    // NewEnum: the frames, newest first.
    auto begin() const { return frames_.begin(); }
    auto end() const { return frames_.end(); }

private:
    std::size_t position(std::int32_t index) const;

    std::deque<FrameRef> frames_;
};
