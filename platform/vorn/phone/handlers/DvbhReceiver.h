#pragma once
// The DVB-H receiver of a simulated phone (application 3), shared by the DVB-H answers and
// the coverage report: what the host has set (AV path, mute, volume), the TV and the service
// playing. A phone that does not declare DVB-H (technology bit 3) does not speak
// application 3. Kept for the phone's life, across connections, as a real phone keeps it.
//
// Answers and information frames carry item 0 as the length of the items after it.
#include "ScheduledCall.h"
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

#include <memory>

namespace vorn::dvbh {

inline constexpr std::uint8_t TechnologyDvbh = 0x08;

using errors::AidNotSupported;
using errors::WrongLength;
using errors::InvalidActionCode;
inline constexpr std::int32_t SettingsWrongId = 0x20C;
inline constexpr std::int32_t SettingsWrongValue = 0x20D;
inline constexpr std::int32_t AudioPathWrongValue = 0x20E;
inline constexpr std::int32_t UnknownService = 0x21A;

// Service states of the services-and-procedures answers.
inline constexpr std::uint8_t ServiceStopped = 0;
inline constexpr std::uint8_t ServicePlaying = 1;
inline constexpr std::uint8_t ServiceBuffering = 2;
// How long a service buffers before it plays.
inline constexpr std::int64_t BufferingMs = 1500;

struct Receiver {
    std::uint8_t avPath = 0;       // 0 normal screen, 1 full screen, 2 external output
    bool muted = false;
    std::uint8_t volume = 60;      // 0 to 100
    std::uint8_t tvState = 0;      // 0 off, 1 on
    std::uint8_t serviceState = ServiceStopped;
    std::uint16_t serviceIndex = 0;
    std::unique_ptr<ScheduledCall> buffering;   // the end of buffering, while it runs
};

inline bool declaresDvbh(const PhoneContext& phone)
{
    return (phone.config().technologies & TechnologyDvbh) != 0;
}

inline Receiver& receiver(PhoneContext& phone)
{
    return phone.state<Receiver>();
}

// A handler that runs `answer` on a phone that speaks DVB-H; other phones do not know
// application 3.
template <typename Answer>
PhoneHandler dvbhOnly(Answer answer)
{
    return [answer](PhoneContext& phone, const PhoneRequest& request) -> std::int32_t {
        return declaresDvbh(phone) ? answer(phone, request) : AidNotSupported;
    };
}

// Items as the DVB-H answers carry them: a length, then `items`.
inline Bytes counted(std::initializer_list<std::uint8_t> items)
{
    return phonevalue::lengthPrefixed(Bytes(items));
}

} // namespace vorn::dvbh
