#pragma once
// What the Plug and Play and power managers keep, for the harness that plays PnP and power
// sequences and for tests: physical device objects with their registry keys, device
// interfaces, bus-relation invalidations, power states set and PoStartNextPowerIrp calls.
#include "hkernel/KernelApi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hkernel {

struct PhysicalDevice {
    std::string instanceId = "USB\\VID_0000&PID_0000\\0"; // device instance path
    std::string driverKeyName = "{4d36e978-e325-11ce-bfc1-08002be10318}\\0000"; // under Control\Class
};

// Makes a device (created by the bus driver that enumerates it) a physical device object of the
// PnP manager: marks it DO_BUS_ENUMERATED_DEVICE and creates its device (hardware) key
// "\Registry\Machine\System\CurrentControlSet\Enum\<instance>\Device Parameters" and its driver
// key "\Registry\Machine\System\CurrentControlSet\Control\Class\<driverKeyName>".
void registerPhysicalDevice(PDEVICE_OBJECT pdo, const PhysicalDevice& info = {});
bool isPhysicalDevice(PDEVICE_OBJECT device);
std::string deviceKeyPath(PDEVICE_OBJECT pdo); // kernel paths
std::string driverKeyPath(PDEVICE_OBJECT pdo);
// What IoGetDeviceProperty returns for a property (DevicePropertyDriverKeyName,
// DevicePropertyPhysicalDeviceObjectName and DevicePropertyEnumeratorName are built in).
void setDeviceProperty(PDEVICE_OBJECT pdo, DEVICE_REGISTRY_PROPERTY property, std::vector<std::uint8_t> data);

struct DeviceInterface {
    PDEVICE_OBJECT pdo = nullptr;
    GUID guid{};
    std::string reference;
    std::string linkName; // "\??\USB#VID_...#{guid}"
    bool enabled = false;
};
std::vector<DeviceInterface> deviceInterfaces();

struct RelationsInvalidation {
    PDEVICE_OBJECT pdo = nullptr;
    DEVICE_RELATION_TYPE type = BusRelations;
    std::int64_t timeMs = 0;
};
std::vector<RelationsInvalidation> relationsInvalidations();
// Called for each IoInvalidateDeviceRelations, at the caller's IRQL (DISPATCH_LEVEL from a DPC):
// it must not block; a PnP manager queues its re-query there.
void onInvalidateRelations(std::function<void(PDEVICE_OBJECT, DEVICE_RELATION_TYPE)> handler);

struct PowerStateChange {
    PDEVICE_OBJECT device = nullptr;
    POWER_STATE_TYPE type = DevicePowerState;
    POWER_STATE state{};
    std::int64_t timeMs = 0;
};
std::vector<PowerStateChange> powerStateChanges(); // PoSetPowerState calls, in order
DEVICE_POWER_STATE devicePowerState(PDEVICE_OBJECT device); // as last set (D0 at creation)
// PoStartNextPowerIrp calls in this session, and those made for one IRP still alive.
std::size_t startNextPowerIrpCalls();
std::size_t startNextPowerIrpCalls(PIRP irp);

} // namespace hkernel
