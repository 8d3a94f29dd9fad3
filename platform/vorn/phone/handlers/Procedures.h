#pragma once
// What the services-and-procedures handlers of a simulated phone (application 2, type 8)
// share: whether the host asked for event notifications, and how an event goes out.
#include "phone/PhoneContext.h"

namespace vorn::procedures {

inline constexpr std::uint8_t Type = 8;
inline constexpr std::uint8_t EventSubtype = 4;

// The events the phone reports, by group (1 GSM, 2 GPRS, 3 GAN) and id.
inline constexpr std::uint8_t GroupGsm = 1;
inline constexpr std::uint8_t GroupGprs = 2;
inline constexpr std::uint8_t LocationAreaUpdateEvent = 1;   // GSM
inline constexpr std::uint8_t ImsiAttachEvent = 2;           // GSM
inline constexpr std::uint8_t ImsiDetachEvent = 3;           // GSM
inline constexpr std::uint8_t GprsAttachEvent = 1;           // GPRS
inline constexpr std::uint8_t GprsDetachEvent = 2;           // GPRS
inline constexpr std::uint8_t RoutingAreaUpdateEvent = 3;    // GPRS

struct Notification {
    bool on = false;
};

// An information frame of subtype 4 (a length, the group and the id), sent only while
// event notification is on.
inline void notify(PhoneContext& phone, std::uint8_t group, std::uint8_t id)
{
    if (phone.state<Notification>().on)
        phone.inform(Aid2G5, Type, EventSubtype, phonevalue::lengthPrefixed(Bytes{group, id}));
}

} // namespace vorn::procedures
