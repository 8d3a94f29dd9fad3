#pragma once
// The Plug and Play manager's enumeration of buses, for bus drivers and the function drivers of
// the devices they report:
// - a bus device is started (AddDevice of its driver, START), then asked for its bus relations;
// - every new child PDO is asked for its ids (device, hardware, compatible, instance), its
//   capabilities, its texts (description, location) and its PnP state, becomes a physical
//   device object with its registry keys, gets the function driver of the first binding whose
//   id matches one of its hardware ids, then one of its compatible ids (an INF substitute),
//   the Ports class installer's PortName when the binding is of the Ports class, AddDevice and
//   START, and is enumerated in turn;
// - a child missing from a later answer gets SURPRISE_REMOVAL (when started) and REMOVE;
// - IoInvalidateDeviceRelations queues a new query, run by a system worker at PASSIVE_LEVEL;
//   enumerations, starts and removals never overlap (one PnP thread), and a query asked for
//   while one runs follows it.
//
//     usbsim::PnpManager pnp;
//     pnp.bind({"USB\\Class_02&SubClass_02", modemDriver});
//     pnp.startDevice(hubPdo, busDriver);          // the bus FDO and its children
//     auto children = pnp.children(hubPdo);
#include "hkernel/KernelApi.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbsim {

inline constexpr const char* kPortsClassGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";

struct DriverBinding {
    std::string id;                  // a hardware or compatible id, any case
    PDRIVER_OBJECT driver = nullptr;
    std::string classGuid = kPortsClassGuid; // the Ports class runs the class installer
};

struct ChildDevice {
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT parent = nullptr; // the PDO of the bus device that reported it
    std::string deviceId, instanceId;
    std::vector<std::string> hardwareIds, compatibleIds;
    std::string description, location;
    DEVICE_CAPABILITIES capabilities{};
    PNP_DEVICE_STATE state = 0;
    PDRIVER_OBJECT driver = nullptr; // none when no binding matched
    std::string matchedId;
    unsigned comNumber = 0;          // from the class installer
    NTSTATUS addStatus = STATUS_PENDING;
    NTSTATUS startStatus = STATUS_PENDING;
    bool surpriseRemoved = false;
};

// Ids and texts as the PnP requests carry them: NUL-terminated UTF-16 in pool, the caller owning
// the block ("multi" adds the second NUL of a list). Both sides of the requests use these.
PWCHAR allocatePnpText(const std::vector<std::string>& strings, bool multi);
std::vector<std::string> readPnpText(PCWSTR text, bool multi);

class PnpManager {
public:
    PnpManager();  // takes over the relations-invalidation hook
    ~PnpManager(); // runs what is queued, releases the hook
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    void bind(DriverBinding binding);
    // Without the class installer no PortName is written (the driver's own fallback runs).
    void setClassInstaller(bool enabled);

    // AddDevice of `driver` over `pdo`, START, then the bus relations of the new stack.
    NTSTATUS startDevice(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver);
    // A new bus-relations query to the stack over `pdo` and its consequences.
    NTSTATUS enumerate(PDEVICE_OBJECT pdo);
    // Removal, children first: QUERY_REMOVE to every device (a failure cancels the removal with
    // CANCEL_REMOVE and is returned), then REMOVE. After a surprise removal, REMOVE only.
    NTSTATUS removeDevice(PDEVICE_OBJECT pdo);
    // The device left: SURPRISE_REMOVAL to its children, then to it; removeDevice follows.
    void surpriseRemoveDevice(PDEVICE_OBJECT pdo);

    std::vector<ChildDevice> children(PDEVICE_OBJECT parent) const;
    std::size_t relationQueries() const;

    struct State;

private:
    NTSTATUS startDeviceNow(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver);
    NTSTATUS removeDeviceNow(PDEVICE_OBJECT pdo);
    void surpriseRemoveDeviceNow(PDEVICE_OBJECT pdo);
    std::shared_ptr<State> state_;
};

} // namespace usbsim
