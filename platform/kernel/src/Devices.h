#pragma once
// Device objects: the kernel's record of each device (kept in DEVICE_OBJECT.DeviceObjectExtension,
// which drivers never touch) and the lock of the device stacks.
#include "hkernel/KernelApi.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct _DEVOBJ_EXTENSION {
    PDEVICE_OBJECT device = nullptr;
    std::u16string name;                 // empty for an unnamed device
    PDEVICE_OBJECT attachedTo = nullptr; // the device directly below
    bool deleted = false;
    // Physical device objects known to the PnP manager.
    bool physical = false;
    std::string instanceId;      // "USB\VID_...\..."
    std::string hardwareKey;     // store path of the device (hardware) key
    std::string driverKey;       // store path of the driver (software) key
    std::string driverKeyName;   // "{class guid}\0000", relative to the class key
    DEVICE_POWER_STATE devicePower = PowerDeviceD0;
    SYSTEM_POWER_STATE systemPower = PowerSystemWorking;
    std::map<int, std::vector<std::uint8_t>> properties; // IoGetDeviceProperty answers
};

namespace hkernel::detail {

// Guards the device stacks (AttachedDevice and attachedTo links) and the drivers' device lists.
std::mutex& stackLock();

inline _DEVOBJ_EXTENSION* deviceRecord(PDEVICE_OBJECT device) { return device->DeviceObjectExtension; }
// The top of the device's stack (no reference taken).
PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device);
std::string describeDevice(PDEVICE_OBJECT device);

// Driver objects (Drivers.cpp).
PDRIVER_OBJECT createDriverObject(const std::u16string& serviceName, PDRIVER_INITIALIZE entry);
void releaseDriverObject(PDRIVER_OBJECT driver);
std::u16string driverServiceName(PDRIVER_OBJECT driver);

} // namespace hkernel::detail
