/*
 * Supplies a class driver whose hooks and handlers log their names and return scripted statuses,
 * and the fixture that loads it and plugs simulated phones into a hub. A descriptor passed to
 * loadClass() reaches the library through driverEntry, which also files it under the driver object
 * so that a later add-device call can find it. The log, the scripts and that map share one
 * mutex-guarded state, cleared before and after each test. Functions here must not hold the mutex
 * while calling the library, because the hooks take it again.
 */
#include "TestClassDriver.h"

#include "ScriptedSupport.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/Pnp.h"
#include "usblib/BuildVariant.h"
#include "usblib/DriverEntry.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/Memory.h"
#include "usblib/Power.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace testclass {

namespace {

// {5A3B2C1D-0E0F-4A4B-8C8D-9E9FA0A1A2A3}
const GUID kTestInterface = {0x5A3B2C1D, 0x0E0F, 0x4A4B, {0x8C, 0x8D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3}};

// One instance serves every test driver loaded, so the log mixes their calls in the order they
// happen. The descriptor pointers are borrowed from the fixture, which keeps the copies.
struct State {
    std::mutex mutex;
    Calls calls;
    std::map<std::string, NTSTATUS> scripted;
    bool registerInterface = false;
    std::map<PDRIVER_OBJECT, const ClassDriverDescriptor*> descriptors;
    // Carries the descriptor from loadClass to driverEntry, whose fixed signature has no room for
    // it.
    const ClassDriverDescriptor* loading = nullptr;
};

State& state()
{
    static State s;
    return s;
}

// Records the call and returns the scripted status (success without one).
NTSTATUS record(const std::string& hook)
{
    std::lock_guard lock(state().mutex);
    state().calls.push_back(hook);
    auto it = state().scripted.find(hook);
    return it == state().scripted.end() ? STATUS_SUCCESS : it->second;
}

const ClassDriverDescriptor* descriptorOf(PDRIVER_OBJECT driver)
{
    std::lock_guard lock(state().mutex);
    // Throws for a driver that driverEntry has not filed, so add-device works only on drivers
    // loaded through loadClass and before reset().
    return state().descriptors.at(driver);
}

NTSTATUS driverEntryHook(PDRIVER_OBJECT, PUNICODE_STRING) { return record("DriverEntryHook"); }
NTSTATUS addDeviceRoutine(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    return VexaUSB_AddDevice(descriptorOf(driver), driver, pdo);
}
NTSTATUS recordCreated(DriverRecord*) { return record("DriverRecordCreated"); }
VOID recordReleased(DriverRecord*) { record("DriverRecordReleased"); }

// Registers and enables the test interface into the extension's list.
NTSTATUS registerInterface(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    NTSTATUS status;
    auto* list = static_cast<DeviceInterfaceList*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(DeviceInterfaceList), VEXA_USB_TAG_ZEROED));
    // The allocator has set the status in this case.
    if (!list)
        return status;
    list->Count = 1;
    // Attached before registration, so the list can be reached from the extension even if a later
    // step fails; this function does not free it.
    x->DeviceInterfaces = list;
    status = IoRegisterDeviceInterface(x->PhysicalDeviceObject, &kTestInterface, nullptr, &list->LinkNames[0]);
    if (NT_SUCCESS(status))
        status = IoSetDeviceInterfaceState(&list->LinkNames[0], TRUE);
    return status;
}

// The interface is registered before the scripted status, so that a failing set-up leaves one
// for the library to disable.
NTSTATUS deviceInit(PDEVICE_OBJECT device)
{
    // The flag is copied out and the lock dropped, because record() below locks the same
    // non-recursive mutex.
    bool withInterface;
    {
        std::lock_guard lock(state().mutex);
        withInterface = state().registerInterface;
    }
    const NTSTATUS registered = withInterface ? registerInterface(device) : STATUS_SUCCESS;
    const NTSTATUS status = record("DeviceInit");
    // A failed registration outranks the scripted status, though DeviceInit is logged in both
    // cases.
    return NT_SUCCESS(registered) ? status : registered;
}

// Hooks without a return value are only logged; a status scripted for them has no effect.
VOID deviceTeardown(PDEVICE_OBJECT) { record("DeviceTeardown"); }
NTSTATUS startDevice(PDEVICE_OBJECT) { return record("StartDevice"); }
NTSTATUS stopDevice(PDEVICE_OBJECT) { return record("StopDevice"); }
VOID preDelete(PDEVICE_OBJECT) { record("PreDelete"); }

// Handlers complete the request with the scripted status; PnP and power go down the stack.
NTSTATUS completeWith(const char* hook, PIRP irp)
{
    // The call is logged before the request completes, so a sender that sees the completion also
    // finds the entry in the log.
    return hkernel::testing::completeIrp(irp, record(hook));
}
NTSTATUS create(PDEVICE_OBJECT, PIRP irp) { return completeWith("Create", irp); }
NTSTATUS close(PDEVICE_OBJECT, PIRP irp) { return completeWith("Close", irp); }
NTSTATUS deviceControl(PDEVICE_OBJECT, PIRP irp) { return completeWith("DeviceControl", irp); }
NTSTATUS read(PDEVICE_OBJECT, PIRP irp) { return completeWith("Read", irp); }
NTSTATUS write(PDEVICE_OBJECT, PIRP irp) { return completeWith("Write", irp); }
NTSTATUS systemControl(PDEVICE_OBJECT, PIRP irp) { return completeWith("SystemControl", irp); }
NTSTATUS pnp(PDEVICE_OBJECT device, PIRP irp)
{
    // The scripted status is dropped here: the result is whatever the stack below returns.
    record("Pnp");
    return VexaUSB_PassDown(device, irp);
}
// The legacy slots log names of their own, so a test can tell which of the two handlers was
// chosen.
NTSTATUS pnpLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    record("PnpLegacy");
    return VexaUSB_PassDown(device, irp);
}
// The power slot is the library's handler, as in the shipped drivers: the entry point counts the
// request and the handler gives the count back.
NTSTATUS power(PDEVICE_OBJECT device, PIRP irp)
{
    record("Power");
    return VexaUSB_DispatchPower(device, irp);
}
NTSTATUS powerLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    record("PowerLegacy");
    return VexaUSB_PassDown(device, irp);
}

// The descriptor is filed before the library runs, so that it can already be found when a device
// is added. The lock ends with the inner block because hooks called from VexaUSB_DriverEntry lock
// it again in record().
NTSTATUS driverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    const ClassDriverDescriptor* d;
    {
        std::lock_guard lock(state().mutex);
        d = state().loading;
        state().descriptors[driver] = d;
    }
    return VexaUSB_DriverEntry(d, driver, registryPath);
}

} // namespace

// descriptor() installs none of these five hooks. They sit outside the unnamed namespace so that a
// test can put the ones it wants into its own descriptor.
NTSTATUS createLink(PDEVICE_OBJECT) { return record("CreateSymbolicLink"); }
NTSTATUS removeLinks(PDEVICE_OBJECT) { return record("RemoveSymbolicLinks"); }
NTSTATUS createInterface(PDEVICE_OBJECT, SettingNode*, PVOID*) { return record("CreateInterface"); }
NTSTATUS destroyInterface(PDEVICE_OBJECT) { return record("DestroyInterface"); }
VOID detach(UsbDeviceExtension*) { record("Detach"); }

ClassDriverDescriptor descriptor(PCWSTR linkTemplate, PCWSTR nameTemplate)
{
    // Zero-initialised, so each slot not assigned below stays null. The two templates are kept as
    // pointers and must outlive the drivers that use them.
    ClassDriverDescriptor d{};
    d.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    d.DriverEntryHook = &driverEntryHook;
    d.AddDevice = &addDeviceRoutine;
    d.DriverRecordCreated = &recordCreated;
    d.DriverRecordReleased = &recordReleased;
    d.DeviceInit = &deviceInit;
    d.DeviceTeardown = &deviceTeardown;
    d.StartDevice = &startDevice;
    d.StopDevice = &stopDevice;
    d.PreDelete = &preDelete;
    d.SymbolicLinkTemplate = linkTemplate;
    d.DeviceNameTemplate = nameTemplate;
    d.DeviceType = FILE_DEVICE_SERIAL_PORT;
    d.Create = &create;
    d.Close = &close;
    d.DeviceControl = &deviceControl;
    d.PnpLegacy = &pnpLegacy;
    d.Read = &read;
    d.Write = &write;
    d.PowerLegacy = &powerLegacy;
    d.Power = &power;
    d.Pnp = &pnp;
    d.SystemControl = &systemControl;
    d.Reserved51 = 1;
    return d;
}

Calls calls()
{
    // Returns a copy made under the lock, so the caller can inspect it while hooks go on logging.
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void clearCalls()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

void script(const std::string& hook, NTSTATUS status)
{
    std::lock_guard lock(state().mutex);
    // The status holds for every later call of that hook until it is replaced or reset; a name
    // that no hook records is simply never matched.
    state().scripted[hook] = status;
}

void registerInterfaceInDeviceInit(bool on)
{
    std::lock_guard lock(state().mutex);
    state().registerInterface = on;
}

void reset()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
    state().scripted.clear();
    state().registerInterface = false;
    // Forgets which descriptor belongs to which driver, so it must not run while a loaded driver
    // may still be given a device.
    state().descriptors.clear();
    state().loading = nullptr;
}

// ---- fixture ----

void UsbLibTest::SetUp()
{
    KernelTest::SetUp();
    reset();
    scriptedsupport::reset();
    hub_.emplace();
}

void UsbLibTest::TearDown()
{
    // Drivers are unloaded first, while the hub, the scripts and the descriptor map still exist,
    // since unloading can still call hooks. Only then is the shared state cleared for the next
    // test.
    for (PDRIVER_OBJECT driver : drivers_)
        hkernel::unloadDriver(driver);
    drivers_.clear();
    hub_.reset();
    scriptedsupport::reset();
    reset();
    VexaUSB_SelectGeneration(VexaGenerationSulvar); // a test that chose another one
    KernelTest::TearDown();
}

PDRIVER_OBJECT UsbLibTest::loadClass(const ClassDriverDescriptor& d, const char* service, NTSTATUS* status)
{
    // The driver uses the fixture's copy, so the caller's descriptor may be a temporary.
    const ClassDriverDescriptor* kept = &descriptors_.emplace_back(d);
    {
        std::lock_guard lock(state().mutex);
        // Must be set before createDriver, which runs driverEntry.
        state().loading = kept;
    }
    const hkernel::LoadResult result = hkernel::createDriver(service, &driverEntry);
    if (status)
        *status = result.status;
    // A load can end without a driver object; only real ones are listed for TearDown.
    if (result.driver)
        drivers_.push_back(result.driver);
    return result.driver;
}

PDEVICE_OBJECT UsbLibTest::plugPhone() { return plugPhone(usbsim::ConfigurationInfo{}); }

PDEVICE_OBJECT UsbLibTest::plugPhone(const usbsim::ConfigurationInfo& configuration)
{
    return plugPhone(std::vector<usbsim::Bytes>{usbsim::configurationDescriptor(configuration)});
}

PDEVICE_OBJECT UsbLibTest::plugPhone(std::vector<usbsim::Bytes> configurations)
{
    const unsigned index = phonesPlugged_++;
    usbsim::DeviceInfo device;
    // The count is taken before the next statement moves the vector away.
    device.configurations = static_cast<std::uint8_t>(configurations.size());
    usbsim::UsbDevice& phone = phones_.emplace_back(usbsim::deviceDescriptor(device), std::move(configurations));
    char key[64];
    // The running index gives each phone its own driver key and instance ID, so their registry
    // values stay apart: the third phone gets a key ending in 0002 and an instance ID ending in 2.
    std::snprintf(key, sizeof key, "{4d36e96d-e325-11ce-bfc1-08002be10318}\\%04u", index);
    hkernel::PhysicalDevice info;
    info.instanceId = "USB\\VID_1234&PID_5678\\" + std::to_string(index);
    info.driverKeyName = key;
    return hub_->plug(phone, info);
}

NTSTATUS UsbLibTest::addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    // Goes through the driver object, as the PnP manager does, so the routine that the library
    // installed there is the one tested.
    return driver->DriverExtension->AddDevice(driver, pdo);
}

void UsbLibTest::removeDevice(PDEVICE_OBJECT device)
{
    // Takes the device down by direct calls, without a removal request. Unlinking comes first
    // because it still needs the device that the second call deletes.
    VexaUSB_DeconfigureAndUnlink(device);
    VexaUSB_DeleteDevice(device);
}

void UsbLibTest::setDword(PDEVICE_OBJECT pdo, const char* name, ULONG value)
{
    // The driver key is where the library's registry readers look when passed 0.
    hkernel::setRegistryDword(hkernel::driverKeyPath(pdo), name, value);
}

std::optional<std::uint32_t> UsbLibTest::dword(PDEVICE_OBJECT pdo, const char* name)
{
    return hkernel::registryDword(hkernel::driverKeyPath(pdo), name);
}

void UsbLibTest::setString(PDEVICE_OBJECT pdo, const char* name, const std::string& value)
{
    hkernel::setRegistryString(hkernel::driverKeyPath(pdo), name, value);
}

std::size_t UsbLibTest::deviceCount(PDRIVER_OBJECT driver) const
{
    std::size_t n = 0;
    // Follows the kernel's own chain of the driver's devices; a driver without devices gives 0.
    for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = d->NextDevice)
        ++n;
    return n;
}

void UsbLibTest::unload(PDRIVER_OBJECT driver)
{
    hkernel::unloadDriver(driver);
    // Taken off the list so that TearDown does not unload it a second time. The driver must come
    // from loadClass and still be loaded, because erasing an entry that is not found is undefined.
    drivers_.erase(std::find(drivers_.begin(), drivers_.end(), driver));
}

} // namespace testclass
