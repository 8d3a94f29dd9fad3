#pragma once
// Synchronous sending of an IRP to a lower device.
#include "hkernel/KernelApi.h"

// Sends the IRP (its next stack location already set up) to the target and waits for it to come
// back; returns its final status. The caller still owns the IRP. PASSIVE_LEVEL only.
NTSTATUS VexaUSB_IoCallDriverSynch(PDEVICE_OBJECT target, PIRP irp);
// Completes the IRP with the status and Information 0; returns the status.
NTSTATUS VexaUSB_CompleteIrp(PIRP irp, NTSTATUS status);
