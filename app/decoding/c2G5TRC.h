#pragma once
// The trace service of application 2: the trace configuration the phone last reported per
// trace type (0 layer message, 1 QoS, 2 layer state, 7 radio link, 9 location), switching
// every trace off, and the reset at the end of a connection. Turning trace frames into
// report objects (and switching traces on, the configuration requests) comes with the trace
// service's own work, in this class.
//
// Created by cAId2G5, which hands it every application-2 frame of types 0, 1, 2, 7 and 9.
#include <QObject>

#include <array>
#include <cstdint>

class ClsFrame;
class cAId2G5;

class c2G5TRC : public QObject {
    Q_OBJECT
public:
    static constexpr int TraceTypeCount = 10;   // trace types 0 to 9

    explicit c2G5TRC(cAId2G5* parent = nullptr) : parent_(parent) {}
    // Announces every trace type as switched off.
    ~c2G5TRC() override;

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    // The bitmap last reported for trace type 0 to 9; another type is an index error.
    std::int32_t Config(std::int32_t TraceType) const;
    // Sends bitmap 0 for the types 0, 2, 1, 7, then 9 when the phone declares type 9.
    void DeactivateAll();
    // Replies and information frames of subtype 31 store the reported bitmap.
    void Decode(const ClsFrame& frame);
    // Every bitmap to 0, then ConfigChange(type, 0) for each type 0, 2, 1, 7, 9 the phone declares.
    void Reset();

signals:
    void ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);   // 1

private:
    // The phone's supported-subtype bitmap of a type (0 without a phone object).
    std::int32_t supported(std::int32_t type) const;
    void DecodeConfigReply(const ClsFrame& frame);

    cAId2G5* parent_;
    std::array<std::int32_t, TraceTypeCount> config_{};
};
