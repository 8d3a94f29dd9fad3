#pragma once
// The layer messages the simulated phone's emitters produce along its drive-test scenario:
// radio-resource and NAS messages, RLC/MAC control blocks and LAPDm frames, each once.
#include "phone/PhoneContext.h"
#include "phone/PhoneTables.h"

#include "VirtualClock.h"

#include <optional>
#include <set>
#include <span>
#include <vector>

namespace pexltest {

struct PhoneMessage {
    std::uint8_t subtype = 0;
    bool uplink = false;
    std::uint8_t channel = 0;   // the header's channel code (bits 4-1)
    std::vector<std::uint8_t> bytes;
    auto operator<=>(const PhoneMessage&) const = default;
};

// The message of a layer-message trace content: the header byte, the message length and the
// message (the serving BCCH after it is not read); nullopt when the content is cut short.
inline std::optional<PhoneMessage> layerMessageOf(std::uint8_t subtype, std::span<const std::uint8_t> content)
{
    if (content.size() < 3)
        return std::nullopt;
    const std::size_t length = content[1] << 8 | content[2];
    if (content.size() < 3 + length)
        return std::nullopt;
    return PhoneMessage{subtype, (content[0] & 1) != 0, static_cast<std::uint8_t>(content[0] >> 1 & 0x0F),
                        {content.begin() + 3, content.begin() + 3 + static_cast<std::ptrdiff_t>(length)}};
}

// A phone context whose scenario stands at a time the caller moves on.
class ScenarioPhone final : public vorn::PhoneContext {
public:
    explicit ScenarioPhone(std::uint64_t seed) : scenario_(seed) {}
    std::int64_t timeMs = 0;

    const vorn::PhoneConfig& config() const override { return config_; }
    const vorn::PhoneTables& tables() const override { return vorn::phoneTables(); }
    hclock::Clock& clock() const override { return clock_; }
    const vorn::ScenarioState& scenario() override { return scenario_.at(timeMs); }
    std::uint32_t frameNumber() const override { return 0; }
    std::int64_t clockSeconds() const override { return timeMs / 1000; }
    vorn::PhoneSettings& settings() override { return config_.settings; }
    std::uint32_t traceConfiguration(std::uint8_t, std::uint8_t) const override { return 0xFFFFFFFF; }
    void setTraceConfiguration(std::uint8_t, std::uint8_t, std::uint32_t) override {}
    std::int64_t inStepMs(std::uint8_t, std::uint8_t) const override { return timeMs; }
    void reply(const vorn::PhoneRequest&, std::span<const std::uint8_t>) override {}
    void inform(std::uint8_t, std::uint8_t, std::uint8_t, std::span<const std::uint8_t>) override {}
    void trace(std::uint8_t, std::uint8_t, std::uint8_t, std::span<const std::uint8_t>) override {}

private:
    vorn::PhoneConfig config_;
    mutable hclock::VirtualClock clock_;
    vorn::DriveScenario scenario_;
};

// The messages of subtypes 0-3 over `steps` scenario steps: each once in the order first
// seen, or (`distinct` false) every one as the phone emits them.
inline std::vector<PhoneMessage> phoneLayerMessages(int steps, std::uint64_t seed = 7, bool distinct = true)
{
    ScenarioPhone phone(seed);
    std::set<PhoneMessage> seen;
    std::vector<PhoneMessage> messages;
    for (int step = 0; step < steps; ++step) {
        phone.timeMs = step * vorn::DriveScenario::StepMs;
        for (std::uint8_t subtype = 0; subtype <= 3; ++subtype) {
            const vorn::PhoneEmitter* emitter = vorn::phoneTables().emitter({2, 0, subtype});
            if (!emitter)
                continue;
            const std::optional<vorn::Bytes> content = emitter->content(phone);
            std::optional<PhoneMessage> m = content ? layerMessageOf(subtype, *content) : std::nullopt;
            if (m && (!distinct || seen.insert(*m).second))
                messages.push_back(std::move(*m));
        }
    }
    return messages;
}

} // namespace pexltest
