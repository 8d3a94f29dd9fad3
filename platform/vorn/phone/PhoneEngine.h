#pragma once
// The Zelo protocol engine of a simulated phone. A frame from the host is answered after the
// phone's answer delay:
//  - a result code chosen for its (application id, type, subtype) answers instead of the
//    handler: a command is acknowledged with it, a request gets a failed reply;
//  - otherwise its handler runs (phone/handlers); a frame without one gets "AId not
//    supported" (0x107), "undefined type" (0x101) or "undefined subtype" (0x103);
//  - commands (category 0) are acknowledged (category 6) with the result, and only then
//    come the frames the handler sent; a failed request gets a failed reply (category 2);
//    any other category from the host gets an error frame (category 5, 0x105).
// Trace emitters (phone/emitters) run on the clock while their subtype is switched on (those
// of a type run in step on one time base, PhoneTables::runInStep), and the drive's markers
// (PhoneConfig::driveMarkerPeriodMs) while a connection is open.
// All of it stops when the connection ends; the trace configuration then returns to 0.
#include "ScheduledCall.h"
#include "phone/FrameNumberClock.h"
#include "phone/PhoneContext.h"

#include "Timer.h"

#include <deque>
#include <functional>
#include <memory>

namespace vorn {

class PhoneEngine final : public PhoneContext {
public:
    using Transmit = std::function<void(Bytes)>;

    PhoneEngine(hclock::Clock& clock, PhoneConfig config, const PhoneTables& tables = phoneTables());
    ~PhoneEngine() override;

    // Where frames go while a connection is open; an empty function ends the connection.
    void setTransmit(Transmit transmit);
    // A whole frame from the host.
    void receive(const Bytes& frame);
    // Answers with `code` instead of running the handler (0 restores the handler).
    void setResultCode(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::int32_t code);

    // PhoneContext
    const PhoneConfig& config() const override { return config_; }
    const PhoneTables& tables() const override { return tables_; }
    hclock::Clock& clock() const override { return clock_; }
    const ScenarioState& scenario() override;
    std::uint32_t frameNumber() const override { return frameNumbers_.now(); }
    std::int64_t clockSeconds() const override;
    PhoneSettings& settings() override { return settings_; }
    std::uint32_t traceConfiguration(std::uint8_t aid, std::uint8_t type) const override;
    void setTraceConfiguration(std::uint8_t aid, std::uint8_t type, std::uint32_t bitmap) override;
    std::int64_t inStepMs(std::uint8_t aid, std::uint8_t type) const override;
    void reply(const PhoneRequest& request, std::span<const std::uint8_t> items) override;
    void inform(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items) override;
    void trace(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items) override;

private:
    void answerDue();
    void answer(const PhoneRequest& request);
    std::int32_t unsupportedCode(const FrameKey& key) const;
    void emitReport(const TraceKey& key);
    // Starts or stops the one time base of a trace type run in step.
    void runInStep(std::uint8_t aid, std::uint8_t type, std::uint32_t bitmap);
    void stepInStep(std::uint8_t aid, std::uint8_t type);
    void setDriveMarker();
    // Sends a frame of category 2 to 7: the frame number, then `items`.
    void send(const FrameKey& key, std::span<const std::uint8_t> items);
    // The result bytes of a reply, error or acknowledgement: family, detail flag, detail.
    static Bytes resultBytes(std::int32_t code);

    hclock::Clock& clock_;
    PhoneConfig config_;
    const PhoneTables& tables_;
    const std::int64_t originMs_;
    const std::int64_t clockAtOriginSeconds_;
    FrameNumberClock frameNumbers_;
    DriveScenario scenario_;
    Transmit transmit_;
    std::deque<std::pair<std::int64_t, PhoneRequest>> pending_;   // due time, request
    ScheduledCall answerTimer_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint32_t> traceConfig_;
    PhoneSettings settings_;   // kept across connections, as a real phone keeps them
    std::map<TraceKey, std::unique_ptr<hclock::Timer>> running_;
    // The time base of each trace type run in step while one of its subtypes is on.
    struct InStep {
        std::unique_ptr<hclock::Timer> timer;
        std::int64_t stepMs = 0;   // the greatest common divisor of its emitters' periods
        std::int64_t runMs = 0;
    };
    std::map<std::pair<std::uint8_t, std::uint8_t>, InStep> inStep_;   // application id, type
    hclock::Timer driveMarkers_;
    std::uint8_t nextDriveMarkerType_ = 0;   // 0 numeric, 1 vocal
    std::vector<Bytes>* handlerFrames_ = nullptr;   // collects what a running handler sends
};

} // namespace vorn
