#pragma once
// The request gate: every IRP entry point counts the request it works on (IoCount), so that
// power-down can wait until the device is quiet and removal until the last request has left;
// while the device is away from D0 the held major functions (HoldMask) are parked and replayed
// when it is back, or refused once it is being removed.
//
// IoCount is 1 while nothing is outstanding (the device's own reference); IoIdleEvent is
// signalled while it is 1. PowerIrpCount counts the power IRPs in progress, each holding an
// IoCount reference too, except while a drain waits (it holds theirs aside).
#include "usblib/DeviceExtension.h"

// The routine a held request runs when it is replayed: the entry point that held it.
typedef NTSTATUS NTAPI VEXA_HELD_ROUTINE(PDEVICE_OBJECT device, PIRP irp);
typedef VEXA_HELD_ROUTINE* PVEXA_HELD_ROUTINE;

// A new reference, unless the count went negative (no new work after the final release).
LONG VexaUSB_IoAcquire(UsbDeviceExtension* extension);
// Drops a reference; the last one of a removed device queues the removal work item once.
LONG VexaUSB_IoRelease(UsbDeviceExtension* extension);
// Called by removal after it has dropped its own reference: drops the device's own reference and
// waits until no request is inside an entry point any more, then frees the removal work item.
VOID VexaUSB_IoReleaseAndWait(UsbDeviceExtension* extension);
// A power IRP enters the power handler / has ended: its I/O reference and the power-IRP count.
VOID VexaUSB_AcquirePowerIrp(UsbDeviceExtension* extension);
VOID VexaUSB_ReleasePowerIrp(UsbDeviceExtension* extension);
// Before the device leaves D0, with DeviceLock held (its IRQL in *irql): holds CREATE, READ and
// WRITE from now on and waits until only the given power IRPs are in progress. The lock is held
// again on return.
NTSTATUS VexaUSB_DrainIo(PDEVICE_OBJECT device, LONG powerIrps, PKIRQL irql, BOOLEAN unused);
// Parks the IRP with the routine to run it later: STATUS_PENDING, or STATUS_CANCELLED when its
// sender had already cancelled it (it is then completed).
NTSTATUS VexaUSB_HoldRequest(PDEVICE_OBJECT device, PIRP irp, PVEXA_HELD_ROUTINE routine);
// Runs every held IRP, or completes it with STATUS_DELETE_PENDING while the device is being
// removed (HoldState 2); IRPs cancelled meanwhile complete with STATUS_CANCELLED.
VOID VexaUSB_ReplayHeldRequests(PDEVICE_OBJECT device);
