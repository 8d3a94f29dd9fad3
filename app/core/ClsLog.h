#pragma once
// The frame log: the newest frames sent to and received from the phone, oldest first,
// positions counted from 1. Bounded by MaxItemNumber; each Add drops at most one old frame.
#include "FrameRef.h"

#include <QObject>

#include <cstdint>
#include <deque>

class ClsLog : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t DefaultMaxItemNumber = 256;

    explicit ClsLog(QObject* parent = nullptr) : QObject(parent) {}

    std::int32_t MaxItemNumber() const { return maxItemNumber_; }
    void setMaxItemNumber(std::int32_t lNewMaxItemNumber) { maxItemNumber_ = lNewMaxItemNumber; }
    // Appends the frame, drops the oldest when the log is now over capacity, raises Change.
    void Add(FrameRef FrameToLog);
    // Removes the frame at position Index (1 = oldest); raises no event.
    void Remove(std::int32_t Index);
    // Removes every frame, then raises Change.
    void Reset();
    std::int32_t count() const { return static_cast<std::int32_t>(frames_.size()); }
    // The frame at position Index (1 = oldest); another position is an index error.
    const FrameRef& Item(std::int32_t Index) const;

    // NewEnum: the frames, oldest first.
    auto begin() const { return frames_.begin(); }
    auto end() const { return frames_.end(); }

signals:
    void Change();   // 1

private:
    std::size_t position(std::int32_t index) const;

    std::int32_t maxItemNumber_ = DefaultMaxItemNumber;
    std::deque<FrameRef> frames_;
};
