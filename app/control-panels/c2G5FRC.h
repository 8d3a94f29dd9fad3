#pragma once
// The forcing service of application 2 (frame type 3): the state of every forcing subtype
// 0 to 10 as the phone last reported it, the number of active forcings, the configuration
// request, and the reset at the end of a connection. The forcing commands, the values of
// the forcings and the layer-message forcing slots come with the forcing work, in this class.
//
// Created by cAId2G5, which hands it every application-2 frame of type 3.
#include <QObject>

#include <array>
#include <cstdint>

class ClsFrame;
class cAId2G5;

class c2G5FRC : public QObject {
    Q_OBJECT
public:
    static constexpr int SubtypeCount = 11;   // forcing subtypes 0 to 10
    static constexpr std::int32_t ConfigurationSubtype = 31;

    explicit c2G5FRC(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    std::int32_t NbActive() const { return nbActive_; }
    // The stored state of forcing subtype 0 to 10 (0 inactive); another subtype is an index error.
    std::int32_t State(std::int32_t SubType) const;
    // The request of type 3 and SubType (31: the forcing configuration bitmap), no content.
    void RequestConfiguration(std::int32_t SubType = ConfigurationSubtype);
    // Frames of type 3: a configuration reply raises ConfigUpdated; other replies and
    // information frames (not subtype 31) report the state of one forcing.
    void Decode(const ClsFrame& frame);
    // Every state 0, no active forcing, then ConfigUpdated(0).
    void Reset();

signals:
    void ConfigUpdated(std::int32_t ConfigBitmap);                  // 1
    void StateChange(std::int32_t SubType, std::int32_t State);     // 2

private:
    void DecodeForcingState(const ClsFrame& frame);

    cAId2G5* parent_;
    std::array<std::int32_t, SubtypeCount> states_{};
    std::int32_t nbActive_ = 0;
};
