#pragma once
// A simulated phone plugged into the server: a Zelo protocol engine behind the device
// interface. Tests reach it through the server to choose result codes and to see what the
// host sent.
#include "phone/PhoneEngine.h"
#include "VornTypes.h"
#include "server/Device.h"

#include <vector>

namespace vorn {

class SimulatedPhone final : public Device {
public:
    SimulatedPhone(hclock::Clock& clock, PhoneConfig config) : engine_(clock, std::move(config)) {}

    QString imei() const override { return engine_.config().imei; }
    std::int32_t kind() const override { return DevicePhone; }
    void connect(DeviceLink* link) override;
    void receive(const Bytes& frame) override;
    std::int64_t clockSeconds() const override { return engine_.clockSeconds(); }

    PhoneEngine& engine() { return engine_; }
    const PhoneConfig& config() const { return engine_.config(); }
    // Every frame the host sent, oldest first.
    const std::vector<Bytes>& receivedFrames() const { return received_; }
    bool connected() const { return link_ != nullptr; }

private:
    PhoneEngine engine_;
    DeviceLink* link_ = nullptr;
    std::vector<Bytes> received_;
};

} // namespace vorn
