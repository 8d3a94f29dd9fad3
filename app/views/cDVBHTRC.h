#pragma once
// The DVB-H trace service (application 3, frame type 7): the trace bitmap the phone last
// reported, switching the DVB-H trace off, and the reset at a disconnection. Switching it
// on and the coverage reports come with the DVB-H work, in this class.
//
// Created by cAIdDVBH, which hands it every application-3 frame of type 7.
#include <QObject>

#include <array>
#include <cstdint>

class ClsFrame;
class cAIdDVBH;

class cDVBHTRC : public QObject {
    Q_OBJECT
public:
    static constexpr int TraceTypeCount = 10;   // trace types 0 to 9; only 7 is used
    static constexpr std::int32_t CoverageTraceType = 7;

    explicit cDVBHTRC(cAIdDVBH* parent = nullptr) : parent_(parent) {}

    // The owning cAIdDVBH (hides QObject::setParent: the services have no Qt parent).
    cAIdDVBH* Parent() const { return parent_; }
    void setParent(cAIdDVBH* parent) { parent_ = parent; }
    // The bitmap last stored for trace type 0 to 9; another type is an index error.
    std::int32_t Config(std::int32_t traceType) const;
    // Frames of type 7: a reply or information frame of subtype 31 stores the reported bitmap.
    void Decode(const ClsFrame& frame);
    // The type-7 bitmap to 0, then ConfigChange(7, 0).
    void Reset();
    // Sends bitmap 0 for type 7.
    void DeactivateAll();

signals:
    void ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);   // 1

private:
    cAIdDVBH* parent_;
    std::array<std::int32_t, TraceTypeCount> config_{};
};
