// The PnP and power managers' side of the kernel: physical device objects and their registry
// keys, device properties, device interfaces, bus-relation invalidations and power requests.
#include "hkernel/Pnp.h"

#include "Devices.h"
#include "FaultReport.h"
#include "Irps.h"
#include "Namespace.h"
#include "Objects.h"
#include "Pool.h"
#include "RegistryValues.h"
#include "Scheduler.h"
#include "Session.h"
#include "Text.h"

#include <map>
#include <mutex>

using namespace hkernel;
using namespace hkernel::detail;

// Both routines that return this take the rejected value as their second argument: the property in
// IoGetDeviceProperty and the minor code in PoRequestPowerIrp.
#define STATUS_INVALID_PARAMETER_2 ((NTSTATUS)0xC00000F0)

namespace {

// One mutex guards everything here and also the properties, devicePower and systemPower fields of
// the device records. It is not recursive, so callbacks and calls that may come back into this
// file have to run after it is released.
struct PnpState {
    std::mutex mutex;
    std::vector<DeviceInterface> interfaces;
    std::vector<RelationsInvalidation> invalidations;
    std::function<void(PDEVICE_OBJECT, DEVICE_RELATION_TYPE)> onInvalidate;
    std::vector<PowerStateChange> powerChanges;
    std::size_t startNextCalls = 0;
    // Keyed by the IRP's address. pnpIrpFreed drops the entry, because a later IRP may get the
    // same address and must start from zero.
    std::map<PIRP, std::size_t> startNextPerIrp;
};

PnpState& state()
{
    // Allocated once and not destroyed, so code that runs during program exit can still take the
    // lock.
    static PnpState* s = new PnpState;
    return *s;
}

// Both prefixes end with a backslash, so an instance id or driver key name is appended directly.
const std::string kEnum = "\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\";
const std::string kClass = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\";

// The order matters: the record is read only once the pointer is known to be a registered device
// object, so a null or foreign pointer gives false.
bool physical(PDEVICE_OBJECT device)
{
    return device && objectIs(device, ObjectKind::Device) && deviceRecord(device)->physical;
}

// Reports a fault and returns false above PASSIVE_LEVEL. The callers then return
// STATUS_INVALID_DEVICE_STATE before they touch any state.
bool requirePassive(const char* routine)
{
    const KIRQL irql = currentThread().irql;
    if (irql == PASSIVE_LEVEL)
        return true;
    fault(FaultKind::Irql, format("%s at IRQL %d (only PASSIVE_LEVEL)", routine, irql));
    return false;
}

std::string guidText(const GUID& g)
{
    // Fixed-width lowercase hex, so a Data1 of 0x1A prints as 0000001a and equal GUIDs give equal
    // link names.
    return format("{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
}

// UTF-16 bytes with a terminating zero character, the form in which the text properties are
// returned. "AB" becomes 6 bytes: two for each letter and two for the terminator.
std::vector<std::uint8_t> wideBytes(const std::string& text)
{
    const std::u16string w = toU16(text);
    std::vector<std::uint8_t> out((w.size() + 1) * 2, 0);
    memcpy(out.data(), w.data(), w.size() * 2);
    return out;
}

// Makes a call to an unsupported routine show up as a usage fault, since a driver may ignore the
// failure value that the stub returns.
void notProvided(const char* routine)
{
    fault(FaultKind::Usage, format("%s is not provided by the kernel substitute (nothing in the drivers calls it; "
                                   "it is only handed out by the support library's look-ups)",
                                   routine));
}

} // namespace

namespace hkernel {

// Turns an existing device object into a physical one, which the registry, property and interface
// routines require. The caller must pass a registered device, as the record is used without a
// check.
void registerPhysicalDevice(PDEVICE_OBJECT pdo, const PhysicalDevice& info)
{
    _DEVOBJ_EXTENSION* rec = deviceRecord(pdo);
    rec->physical = true;
    rec->instanceId = info.instanceId;
    rec->driverKeyName = info.driverKeyName;
    rec->hardwareKey = kEnum + info.instanceId + "\\Device Parameters";
    rec->driverKey = kClass + info.driverKeyName;
    pdo->Flags |= DO_BUS_ENUMERATED_DEVICE;
    // Both keys are created now because IoOpenDeviceRegistryKey opens existing keys and does not
    // create them.
    driverRegistry().createKey(registryStorePath(rec->hardwareKey));
    driverRegistry().createKey(registryStorePath(rec->driverKey));
}

bool isPhysicalDevice(PDEVICE_OBJECT device) { return physical(device); }

// Gives the kernel path, not the store path, and an empty string for a device that is not
// physical.
std::string deviceKeyPath(PDEVICE_OBJECT pdo) { return physical(pdo) ? deviceRecord(pdo)->hardwareKey : ""; }

std::string driverKeyPath(PDEVICE_OBJECT pdo) { return physical(pdo) ? deviceRecord(pdo)->driverKey : ""; }

// Replaces an earlier value and takes precedence over the values IoGetDeviceProperty builds
// itself. Empty data counts as not set there.
void setDeviceProperty(PDEVICE_OBJECT pdo, DEVICE_REGISTRY_PROPERTY property, std::vector<std::uint8_t> data)
{
    std::lock_guard lock(state().mutex);
    deviceRecord(pdo)->properties[property] = std::move(data);
}

// Returns a copy, so the caller can walk it without the lock while drivers go on registering
// interfaces.
std::vector<DeviceInterface> deviceInterfaces()
{
    std::lock_guard lock(state().mutex);
    return state().interfaces;
}

std::vector<RelationsInvalidation> relationsInvalidations()
{
    std::lock_guard lock(state().mutex);
    return state().invalidations;
}

// There is one handler: a new one replaces the old, and an empty function removes it.
void onInvalidateRelations(std::function<void(PDEVICE_OBJECT, DEVICE_RELATION_TYPE)> handler)
{
    std::lock_guard lock(state().mutex);
    state().onInvalidate = std::move(handler);
}

std::vector<PowerStateChange> powerStateChanges()
{
    std::lock_guard lock(state().mutex);
    return state().powerChanges;
}

DEVICE_POWER_STATE devicePowerState(PDEVICE_OBJECT device)
{
    std::lock_guard lock(state().mutex);
    return deviceRecord(device)->devicePower;
}

std::size_t startNextPowerIrpCalls()
{
    std::lock_guard lock(state().mutex);
    return state().startNextCalls;
}

std::size_t startNextPowerIrpCalls(PIRP irp)
{
    std::lock_guard lock(state().mutex);
    // Uses find rather than the index operator, so that asking about an unknown IRP does not add
    // an entry for it.
    const auto it = state().startNextPerIrp.find(irp);
    return it == state().startNextPerIrp.end() ? 0 : it->second;
}

} // namespace hkernel

namespace hkernel::detail {

// Clears what this file holds itself. Properties and power states live in the device records and
// are not touched here.
void pnpReset()
{
    std::lock_guard lock(state().mutex);
    state().interfaces.clear();
    state().invalidations.clear();
    state().onInvalidate = nullptr;
    state().powerChanges.clear();
    state().startNextCalls = 0;
    state().startNextPerIrp.clear();
}

std::string pnpLeakReport()
{
    std::lock_guard lock(state().mutex);
    std::string out;
    // A registered interface that is disabled is not a leak; only one left enabled is reported.
    for (const DeviceInterface& i : state().interfaces)
        if (i.enabled)
            out += format("  device interface %s is still enabled\n", i.linkName.c_str());
    return out;
}

void pnpIrpFreed(PIRP irp)
{
    std::lock_guard lock(state().mutex);
    state().startNextPerIrp.erase(irp);
}

} // namespace hkernel::detail

// ---- Registry keys and properties ----

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK access, PHANDLE key)
{
    // The checks run from the calling context to the device, the key type and the key itself. The
    // caller's handle is written only when all of them pass.
    if (!requirePassive("IoOpenDeviceRegistryKey"))
        return STATUS_INVALID_DEVICE_STATE;
    if (!physical(device))
        return STATUS_INVALID_DEVICE_REQUEST;
    _DEVOBJ_EXTENSION* rec = deviceRecord(device);
    std::string path;
    if (keyType == PLUGPLAY_REGKEY_DEVICE)
        path = rec->hardwareKey;
    else if (keyType == PLUGPLAY_REGKEY_DRIVER)
        path = rec->driverKey;
    else
        return STATUS_INVALID_PARAMETER;
    const std::string storePath = registryStorePath(path);
    // The key can be missing even for a physical device if it was deleted after
    // registerPhysicalDevice created it.
    if (!driverRegistry().keyExists(storePath))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *key = openKeyHandle(storePath, access);
    return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT device, DEVICE_REGISTRY_PROPERTY property, ULONG length,
                             PVOID buffer, PULONG resultLength)
{
    if (!physical(device))
        return STATUS_INVALID_DEVICE_REQUEST;
    _DEVOBJ_EXTENSION* rec = deviceRecord(device);
    std::vector<std::uint8_t> data;
    {
        // The value is copied under the lock, so setDeviceProperty on another thread cannot change
        // it while it is measured and copied out below.
        std::lock_guard lock(state().mutex);
        const auto it = rec->properties.find(property);
        if (it != rec->properties.end())
            data = it->second;
    }
    // No stored value, or an empty one: three properties can be derived from the device record,
    // and any other is refused.
    if (data.empty()) {
        switch (property) {
        case DevicePropertyDriverKeyName: data = wideBytes(rec->driverKeyName); break;
        case DevicePropertyPhysicalDeviceObjectName: data = wideBytes(toUtf8(rec->name)); break;
        case DevicePropertyEnumeratorName:
            // The enumerator is the part before the first backslash, so "PCI\DEV\1" gives "PCI".
            // Without a backslash find returns npos and the whole id is used.
            data = wideBytes(rec->instanceId.substr(0, rec->instanceId.find('\\')));
            break;
        default: return STATUS_INVALID_PARAMETER_2;
        }
    }
    // Set before the size check, so a caller can ask with length 0, allocate that much and call
    // again. For a 6-byte value and a length of 4, it gets 6 and STATUS_BUFFER_TOO_SMALL.
    if (resultLength)
        *resultLength = static_cast<ULONG>(data.size());
    if (length < data.size() || !buffer)
        return STATUS_BUFFER_TOO_SMALL;
    memcpy(buffer, data.data(), data.size());
    return STATUS_SUCCESS;
}

void IoInvalidateDeviceRelations(PDEVICE_OBJECT device, DEVICE_RELATION_TYPE type)
{
    std::function<void(PDEVICE_OBJECT, DEVICE_RELATION_TYPE)> handler;
    {
        std::lock_guard lock(state().mutex);
        // The time is scaled as in PoSetPowerState, so invalidations and power changes can be put
        // in order against each other.
        state().invalidations.push_back({device, type, static_cast<std::int64_t>(Scheduler::instance().now() / 10000)});
        // Copied so that it can be called after the lock is released. A handler that called
        // relationsInvalidations, for instance, would otherwise deadlock.
        handler = state().onInvalidate;
    }
    if (handler)
        handler(device, type);
}

// Accepted and ignored: unlike a relations invalidation, it leaves no record and calls no handler.
void IoInvalidateDeviceState(PDEVICE_OBJECT) {}

// ---- Device interfaces ----

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID* guid, PUNICODE_STRING reference,
                                   PUNICODE_STRING link)
{
    if (!requirePassive("IoRegisterDeviceInterface"))
        return STATUS_INVALID_DEVICE_STATE;
    if (!physical(pdo) || !guid || !link)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::string instance = deviceRecord(pdo)->instanceId;
    for (char& c : instance)
        if (c == '\\')
            c = '#';
    const std::string ref = reference ? toUtf8(fromUnicode(reference)) : std::string();
    const std::string name = "\\??\\" + instance + "#" + guidText(*guid) + (ref.empty() ? "" : "\\" + ref);
    {
        std::lock_guard lock(state().mutex);
        // Registering the same interface again keeps the existing entry with its enabled state,
        // and the caller still gets the link name.
        bool known = false;
        for (const DeviceInterface& i : state().interfaces)
            known = known || sameText(toU16(i.linkName), toU16(name));
        // A new interface starts disabled; IoSetDeviceInterfaceState has to enable it before its
        // link exists in the namespace.
        if (!known)
            state().interfaces.push_back({pdo, *guid, ref, name, false});
    }
    return makeUnicode(link, toU16(name), kTagString);
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable)
{
    if (!requirePassive("IoSetDeviceInterfaceState"))
        return STATUS_INVALID_DEVICE_STATE;
    const std::u16string name = fromUnicode(link);
    PDEVICE_OBJECT pdo = nullptr;
    {
        std::lock_guard lock(state().mutex);
        for (DeviceInterface& i : state().interfaces)
            if (sameText(toU16(i.linkName), name)) {
                // Only a real change goes further. Enabling twice returns
                // STATUS_OBJECT_NAME_EXISTS, and disabling an interface that is not enabled
                // returns the same status as an unknown link.
                if (enable && i.enabled)
                    return STATUS_OBJECT_NAME_EXISTS;
                if (!enable && !i.enabled)
                    return STATUS_OBJECT_NAME_NOT_FOUND;
                i.enabled = enable;
                pdo = i.pdo;
                break;
            }
    }
    // Still null when no registered interface has this link name.
    if (!pdo)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // The flag was changed under the lock, but the namespace is updated after its release, so the
    // mutex is not held across calls into it.
    if (enable)
        nsCreateDeviceLink(name, pdo);
    else
        nsDeleteLink(name);
    return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceInterfaces(const GUID* guid, PDEVICE_OBJECT pdo, ULONG flags, PWSTR* list)
{
    // Builds a list of zero-terminated names closed by one more zero. The names "A" and "B" take 5
    // characters, or 10 bytes; with no match the list is the single closing zero and the call
    // still succeeds.
    std::u16string text;
    {
        std::lock_guard lock(state().mutex);
        // A null device matches the interfaces of every device, and bit 0 of the flags also lets
        // in the disabled ones.
        for (const DeviceInterface& i : state().interfaces)
            if (IsEqualGUID(i.guid, *guid) && (!pdo || i.pdo == pdo) && (i.enabled || (flags & 1)))
                text += toU16(i.linkName) + u'\0';
    }
    text += u'\0';
    // Allocated outside the lock because poolAllocate may first run a hook from atNextAllocation,
    // which could call back into this file. The allocation is injectable, so the failure path
    // below can be exercised.
    auto* out = static_cast<PWSTR>(poolAllocate(text.size() * 2, kTagString, Injectable::Yes, true,
                                                __builtin_return_address(0)));
    if (!out)
        return STATUS_INSUFFICIENT_RESOURCES;
    memcpy(out, text.data(), text.size() * 2);
    *list = out;
    return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceInterfaceAlias(PUNICODE_STRING, const GUID*, PUNICODE_STRING)
{
    // No aliases are kept, so every lookup fails with this status and the output string is left
    // unwritten.
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS IoRegisterPlugPlayNotification(IO_NOTIFICATION_EVENT_CATEGORY, ULONG, PVOID, PDRIVER_OBJECT,
                                        PDRIVER_NOTIFICATION_CALLBACK_ROUTINE, PVOID, PVOID*)
{
    notProvided("IoRegisterPlugPlayNotification");
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS IoReportTargetDeviceChange(PDEVICE_OBJECT, PVOID)
{
    notProvided("IoReportTargetDeviceChange");
    return STATUS_NOT_IMPLEMENTED;
}

// ---- Power manager ----

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    // Looks at the next stack location, the one the called driver will receive. A wrong major
    // function is reported, but the IRP is still sent on.
    if (IoGetNextIrpStackLocation(irp)->MajorFunction != IRP_MJ_POWER)
        fault(FaultKind::Io, "PoCallDriver with an IRP that is not IRP_MJ_POWER");
    return IofCallDriver(device, irp);
}

void PoStartNextPowerIrp(PIRP irp)
{
    std::lock_guard lock(state().mutex);
    ++state().startNextCalls;
    // The index operator creates a missing entry at zero, so the first call for an IRP gives 1.
    ++state().startNextPerIrp[irp];
}

// Records the new state and returns the previous one of the same kind. Each type other than
// DevicePowerState is handled as a system state.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE newState)
{
    std::lock_guard lock(state().mutex);
    _DEVOBJ_EXTENSION* rec = deviceRecord(device);
    POWER_STATE previous;
    if (type == DevicePowerState) {
        previous.DeviceState = rec->devicePower;
        rec->devicePower = newState.DeviceState;
    } else {
        previous.SystemState = rec->systemPower;
        rec->systemPower = newState.SystemState;
    }
    // Logged on every call, even if the new state equals the old one.
    state().powerChanges.push_back({device, type, newState, static_cast<std::int64_t>(Scheduler::instance().now() / 10000)});
    return previous;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT pdo, UCHAR minor, POWER_STATE powerState,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* out)
{
    if (minor != IRP_MN_SET_POWER && minor != IRP_MN_QUERY_POWER && minor != IRP_MN_WAIT_WAKE)
        return STATUS_INVALID_PARAMETER_2;
    if (!physical(pdo)) {
        fault(FaultKind::Usage, "PoRequestPowerIrp for a device that is not a physical device object");
        return STATUS_INVALID_PARAMETER;
    }
    // The request enters at the top of the stack, so drivers attached above the physical device
    // see it first. The IRP is sized for that top device.
    PDEVICE_OBJECT top = topOfStack(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_POWER;
    sp->MinorFunction = minor;
    // The two parameter layouts share storage, so only the one that belongs to the minor code may
    // be filled in. A wait-wake request carries a system state, the others a device state.
    if (minor == IRP_MN_WAIT_WAKE) {
        sp->Parameters.WaitWake.PowerState = powerState.SystemState;
    } else {
        sp->Parameters.Power.Type = DevicePowerState;
        sp->Parameters.Power.State = powerState;
    }
    // The status that the completion sees if no driver on the way sets another.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // Written before the IRP is sent, because it may complete and be freed inside PoCallDriver.
    if (out)
        *out = irp;
    // Everything is captured by value, since the IRP may complete after this routine has returned.
    // The callback gets a copy of the status block, and the IRP is freed after it, so the
    // requester must not free it.
    setTopCompletion(irp, [pdo, minor, powerState, completion, context](PIRP done) {
        IO_STATUS_BLOCK iosb = done->IoStatus;
        if (completion)
            completion(pdo, minor, powerState, context, &iosb);
        freeKernelIrp(done);
    });
    // The result is dropped because the outcome reaches the caller through the completion. The
    // caller sees STATUS_PENDING even if the IRP has already completed.
    PoCallDriver(top, irp);
    return STATUS_PENDING;
}

PULONG PoRegisterDeviceForIdleDetection(PDEVICE_OBJECT, ULONG, ULONG, DEVICE_POWER_STATE)
{
    notProvided("PoRegisterDeviceForIdleDetection");
    return nullptr;
}

PVOID PoRegisterSystemState(PVOID, EXECUTION_STATE)
{
    notProvided("PoRegisterSystemState");
    return nullptr;
}

void PoSetSystemState(EXECUTION_STATE) { notProvided("PoSetSystemState"); }

void PoUnregisterSystemState(PVOID) { notProvided("PoUnregisterSystemState"); }

NTSTATUS PoRegisterDeviceNotify(PDEVICE_OBJECT, ULONG, ULONG, PVOID, PVOID, PVOID*)
{
    notProvided("PoRegisterDeviceNotify");
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS PoCancelDeviceNotify(PVOID)
{
    notProvided("PoCancelDeviceNotify");
    return STATUS_NOT_IMPLEMENTED;
}
