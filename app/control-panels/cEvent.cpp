/*
 * Decodes a frame into event type, group and id, which the text methods look up in DefMessageType;
 * both items are read before any field is stored.
 */
#include "cEvent.h"

#include "ClsFrame.h"
#include "DefMessageType.h"

QString cEvent::EventGroupToText() const
{
    return DefMessageType::EventGroupText(eventGroup_);
}

QString cEvent::EventIDToText() const
{
    return DefMessageType::EventIdText(eventGroup_, eventId_);
}

void cEvent::Decode(const ClsFrame& frame)
{
    const bool error = frame.Category() == 5;
    const int first = error ? 2 : 1;
    const std::int32_t group = frame.Item(first);
    const std::int32_t id = frame.Item(first + 1);
    eventType_ = error ? ErrorEvent : InformationEvent;
    eventGroup_ = group;
    eventId_ = id;
}
