// The library's AddDevice: record, device object, attach, capabilities, registry values, the
// class's own set-up and the request gate.
#include "usblib/AddDevice.h"
#include "usblib/BuildVariant.h"
#include "usblib/PnpDispatch.h"

#include "usblib/DeviceDeletion.h"
#include "usblib/Memory.h"
#include "usblib/Power.h"
#include "usblib/Registry.h"

namespace {

const ULONG kMaximumIntPipeInterval = 32;
const ULONG kDefaultIdleIntervalMs = 5000;
const ULONG kMinimumIdleIntervalMs = 1000;
const ULONG kMaximumIdleIntervalMs = 60000;
// EnableSelectiveSuspend bits 1-3 say how to suspend; a value with none of them gets bit 1.
const ULONG kSuspendModeBits = 0xE;
const ULONG kDefaultSuspendMode = 0x2;

ULONG readDword(PDEVICE_OBJECT physicalDevice, PCWSTR name, ULONG defaultValue)
{
    ULONG value = defaultValue;
    VexaUSB_ReadRegistryDword(physicalDevice, 0, name, &value);
    return value;
}

} // namespace

// The device state of the sleeping states S1-S3 below D3 sets the suspend state (the last such
// wins); D2 unless that gives D1 or deeper.
DEVICE_POWER_STATE VexaUSB_SuspendStateOf(const DEVICE_CAPABILITIES& capabilities)
{
    DEVICE_POWER_STATE state = PowerDeviceUnspecified;
    for (int s = PowerSystemSleeping1; s <= PowerSystemSleeping3; ++s)
        if (capabilities.DeviceState[s] < PowerDeviceD3)
            state = capabilities.DeviceState[s];
    return state <= PowerDeviceD0 ? PowerDeviceD2 : state;
}

namespace {

NTSTATUS queryCapabilities(UsbDeviceExtension* x, ULONG systemVersionIndex)
{
    NTSTATUS status;
    if (systemVersionIndex == 1) {
        x->LegacyCapabilities = static_cast<PDEVICE_CAPABILITIES>(
            VexaUSB_AllocateZeroedPool(&status, sizeof(DEVICE_CAPABILITIES), VEXA_USB_TAG_ZEROED));
        return x->LegacyCapabilities ? VexaUSB_QueryLegacyCapabilities(x) : status;
    }
    x->Capabilities = static_cast<PDEVICE_CAPABILITIES>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(DEVICE_CAPABILITIES), VEXA_USB_TAG_ZEROED));
    if (!x->Capabilities)
        return status;
    status = VexaUSB_QueryCapabilities(x->DeviceObject, x->Capabilities);
    if (NT_SUCCESS(status))
        x->SuspendDevicePowerState = VexaUSB_SuspendStateOf(*x->Capabilities);
    return status;
}

// The values an older generation does not have keep their defaults.
VOID readRegistryValues(UsbDeviceExtension* x, PDEVICE_OBJECT pdo, ULONG systemVersionIndex)
{
    x->MinimumIntPipeInterval = readDword(pdo, HX_WTEXT("MinimumIntPipeInterval"), 0);
    if (x->MinimumIntPipeInterval > kMaximumIntPipeInterval)
        x->MinimumIntPipeInterval = kMaximumIntPipeInterval;
    if (systemVersionIndex >= 4 && VexaUSB_BuildHas(VEXA_V4_44))
        x->EnableCR3329 = readDword(pdo, HX_WTEXT("EnableCR3329"), 0);
    if (VexaUSB_BuildHas(VEXA_V4_42))
        x->AllowRemoteWakeup = readDword(pdo, HX_WTEXT("AllowRemoteWakeup"), 0);
    x->SsConfig = 0;
    x->SsFlags = 0;
    if (systemVersionIndex < 5 || !VexaUSB_BuildHas(VEXA_V4_40))
        return;
    x->SsConfig = readDword(pdo, HX_WTEXT("EnableSelectiveSuspend"), 0);
    if (x->SsConfig == 0)
        return;
    x->SsIdleInterval = readDword(pdo, HX_WTEXT("SSIdleDetectionInterval"), kDefaultIdleIntervalMs);
    if (x->SsIdleInterval < kMinimumIdleIntervalMs || x->SsIdleInterval > kMaximumIdleIntervalMs)
        x->SsIdleInterval = kDefaultIdleIntervalMs;
}

NTSTATUS readChildDelay(UsbDeviceExtension* x, PDEVICE_OBJECT pdo)
{
    NTSTATUS status = STATUS_SUCCESS;
    const BOOLEAN newest = VexaUSB_BuildHas(VEXA_V4_44);
    x->ChildDelayMs = newest ? readDword(pdo, HX_WTEXT("HackChildDelayTimeoutMsec"), 0) : 0;
    KeInitializeTimer(&x->ChildDelayTimer);
    KeInitializeDpc(&x->ChildDelayDpc, &VexaUSB_ChildDelayDpc, x);
    if (x->ChildDelayMs != 0) {
        x->ChildDelayWorkItem = IoAllocateWorkItem(x->DeviceObject);
        if (x->ChildDelayWorkItem)
            x->ChildDelayPending = 1;
        else
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    x->RemovableChildren = newest ? readDword(pdo, HX_WTEXT("RemovableChildren"), 1) : 1;
    return status;
}

// The request gate: nothing counted but the device's own reference, CREATE, READ and WRITE held
// until the start.
NTSTATUS setUpGate(UsbDeviceExtension* x)
{
    x->PowerIrpCount = 0;
    x->DrainedPowerIrps = 0;
    x->Draining = 0;
    KeInitializeEvent(&x->SurpriseRemovalEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&x->RemoveEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&x->IoIdleEvent, NotificationEvent, TRUE);
    KeInitializeEvent(&x->SurpriseRemovalEvent, NotificationEvent, FALSE);
    KeInitializeSpinLock(&x->DeviceLock);
    x->HoldState = VEXA_HOLD_REQUESTS;
    InitializeListHead(&x->HeldRequests);
    x->RemoveWorkItem = IoAllocateWorkItem(x->DeviceObject);
    if (!x->RemoveWorkItem)
        return STATUS_INSUFFICIENT_RESOURCES;
    x->IoCount = 1;
    return STATUS_SUCCESS;
}

// Everything after the device object's creation; a failure is returned for the caller to undo.
NTSTATUS setUpDevice(PDEVICE_OBJECT device, PDEVICE_OBJECT pdo, const ClassDriverDescriptor* descriptor)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    const ULONG index = x->DriverRecord->SystemVersionIndex;
    device->Flags |= DO_DIRECT_IO;
    if (index != 1)
        device->Flags |= DO_POWER_PAGABLE;

    x->PhysicalDeviceObject = pdo;
    x->LowerDeviceObject = IoAttachDeviceToDeviceStack(device, pdo);
    if (!x->LowerDeviceObject)
        return STATUS_UNSUCCESSFUL;

    x->SystemPowerState = PowerSystemWorking;
    x->SuspendDevicePowerState = PowerDeviceUnspecified;
    x->DevicePowerState = PowerDeviceD0;
    x->TargetDevicePowerState = PowerDeviceD0;
    if (x->DriverRecord->PoSetPowerState) {
        POWER_STATE d0;
        d0.DeviceState = PowerDeviceD0;
        x->DriverRecord->PoSetPowerState(device, DevicePowerState, d0);
    }

    NTSTATUS status = queryCapabilities(x, index);
    x->PoolTag = VEXA_USB_TAG_ZEROED;
    x->HoldMask = VEXA_HOLD_MASK;
    if (NT_SUCCESS(status))
        readRegistryValues(x, pdo, index);
    // The child delay and RemovableChildren are read even after a failure.
    const NTSTATUS childDelay = readChildDelay(x, pdo);
    if (NT_SUCCESS(status))
        status = childDelay;
    if (!NT_SUCCESS(status))
        return status;

    if (descriptor->DeviceInit) {
        status = descriptor->DeviceInit(device);
        if (!NT_SUCCESS(status))
            return status;
    }
    if (x->SsConfig != 0 && (x->SsConfig & kSuspendModeBits) == 0)
        x->SsConfig |= kDefaultSuspendMode;
    VexaUSB_SsInitialize(x);
    status = setUpGate(x);
    if (!NT_SUCCESS(status))
        return status;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS VexaUSB_AddDevice(const ClassDriverDescriptor* descriptor, PDRIVER_OBJECT driver,
                           PDEVICE_OBJECT physicalDevice)
{
    if (!descriptor || !driver)
        return STATUS_INVALID_PARAMETER;
    DriverRecord* record = NULL;
    NTSTATUS status = VexaUSB_FindOrCreateDriverRecord(descriptor, driver, &record);
    if (!NT_SUCCESS(status))
        return status;

    PDEVICE_OBJECT device = NULL;
    status = VexaUSB_CreateDeviceObject(driver, physicalDevice, &device, record, descriptor);
    if (!NT_SUCCESS(status)) {
        // A failed link may have collided with another device's: nothing is unlinked here.
        if (device)
            VexaUSB_DeleteDevice(device); // gives the record back when it was the only device
        else if (record->DeviceCount == 0)
            VexaUSB_ReleaseDriverRecord(descriptor, record, FALSE);
        return status;
    }
    if (!physicalDevice) {
        VexaUSB_DeconfigureAndUnlink(device);
        VexaUSB_DeleteDevice(device);
        return STATUS_SUCCESS;
    }

    status = setUpDevice(device, physicalDevice, descriptor);
    if (!NT_SUCCESS(status)) {
        // The deletion also frees the work items made so far.
        VexaUSB_DeconfigureAndUnlink(device);
        VexaUSB_DeleteDevice(device);
    }
    return status;
}
