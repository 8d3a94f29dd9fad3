#pragma once
// One phone event notification: an information or error event of a group (1 GSM, 2 GPRS,
// 3 GAN) with its id, decoded from a frame of type 8, subtype 4.
#include <QString>

#include <cstdint>

class ClsFrame;

class cEvent {
public:
    enum : std::int32_t { InformationEvent = 0, ErrorEvent = 1 };

    std::int32_t EventType() const { return eventType_; }
    std::int32_t EventID() const { return eventId_; }
    std::int32_t EventGroup() const { return eventGroup_; }
    QString EventGroupToText() const;
    QString EventIDToText() const;
    const QString& TimeStamp() const { return timeStamp_; }
    void setTimeStamp(const QString& text) { timeStamp_ = text; }
    // An information frame carries group and id in items 1 and 2, an error frame (category
    // 5) in items 2 and 3. A frame too short for them fails with an index error and leaves
    // the record as it was.
    void Decode(const ClsFrame& frame);

private:
    std::int32_t eventType_ = InformationEvent;
    std::int32_t eventGroup_ = 0;
    std::int32_t eventId_ = 0;
    QString timeStamp_;
};
