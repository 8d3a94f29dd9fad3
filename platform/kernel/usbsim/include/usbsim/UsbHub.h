#pragma once
// The simulated hub: a driver living in the test program whose physical device objects sit at the
// bottom of each driver stack and answer IRP_MJ_INTERNAL_DEVICE_CONTROL (SUBMIT_URB,
// GET_PORT_STATUS, RESET_PORT, CYCLE_PORT, SUBMIT_IDLE_NOTIFICATION), the PDO's Plug and Play
// requests (QUERY_CAPABILITIES from a test-given state map) and power requests (a WAIT_WAKE stays
// pending until the device wakes the system, is removed or the IRP is cancelled).
//
//     usbsim::UsbHub hub;                          // inside a KernelTest
//     usbsim::UsbDevice phone(deviceDescriptor({}), {configurationDescriptor(config)});
//     PDEVICE_OBJECT pdo = hub.plug(phone);
//     ... AddDevice and START the driver above it (PnpHarness) ...
//     phone.pushIn(0x81, {1, 2, 3}); hub.deliver(pdo); // completes a pending bulk-IN read
//     hub.unplug(pdo);                                 // pending requests end with device gone
#include "hkernel/Pnp.h"
#include "hkernel/UsbApi.h"
#include "usbsim/UsbDevice.h"

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace usbsim {

struct Capabilities {
    std::array<DEVICE_POWER_STATE, POWER_SYSTEM_MAXIMUM> deviceState{
        PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD3, PowerDeviceD3,
        PowerDeviceD3,          PowerDeviceD3, PowerDeviceD3};
    SYSTEM_POWER_STATE systemWake = PowerSystemSleeping3;
    DEVICE_POWER_STATE deviceWake = PowerDeviceD2;
    bool removable = true;
    bool surpriseRemovalOk = false;
};

class UsbHub {
public:
    UsbHub();
    ~UsbHub(); // deletes the PDOs still present and unloads the hub driver
    UsbHub(const UsbHub&) = delete;
    UsbHub& operator=(const UsbHub&) = delete;

    PDEVICE_OBJECT plug(UsbDevice& device, const hkernel::PhysicalDevice& info = {});
    // The device leaves the bus: every pending request completes with device gone, and every
    // later one fails so (the PDO stays until deletePdo, as after a surprise removal).
    void unplug(PDEVICE_OBJECT pdo);
    // The bus driver deletes a PDO it no longer reports (after REMOVE).
    void deletePdo(PDEVICE_OBJECT pdo);
    // Plays the endpoint scripts again for the transfers pending on `pdo` (after pushIn).
    void deliver(PDEVICE_OBJECT pdo);

    void setCapabilities(PDEVICE_OBJECT pdo, const Capabilities& capabilities);
    // What GET_PORT_STATUS reports while the device is present (enabled and connected at first).
    void setPortStatus(PDEVICE_OBJECT pdo, ULONG status);

    // Selective suspend: calls the callback of the pending idle notification (at PASSIVE_LEVEL,
    // on the caller's thread); false when none is pending. completeIdle ends the idle IRP with
    // a scripted status.
    bool idleCallback(PDEVICE_OBJECT pdo);
    bool completeIdle(PDEVICE_OBJECT pdo, NTSTATUS status);
    bool idlePending(PDEVICE_OBJECT pdo) const;
    // Ends the pending WAIT_WAKE (the device signalled a remote wake-up).
    bool wake(PDEVICE_OBJECT pdo, NTSTATUS status = STATUS_SUCCESS);
    bool waitWakePending(PDEVICE_OBJECT pdo) const;

    DEVICE_POWER_STATE powerState(PDEVICE_OBJECT pdo) const;
    std::size_t pendingCount(PDEVICE_OBJECT pdo) const;
    // The teardown check: empty when no request is pending on any PDO, else one line per request.
    std::string pendingReport() const;

    struct Port;

private:
    PDRIVER_OBJECT driver_ = nullptr;
    std::list<std::unique_ptr<Port>> ports_;
};

} // namespace usbsim
