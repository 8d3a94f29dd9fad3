// The removal channel of EnableCR1146: a program asks the port for the channel's name and parks
// one wait request on it, which ends with the value 1 when the phone goes away and is cancelled
// at cleanup.
#include "serial/RemovalChannel.h"

#include "serial/Protocol.h"
#include "usblib/Locking.h"

namespace {

// The fallback for channelName while the extension holds no name, and the string that
// VexaMODEM_InitRemovalChannel stores there.
const CHAR kChannelName[] = "{87E5A6EA-D48B-4883-8440-81D8A22508D7}:DATA";
static_assert(sizeof(kChannelName) == VEXA_SERIAL_CR1146_NAME_LENGTH, "the name with its terminator");

// Name and length are read under the extension lock, which also covers their setting, so they
// always match. The terminator is counted and copied; a shorter output buffer gets
// STATUS_BUFFER_TOO_SMALL and no part of the name.
NTSTATUS channelName(SerialExtension* s, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const CHAR* name = s->RemovalChannel.Name ? s->RemovalChannel.Name : kChannelName;
    const ULONG length = s->RemovalChannel.Name ? s->RemovalChannel.NameLength : VEXA_SERIAL_CR1146_NAME_LENGTH;
    NTSTATUS status = STATUS_BUFFER_TOO_SMALL;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength >= length && irp->AssociatedIrp.SystemBuffer) {
        RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, name, length);
        irp->IoStatus.Information = length;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    return status;
}

// Entered with the cancel spin lock held, as for every cancel routine. The slot is emptied before
// the lock is released, so a new wait can be parked while this one is being completed.
VOID cancelWait(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (s && s->RemovalChannel.PendingIrp == irp) {
        s->RemovalChannel.PendingIrp = NULL;
        s->RemovalChannel.Pending = 0;
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS parkWait(SerialExtension* s, PIRP irp, PUCHAR complete)
{
    // Checked before parking because VexaMODEM_CompleteCR1146Request later writes a ULONG into
    // this buffer without looking at its size.
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG) ||
        !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    // Tested under the cancel spin lock: a cancel that came before the routine is set would never
    // call it, and the wait would stay parked.
    if (VexaUSB_IrpCancelled(irp)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_CANCELLED;
    }
    if (s->RemovalChannel.PendingIrp) {
        // The channel holds one wait; a second would never be answered.
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_INVALID_PARAMETER;
    }
    s->RemovalChannel.PendingIrp = irp;
    s->RemovalChannel.Pending = 1;
    // Marked pending before the lock is released, since another thread may complete the request
    // from then on.
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &cancelWait);
    IoReleaseCancelSpinLock(cancelIrql);
    *complete = 0;
    return STATUS_PENDING;
}

} // namespace

// Clears the slot without completing what it holds, so it must run before a wait can be parked.
VOID VexaMODEM_InitRemovalChannel(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->RemovalChannel.Name = kChannelName;
    s->RemovalChannel.NameLength = VEXA_SERIAL_CR1146_NAME_LENGTH;
    s->RemovalChannel.PendingIrp = NULL;
    s->RemovalChannel.Pending = 0;
    KeReleaseSpinLock(&s->Lock, irql);
}

NTSTATUS VexaMODEM_CR1146Ioctl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case VEXA_SERIAL_IOCTL_CR1146_NAME: return channelName(s, irp);
    case VEXA_SERIAL_IOCTL_CR1146_WAIT: return parkWait(s, irp, complete);
    default: return STATUS_NOT_SUPPORTED;
    }
}

// A success status returns the value 1 and four bytes; a failure status ends the wait with no
// data.
VOID VexaMODEM_CompleteCR1146Request(SerialExtension* s, NTSTATUS status)
{
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = s->RemovalChannel.PendingIrp;
    // Taking the cancel routine back decides who completes the request: a non-null result makes
    // this call the sole owner.
    if (!irp || !IoSetCancelRoutine(irp, NULL)) {
        // None, or its cancel routine is about to end it.
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    s->RemovalChannel.PendingIrp = NULL;
    s->RemovalChannel.Pending = 0;
    IoReleaseCancelSpinLock(cancelIrql);
    irp->IoStatus.Information = 0;
    if (NT_SUCCESS(status)) {
        const ULONG gone = 1;
        RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &gone, sizeof(gone));
        irp->IoStatus.Information = sizeof(gone);
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// The complete flag is written only when a wait is parked, so the caller must set it beforehand.
NTSTATUS VexaMODEM_DispatchExtraIoctl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    // No protocol of this system declares a range of its own.
    if (!s || s->RemovalChannel.Enabled == 0)
        return STATUS_NOT_SUPPORTED;
    return VexaMODEM_CR1146Ioctl(device, irp, complete);
}
