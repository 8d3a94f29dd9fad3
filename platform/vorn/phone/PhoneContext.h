#pragma once
// What a handler or an emitter of the simulated phone may use: the phone's settings, its
// drive-test scenario and clocks, its trace configuration, and the ways to send a frame.
// Frames leave stamped with the TDMA frame number of the moment they are sent.
#include "phone/DriveScenario.h"
#include "phone/PhoneConfig.h"
#include "phone/PhoneTables.h"

#include "Clock.h"

#include <QString>

#include <map>
#include <memory>
#include <span>
#include <typeindex>

namespace vorn {

class PhoneContext {
public:
    virtual ~PhoneContext() = default;

    virtual const PhoneConfig& config() const = 0;
    virtual const PhoneTables& tables() const = 0;
    virtual hclock::Clock& clock() const = 0;
    // The scenario, brought up to the present.
    virtual const ScenarioState& scenario() = 0;
    virtual std::uint32_t frameNumber() const = 0;
    virtual std::int64_t clockSeconds() const = 0;
    // The phone's settings, as its setting commands left them.
    virtual PhoneSettings& settings() = 0;

    // The subtype bitmap switched on for a trace type; setting it starts and stops emitters.
    virtual std::uint32_t traceConfiguration(std::uint8_t aid, std::uint8_t type) const = 0;
    virtual void setTraceConfiguration(std::uint8_t aid, std::uint8_t type, std::uint32_t bitmap) = 0;
    // For a trace type whose emitters run in step (PhoneTables::runInStep): how far its time
    // base has run at the present tick; 0 while none of its subtypes is switched on.
    virtual std::int64_t inStepMs(std::uint8_t aid, std::uint8_t type) const = 0;

    // A successful reply (category 2) to `request`: result byte 0, then `items`.
    virtual void reply(const PhoneRequest& request, std::span<const std::uint8_t> items) = 0;
    // An information frame (category 4): result byte 0, then `items`.
    virtual void inform(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items) = 0;
    // A trace frame (category 3): `items` right after the time stamp.
    virtual void trace(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items) = 0;

    // What a handler file keeps for this phone (its stored sessions, a running retrieval):
    // one object of each type, created empty at first use and kept for the phone's life.
    template <typename T> T& state()
    {
        std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

// Value layouts shared by many answers.
namespace phonevalue {

// A length byte, then the bytes.
Bytes lengthPrefixed(std::span<const std::uint8_t> value);
// Text as one byte per character (Latin-1; other characters become "?").
Bytes text(const QString& value);
// 15 IMEI digits as 8 BCD bytes, low nibble first, the last high nibble 0xF.
Bytes imeiBcd(const QString& imei);
// Four bytes, most significant first.
Bytes u32(std::uint32_t value);

} // namespace phonevalue
} // namespace vorn
