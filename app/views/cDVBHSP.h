#pragma once
// The DVB-H services-and-procedures service (application 3, frame type 8): switches the
// phone's TV receiver on and off, asks how many services it has found and the details of
// each, plays and stops a service, and announces the answers as events.
//
// Created by cAIdDVBH, which hands it every application-3 frame of type 8. It never waits
// for an answer.
#include "cDVBHService.h"

#include <QObject>

#include <cstdint>
#include <memory>

class ClsFrame;
class cAIdDVBH;

class cDVBHSP : public QObject {
    Q_OBJECT
public:
    explicit cDVBHSP(cAIdDVBH* parent = nullptr) : parent_(parent) {}

    // The owning cAIdDVBH (hides QObject::setParent: the services have no Qt parent).
    cAIdDVBH* Parent() const { return parent_; }
    void setParent(cAIdDVBH* parent) { parent_ = parent; }
    // The TV state last received (0 off, 1 on, 2 as the phone reports it).
    std::int32_t TVState() const { return tvState_; }
    // Frames of type 8: replies (category 2) and information frames (category 4). A failed
    // reply is ignored; a frame too short for what it announces raises the frame's index
    // error and raises no event.
    void Decode(const ClsFrame& frame);

    void RequestTVState();
    void RequestNumberOfService();
    void RequestServiceState();
    // The index (0-65535) as two bytes, most significant first.
    void RequestServiceDetails(std::int32_t ServiceIndex);
    // 1 start, 0 stop.
    void StartStopTV(std::int32_t TVState);
    // Action 1 plays the service of that index; Action 0 stops playing (the index is not sent).
    void PlayService(std::int32_t Action, std::int32_t ServiceIndex);

signals:
    void TVStateChange(std::int32_t TVState);                                  // 1
    void NumberOfServiceUpdated(std::int32_t Number);                          // 2
    void ServiceDetailsUpdated(const std::shared_ptr<cDVBHService>& Service);  // 3
    void ServiceStop();                                                        // 4
    void ServicePlay(std::int32_t ServiceID);                                  // 5
    void ServiceBuffering(std::int32_t ServiceID);                             // 6

private:
    void DecodeServiceInfo(const ClsFrame& frame);

    cAIdDVBH* parent_;
    std::uint8_t tvState_ = 0;
};
