// The CDC function's communication features and the immediate character of the CDC ACM / WMC
// modem protocol.
#include "wmc/CdcProtocol.h"

#include "serial/ControlRequests.h"
#include "usblib/Memory.h"

namespace {

// Reads, changes and clears the function's two-byte abstract state with synchronous class
// requests, and sends one immediate character on the bulk out pipe. A state change is a
// read-modify-write: both bytes are fetched, the first is edited and both go back. The immediate
// character travels in the application's own IRP. Its URB and byte hang on the extension while the
// transfer runs, so the pointer there, guarded by s->Lock, also marks the single slot as taken;
// the completion routine empties it.
const UCHAR kSetCommFeature = 0x02;
const UCHAR kGetCommFeature = 0x03;
const UCHAR kClearCommFeature = 0x04;
const ULONG kFeatureLength = 2;

// The end of the immediate character's transfer: its URB and byte go, and the request ends with
// the transfer's status.
NTSTATUS NTAPI immediateCharDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    PURB urb = s->ImmediateCharUrb;
    PUCHAR buffer = s->ImmediateCharBuffer;
    // Emptying the slot under the lock lets the next immediate character claim it; the memory is
    // freed from the local copies after the lock is released.
    s->ImmediateCharUrb = NULL;
    s->ImmediateCharBuffer = NULL;
    s->ImmediateCharPending = 0;
    KeReleaseSpinLock(&s->Lock, irql);
    if (urb)
        ExFreePool(urb);
    if (buffer)
        ExFreePool(buffer);
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS VexaCDC_GetCommFeature(SerialExtension* s, USHORT feature, PUCHAR state)
{
    return VexaMODEM_InterfaceRequestSync(s, kGetCommFeature, feature, s->CommInterface, state, kFeatureLength,
                                          URB_FUNCTION_CLASS_INTERFACE);
}

NTSTATUS VexaCDC_SetCommFeature(SerialExtension* s, USHORT feature, const UCHAR* state)
{
    // Any other feature is refused before a request goes out, whereas the read passes every
    // selector on.
    if (feature != VEXA_CDC_ABSTRACT_STATE)
        return STATUS_INVALID_PARAMETER; // the class request goes out for ABSTRACT_STATE
    UCHAR data[kFeatureLength] = {state[0], state[1]};
    return VexaMODEM_ClassRequestOutSync(s, kSetCommFeature, s->CommInterface, data, kFeatureLength);
}

NTSTATUS VexaCDC_ClearCommFeature(SerialExtension* s, USHORT feature)
{
    if (feature != VEXA_CDC_ABSTRACT_STATE)
        return STATUS_INVALID_PARAMETER;
    return VexaMODEM_ClassRequestOutSync(s, kClearCommFeature, s->CommInterface, NULL, 0);
}

NTSTATUS VexaCDC_ChangeAbstractState(SerialExtension* s, UCHAR set, UCHAR clear)
{
    if (!s->UsbExtension->InterfaceContext)
        return STATUS_UNSUCCESSFUL;
    UCHAR state[kFeatureLength] = {};
    // A failed read ends the change here; otherwise the zeroed array would go out and wipe the
    // bits the caller did not name.
    NTSTATUS status = VexaCDC_GetCommFeature(s, VEXA_CDC_ABSTRACT_STATE, state);
    if (!NT_SUCCESS(status))
        return status;
    // Clear is applied after set and wins where both name a bit: 0x01 with set 0x02 and clear 0x01
    // gives 0x03, then 0x02. The second byte goes back as read.
    state[0] = static_cast<UCHAR>((state[0] | set) & ~clear);
    return VexaCDC_SetCommFeature(s, VEXA_CDC_ABSTRACT_STATE, state);
}

NTSTATUS VexaCDC_SetAbstractStateIdle(SerialExtension* s)
{
    return VexaCDC_ChangeAbstractState(s, VEXA_CDC_ABSTRACT_IDLE | VEXA_CDC_ABSTRACT_MULTIPLEXING, 0);
}

NTSTATUS VexaMODEM_CdcImmediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
    if (length == 0 || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    if (s->UsbExtension->RejectUrbs || !pipe)
        return STATUS_CANCELLED;
    NTSTATUS status = STATUS_SUCCESS;
    PURB urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, VEXA_SERIAL_URB_BUFFER_SIZE, VEXA_USB_TAG_ZEROED));
    // The status holds whichever allocation failed; without a URB the byte is not tried.
    PUCHAR buffer = urb ? static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, 1, VEXA_USB_TAG_ZEROED)) : NULL;
    if (!buffer) {
        if (urb)
            ExFreePool(urb);
        return status;
    }
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // Test and claim share one hold of the lock, so two requests cannot both find the slot empty.
    // The blocks are allocated beforehand and given back by the loser.
    const BOOLEAN busy = s->ImmediateCharUrb != NULL;
    if (!busy) {
        s->ImmediateCharUrb = urb;
        s->ImmediateCharBuffer = buffer;
        s->ImmediateCharPending = 1;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    if (busy) {
        ExFreePool(buffer);
        ExFreePool(urb);
        irp->IoStatus.Information = 0;
        return STATUS_INVALID_PARAMETER;
    }
    buffer[0] = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.Hdr.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = pipe->PipeHandle;
    t.TransferFlags = 0; // host to device
    t.TransferBuffer = buffer;
    t.TransferBufferLength = 1;
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&s->Perf.TransmittedCount));
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &immediateCharDone, s, TRUE, TRUE, TRUE);
    *complete = 0;
    // The IRP may complete inside IoCallDriver, so it is marked pending first, and neither it, the
    // URB nor the byte is touched afterwards. The transfer's outcome reaches the application
    // through the IRP, not this return value.
    IoMarkIrpPending(irp);
    IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
    return STATUS_PENDING;
}
