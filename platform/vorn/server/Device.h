#pragma once
// A device plugged into the server: a simulated phone here. While a port is open on it, the
// device talks to the port through a link; between connections it stays silent.
#include "frame/ZeloFrame.h"

#include <QString>

namespace vorn {

// The server side of an open connection to a device.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // A whole frame from the device.
    virtual void deliver(Bytes frame) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual QString imei() const = 0;
    virtual std::int32_t kind() const = 0;
    // A port opened on the device (link set) or closed (nullptr).
    virtual void connect(DeviceLink* link) = 0;
    // A whole frame from the host, framed by the server.
    virtual void receive(const Bytes& frame) = 0;
    // The device's own clock: seconds since 1970-01-01 00:00:00.
    virtual std::int64_t clockSeconds() const = 0;
};

} // namespace vorn
