// The driver record and the per-device dispatch it installs.
#include "usblib/DriverRecord.h"

#include "usblib/CallDriver.h"
#include "usblib/DeviceExtension.h"
#include "usblib/Memory.h"

namespace {

// A device object of the driver that is one of the library's devices gives the record. Every
// device of a library driver carries a UsbDeviceExtension; the back pointers make sure.
DriverRecord* recordOf(PDRIVER_OBJECT driver)
{
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) {
        const UsbDeviceExtension* extension = VexaUSB_Extension(device);
        if (extension && extension->DriverObject == driver && extension->DeviceObject == device &&
            extension->DriverRecord && extension->DriverRecord->DriverObject == driver)
            return extension->DriverRecord;
    }
    return NULL;
}

// A failed lookup gives NULL instead of failing the record, so code that uses these routines must
// be prepared for a NULL pointer.
template <typename Routine, typename Lookup>
Routine fetch(Lookup lookup)
{
    Routine routine = NULL;
    if (!NT_SUCCESS(lookup(&routine)))
        return NULL;
    return routine;
}

// The driver object has one routine per major code, while each device has its own table. The
// template fixes the major code, so the routine only has to look up the device.
template <UCHAR Major>
NTSTATUS NTAPI deviceDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    const UsbDeviceExtension* extension = VexaUSB_Extension(device);
    if (!extension)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    const PDEVICE_OBJECT lower = extension->LowerDeviceObject;
    // The lower device needs StackSize stack locations, and a request passed down with a skip
    // reuses the current one. With a lower StackSize of 3, a request at location 3 is accepted and
    // one at location 2 is refused.
    if (lower && irp->CurrentLocation < lower->StackSize)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    return extension->DispatchTable[Major](device, irp);
}

template <UCHAR... Majors>
struct DispatchTable {
    // The position in the list is the major code, so the numbers given to DispatchTable must run
    // upward from 0 without a gap.
    static constexpr PDRIVER_DISPATCH routines[sizeof...(Majors)] = {&deviceDispatch<Majors>...};
};

using DeviceDispatch = DispatchTable<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27>;
// Checks the number of routines, not their order.
static_assert(sizeof(DeviceDispatch::routines) / sizeof(PDRIVER_DISPATCH) ==
              VEXA_MAJOR_FUNCTION_COUNT);

} // namespace

PDRIVER_DISPATCH VexaUSB_DeviceDispatchRoutine(ULONG major)
{
    return major < VEXA_MAJOR_FUNCTION_COUNT ? DeviceDispatch::routines[major] : NULL;
}

NTSTATUS VexaUSB_FindOrCreateDriverRecord(const ClassDriverDescriptor* descriptor,
                                          PDRIVER_OBJECT driver, DriverRecord** result)
{
    *result = recordOf(driver);
    // Later devices share the first one's record. Building a second would save the dispatch
    // routines installed below as if they were the driver's own entry points.
    if (*result)
        return STATUS_SUCCESS;

    NTSTATUS status;
    auto* record = static_cast<DriverRecord*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(DriverRecord), VEXA_USB_TAG_ZEROED));
    if (!record)
        return status;
    record->DriverObject = driver;
    record->DeviceCount = 0;
    InitializeListHead(&record->DeviceList);
    for (ULONG i = 0; i < VEXA_MAJOR_FUNCTION_COUNT; ++i) {
        // Save before replacing: the saved entry goes into each new device's DispatchTable and
        // back to the driver object on release.
        record->SavedMajorFunction[i] = driver->MajorFunction[i];
        driver->MajorFunction[i] = VexaUSB_DeviceDispatchRoutine(i);
    }
    record->PoCallDriver = fetch<VEXA_PoCallDriver_ROUTINE>(&VexaWH_FindPoCallDriver);
    record->PoStartNextPowerIrp =
        fetch<VEXA_PoStartNextPowerIrp_ROUTINE>(&VexaWH_FindPoStartNextPowerIrp);
    record->PoRequestPowerIrp = fetch<VEXA_PoRequestPowerIrp_ROUTINE>(&VexaWH_FindPoRequestPowerIrp);
    record->PoSetPowerState = fetch<VEXA_PoSetPowerState_ROUTINE>(&VexaWH_FindPoSetPowerState);

    SystemVersionIndex index = 0;
    status = VexaWH_QuerySystemVersion(&index);
    if (NT_SUCCESS(status)) {
        record->SystemVersionIndex = index;
        if (descriptor->DriverRecordCreated)
            status = descriptor->DriverRecordCreated(record);
    }
    // Any status but STATUS_SUCCESS drops the record, even a success code such as STATUS_PENDING.
    // That one is turned into a failure, so the caller never sees success with a NULL result.
    if (status != STATUS_SUCCESS) {
        // FALSE leaves out the released hook, since creation did not complete.
        VexaUSB_ReleaseDriverRecord(descriptor, record, FALSE);
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    *result = record;
    return STATUS_SUCCESS;
}

// The hook runs first, while the record is still whole. Then the driver object gets its own entry
// points back, so a later device can build a new record from them. No device may still refer to
// the record, because it is freed here.
VOID VexaUSB_ReleaseDriverRecord(const ClassDriverDescriptor* descriptor, DriverRecord* record,
                                 BOOLEAN callReleasedHook)
{
    if (callReleasedHook && descriptor && descriptor->DriverRecordReleased)
        descriptor->DriverRecordReleased(record);
    for (ULONG i = 0; i < VEXA_MAJOR_FUNCTION_COUNT; ++i)
        record->DriverObject->MajorFunction[i] = record->SavedMajorFunction[i];
    ExFreePool(record);
}
