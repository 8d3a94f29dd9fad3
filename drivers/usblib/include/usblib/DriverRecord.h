#pragma once
// The library's per-driver-object record: built by the driver's first AddDevice, when it takes
// the driver object's 28 major-function entries over (every request then goes through the
// per-device dispatch), and freed with the driver's last device, which gives them back.
#include "VexaSupport.h"
#include "usblib/ClassDriver.h"

struct DriverRecord {
    PDRIVER_OBJECT DriverObject;
    volatile LONG DeviceCount; // devices pointing to this record (interlocked)
    // Fetched once from the support library; none when it does not hand the routine out.
    VEXA_PoCallDriver_ROUTINE PoCallDriver;
    VEXA_PoStartNextPowerIrp_ROUTINE PoStartNextPowerIrp;
    VEXA_PoRequestPowerIrp_ROUTINE PoRequestPowerIrp;
    VEXA_PoSetPowerState_ROUTINE PoSetPowerState;
    ULONG SystemVersionIndex;
    LIST_ENTRY DeviceList; // UsbDeviceExtension.DeviceListEntry, in creation order
    PDRIVER_DISPATCH SavedMajorFunction[VEXA_MAJOR_FUNCTION_COUNT];
};

// The record of the driver's library devices, or, for the first device, a new one that has taken
// the driver object over and passed DriverRecordCreated. The descriptor gives the hook.
NTSTATUS VexaUSB_FindOrCreateDriverRecord(const ClassDriverDescriptor* descriptor,
                                          PDRIVER_OBJECT driver, DriverRecord** record);
// Called when the record's last device is gone (or none was made): DriverRecordReleased when
// asked, the saved entries back into the driver object, the record freed.
VOID VexaUSB_ReleaseDriverRecord(const ClassDriverDescriptor* descriptor, DriverRecord* record,
                                 BOOLEAN callReleasedHook);

// The per-device dispatch routine installed for major function `major` while a record exists:
// it refuses a request without extension or with fewer stack locations than the lower device
// needs (completed with STATUS_INVALID_PARAMETER) and hands the others to the device's own
// dispatch table.
PDRIVER_DISPATCH VexaUSB_DeviceDispatchRoutine(ULONG major);
