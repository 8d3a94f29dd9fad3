// CDC notifications: one interrupt read stays outstanding per object on the master's
// interrupt-IN pipe; transfers are reassembled into whole notifications (an 8-byte header and
// wLength bytes) in a 128-byte buffer and each is handed to the protocol's hooks.
#include "wmc/WmcInterface.h"

#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

// Runs a self-renewing read loop over one private IRP: submit starts it, with a pipe reset first
// if needed, and readComplete passes the data to VexaCDC_ReassembleNotification and sends the next
// read. A whole notification goes through dispatch to the hooks and then to the waiter registered
// for its type and code. Outstanding counts the loop plus the registered waiters, and stopping
// waits until it reaches zero before the buffers are freed. Notification, time-out, cancel and
// stop compete for a waiter by swapping its CancelRoutine to NULL, and the one that gets the old
// pointer ends it.
const ULONG kInterruptUrbLength = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
const ULONG kHeader = 8;

enum : UCHAR { kIdle = 0, kCollecting = 1, kComplete = 2 };

// Reads a little-endian 16-bit field byte by byte, so the pointer needs no alignment: bytes 02 00
// give 2.
USHORT word(const UCHAR* p)
{
    return static_cast<USHORT>(p[0] | (p[1] << 8));
}

// Compares a USB status without its top four bits, so 0xC0000009 and 0x80000009 both match 9.
BOOLEAN lowIs(USBD_STATUS status, ULONG low)
{
    return (static_cast<ULONG>(status) & 0x0FFFFFFFu) == low;
}

// Gives back one count of Outstanding, either the read loop's or a waiter's. After the last one a
// stopping thread may go on and free the buffers, so callers do not touch the object afterwards.
VOID loopEnded(WmcInterfaceObject* object)
{
    if (InterlockedDecrement(&object->Outstanding) == 0)
        KeSetEvent(&object->IdleEvent, IO_NO_INCREMENT, FALSE);
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
NTSTATUS NTAPI resetComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

// Sends the URB on the private IRP; while stopping or rejecting URBs nothing goes down and the
// completion runs at once as cancelled.
VOID send(WmcInterfaceObject* object, PURB urb, PIO_COMPLETION_ROUTINE routine)
{
    UsbDeviceExtension* x = VexaUSB_Extension(object->Device);
    PIRP irp = object->NotificationIrp;
    // The same IRP serves reads and resets in turn, so it must have completed before it is reused
    // here.
    IoReuseIrp(irp, STATUS_SUCCESS);
    if (object->Stopping || x->RejectUrbs) {
        irp->IoStatus.Status = STATUS_CANCELLED;
        // Both completion routines treat this status as the end of the loop and give back its
        // count, so a stop needs no special path and no recursion builds up.
        routine(object->Device, irp, object);
        return;
    }
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, routine, object, TRUE, TRUE, TRUE);
    // The completion routine may already have reused the IRP when this returns, so nothing may
    // touch it afterwards.
    IoCallDriver(x->LowerDeviceObject, irp);
}

VOID sendRead(WmcInterfaceObject* object)
{
    PURB urb = object->InterruptUrb;
    // The last transfer left its status and byte count in the URB, so it is rebuilt from zero for
    // each read.
    RtlZeroMemory(urb, kInterruptUrbLength);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.Hdr.Length = static_cast<USHORT>(kInterruptUrbLength);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = object->InterruptPipe->PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = object->ReceiveBuffer;
    // One read asks for one packet. The reassembler relies on this when it takes a shorter
    // transfer as the end of a notification.
    t.TransferBufferLength = object->InterruptPipe->MaximumPacketSize;
    send(object, urb, &readComplete);
}

VOID sendReset(WmcInterfaceObject* object)
{
    UsbDeviceExtension* x = VexaUSB_Extension(object->Device);
    PURB urb = object->ResetUrb;
    RtlZeroMemory(urb, sizeof(struct _URB_PIPE_REQUEST));
    // Only the announced length differs for this system version; the block is cleared at its full
    // size in both cases.
    const BOOLEAN legacy = x->DriverRecord && x->DriverRecord->SystemVersionIndex == 1;
    urb->UrbHeader.Length = static_cast<USHORT>(legacy ? 32 : sizeof(struct _URB_PIPE_REQUEST));
    urb->UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb->UrbPipeRequest.PipeHandle = object->InterruptPipe->PipeHandle;
    send(object, urb, &resetComplete);
}

VOID NTAPI resetWorker(PDEVICE_OBJECT, PVOID context)
{
    auto* object = static_cast<WmcInterfaceObject*>(context);
    PIO_WORKITEM item = object->ResetWorkItem;
    // The item is detached and freed before the reset is sent, because the reset's completion can
    // end the loop and let a stop finish.
    object->ResetWorkItem = NULL;
    IoFreeWorkItem(item);
    sendReset(object);
}

// The next submission of the loop: a pipe reset first when one is owed.
VOID submit(WmcInterfaceObject* object)
{
    if (!object->ResetFirst) {
        sendRead(object);
        return;
    }
    object->ResetFirst = 0;
    // The synchronous pipe reset is sent from below DISPATCH_LEVEL; at that level a work item
    // carries it to a system thread.
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        sendReset(object);
        return;
    }
    object->ResetWorkItem = IoAllocateWorkItem(object->Device);
    if (!object->ResetWorkItem) {
        // Without a work item nothing will complete later, so the loop's count is given back here,
        // or a stop would wait for it without end.
        loopEnded(object);
        return;
    }
    IoQueueWorkItem(object->ResetWorkItem, &resetWorker, DelayedWorkQueue, object);
}

// A successful reset leads straight into the first read; a failed one ends the loop.
NTSTATUS NTAPI resetComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* object = static_cast<WmcInterfaceObject*>(context);
    if (NT_SUCCESS(irp->IoStatus.Status))
        sendRead(object);
    else
        loopEnded(object);
    // Keeps the I/O manager from completing the private IRP further, since the object owns it and
    // reuses it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* object = static_cast<WmcInterfaceObject*>(context);
    NTSTATUS status = irp->IoStatus.Status;
    // Checked before the URB is looked at, because send may have called this routine without
    // submitting anything.
    if (status == STATUS_CANCELLED) {
        loopEnded(object);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    const auto& t = object->InterruptUrb->UrbBulkOrInterruptTransfer;
    const USBD_STATUS usbd = t.Hdr.Status;
    // A packet shorter than the buffer is normal for notifications, so an underrun counts as
    // success.
    if (!NT_SUCCESS(status) && (usbd == USBD_STATUS_DATA_UNDERRUN || lowIs(usbd, 9)))
        status = STATUS_SUCCESS;
    object->LastInterruptStatus = usbd;
    // Other errors end the loop; it runs again only after a new start.
    if (!NT_SUCCESS(status)) {
        loopEnded(object);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // The USB stack has replaced the requested length with the bytes received. The clamp keeps the
    // reassembler within ReceiveBuffer.
    ULONG length = t.TransferBufferLength;
    if (length > object->InterruptPipe->MaximumPacketSize)
        length = object->InterruptPipe->MaximumPacketSize;
    // Must finish before the next read is sent, because that read writes into the same
    // ReceiveBuffer.
    VexaCDC_ReassembleNotification(object, object->ReceiveBuffer, length);
    sendRead(object);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Maps a notification to its place in Waiters: vendor types use the upper 256 places, other types
// the lower. Type 0xC1 with code 0x31 gives 256 + 49 = 305, type 0xA1 with code 0x20 gives 32.
ULONG slotOf(UCHAR requestType, UCHAR code)
{
    return ((requestType & 0x60) == 0x40 ? 256u : 0u) + code;
}

VOID cancelWaiter(NotificationWaiter* waiter);

VOID NTAPI waiterTimeout(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* waiter = static_cast<NotificationWaiter*>(context);
    // The timer may fire as the notification arrives: the time-out is recorded only when the
    // timer takes the waiter's cancel before the notification does.
    if (InterlockedExchangePointer(&waiter->CancelRoutine, NULL)) {
        waiter->Cancelled = 1;
        // Written before the completion runs, so that the owner can tell a time-out from a plain
        // cancel, which both complete with STATUS_CANCELLED.
        if (waiter->RequestStatus)
            *waiter->RequestStatus = STATUS_IO_TIMEOUT;
        cancelWaiter(waiter);
    }
    // Returns the timer's own reference. The timer has already fired, so stopTimer cannot cancel
    // it and does not release a second time.
    if (waiter->Release)
        waiter->Release(waiter);
}

// Ends the timer; a timer still pending gives its reference back.
VOID stopTimer(NotificationWaiter* waiter)
{
    // KeCancelTimer returns FALSE once the timer has expired; the reference then belongs to
    // waiterTimeout, which drops it itself.
    if (KeCancelTimer(&waiter->Timer) && waiter->Release)
        waiter->Release(waiter);
}

// Ends a waiter without a notification. The caller must already have swapped CancelRoutine to NULL
// and won, otherwise Completion would run twice.
VOID cancelWaiter(NotificationWaiter* waiter)
{
    // Read out first, because the waiter may be freed by its Completion and the object is still
    // needed for loopEnded.
    WmcInterfaceObject* object = waiter->Object;
    stopTimer(waiter);
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    const ULONG slot = slotOf(waiter->RequestType, waiter->Code);
    // Both pointers are cleared under the lock before Completion runs, so that no arriving
    // notification can reach a waiter that is about to be freed.
    if (object->Waiters[slot] == waiter)
        object->Waiters[slot] = NULL;
    if (object->CurrentWaiter == waiter)
        object->CurrentWaiter = NULL;
    KeReleaseSpinLock(&object->Lock, irql);
    waiter->Status = STATUS_CANCELLED;
    waiter->Completion(waiter, STATUS_CANCELLED);
    loopEnded(object);
}

// The waiter of a notification that came: it gets a copy and ends with success.
VOID completeCurrentWaiter(WmcInterfaceObject* object, const UCHAR* notification, ULONG length)
{
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    NotificationWaiter* waiter = object->CurrentWaiter;
    object->CurrentWaiter = NULL;
    if (waiter) {
        // The waiter can be examined here because a canceller must take this same lock to unlink
        // it before completing it.
        if (InterlockedExchangePointer(&waiter->CancelRoutine, NULL))
            object->Waiters[slotOf(waiter->RequestType, waiter->Code)] = NULL;
        else
            waiter = NULL; // whoever is cancelling it ends it
    }
    KeReleaseSpinLock(&object->Lock, irql);
    if (!waiter)
        return;
    stopTimer(waiter);
    waiter->Status = STATUS_SUCCESS;
    // Received is the full length with header, even when the copy is cut: a 10-byte notification
    // with an 8-byte Buffer copies 8 and reports 10.
    waiter->Received = length;
    if (waiter->Buffer && waiter->BufferSize)
        RtlCopyMemory(waiter->Buffer, notification, length < waiter->BufferSize ? length : waiter->BufferSize);
    waiter->Completion(waiter, STATUS_SUCCESS);
    loopEnded(object);
}

VOID runHooks(WmcInterfaceObject* object, const NotificationHandlerTable* table, USHORT key, USHORT value,
              USHORT index, USHORT length, const UCHAR* n);

VOID dispatch(WmcInterfaceObject* object, const UCHAR* n)
{
    const NotificationHandlerTable* table = object->NotificationHandlers;
    // Joins the type bits of the request type with the code: 0xA1 and 0x20 give 0x2020, 0xC1 and
    // 0x31 give 0x4031. The latter has no hook and reaches only a waiter.
    const USHORT key = static_cast<USHORT>(((n[0] & 0x60) << 8) | n[1]);
    const USHORT value = word(n + 2);
    const USHORT index = word(n + 4);
    const USHORT length = word(n + 6);
    if (key == 0x2020 && length < 2)
        return; // a SERIAL_STATE without its bitmap
    if (table)
        runHooks(object, table, key, value, index, length, n);
    // The waiter comes after the hooks, so whoever it wakes finds their work done.
    completeCurrentWaiter(object, n, kHeader + length);
}

VOID runHooks(WmcInterfaceObject* object, const NotificationHandlerTable* table, USHORT key, USHORT value,
              USHORT index, USHORT length, const UCHAR* n)
{
    const NotificationHooks& d = table->Device;
    const NotificationHooks& o = table->Object;
    PVOID device = object->Device;
    // Points into the reassembly buffer, which the next notification overwrites, so a hook must
    // copy what it wants to keep.
    PUCHAR data = const_cast<PUCHAR>(n + kHeader);
    // The object's hook replaces the device's hook for value and index notifications; the device's
    // is the fallback.
    const auto valueHook = [&](VEXA_CDC_NOTIFY_VALUE* own, VEXA_CDC_NOTIFY_VALUE* devices, USHORT v) {
        if (own)
            own(object, index, v);
        else if (devices)
            devices(device, index, v);
    };
    const auto indexHook = [&](VEXA_CDC_NOTIFY_INDEX* own, VEXA_CDC_NOTIFY_INDEX* devices) {
        if (own)
            own(object, index);
        else if (devices)
            devices(device, index);
    };
    // Unlike the two above, data notifications go to both hooks, the object's first.
    const auto dataHooks = [&](VEXA_CDC_NOTIFY_DATA* own, VEXA_CDC_NOTIFY_DATA* devices) {
        if (own)
            own(object, index, length, data);
        if (devices)
            devices(device, index, length, data);
    };
    switch (key) {
    case 0x2000: valueHook(o.NetworkConnection, d.NetworkConnection, value); break;
    case 0x2001: indexHook(o.ResponseAvailable, d.ResponseAvailable); break;
    case 0x2008: valueHook(o.AuxJackHookState, d.AuxJackHookState, value); break;
    case 0x2009: indexHook(o.RingDetect, d.RingDetect); break;
    // The serial state is taken from the two data bytes, not from wValue; dispatch has checked
    // that they are there.
    case 0x2020: valueHook(o.SerialState, d.SerialState, word(data)); break;
    case 0x2028: dataHooks(o.CallStateChange, d.CallStateChange); break;
    case 0x2029: dataHooks(o.LineStateChange, d.LineStateChange); break;
    case 0x202A: dataHooks(o.ConnectionSpeedChange, d.ConnectionSpeedChange); break;
    default: break;
    }
}

// Must run while no read is outstanding, since the USB stack writes into ReceiveBuffer. The
// pointers are cleared under the lock, and a repeated call finds NULL and frees nothing.
VOID freeBuffers(WmcInterfaceObject* object)
{
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    PVOID blocks[] = {object->ReceiveBuffer, object->ReassemblyBuffer, object->McpcBuffer};
    object->ReceiveBuffer = NULL;
    object->ReassemblyBuffer = NULL;
    object->McpcBuffer = NULL;
    for (PVOID block : blocks)
        if (block)
            ExFreePool(block);
    KeReleaseSpinLock(&object->Lock, irql);
}

} // namespace

// Feeds one transfer into the state machine. With 8-byte packets, a notification with wLength 2
// expects 10 bytes: the first transfer brings 8 and leaves kCollecting, the second brings 2 and
// completes it.
VOID VexaCDC_ReassembleNotification(WmcInterfaceObject* object, const UCHAR* data, ULONG length)
{
    PUCHAR buffer = object->ReassemblyBuffer;
    if (!buffer)
        return;
    if (object->ReassemblyState == kIdle) {
        // The length test comes first, because the header bytes are read after it. Type 0xA1
        // passes: its top bit is set and its low five bits are 1.
        if (length < kHeader || !(data[0] & 0x80) || (data[0] & 0x1F) != 1)
            return; // not a notification of an interface to the host
        const ULONG expected = kHeader + word(data + 6);
        // Never more than the buffer holds: a longer notification is dropped whole.
        if (length > VEXA_CDC_REASSEMBLY_BUFFER || expected > VEXA_CDC_REASSEMBLY_BUFFER)
            return;
        // A first transfer already longer than its own wLength is dropped at once, so that the
        // next notification starts afresh.
        if (length > expected)
            return;
        RtlCopyMemory(buffer, data, length);
        object->Received = length;
        object->PacketCount = 0;
        object->Expected = expected;
        KIRQL irql;
        KeAcquireSpinLock(&object->Lock, &irql);
        // The waiter is picked at the first transfer. One registered while the rest is still being
        // collected waits for the next notification of its kind.
        object->CurrentWaiter = object->Waiters[slotOf(data[0], data[1])];
        KeReleaseSpinLock(&object->Lock, irql);
        object->ReassemblyState = length == expected ? kComplete : kCollecting;
    } else if (object->ReassemblyState == kCollecting) {
        ++object->PacketCount;
        // Expected was checked against the buffer size at the first transfer, so this test also
        // keeps the copy below inside the buffer.
        if (object->Received + length > object->Expected) {
            object->ReassemblyState = kIdle; // too long for its wLength: dropped
            return;
        }
        RtlCopyMemory(buffer + object->Received, data, length);
        object->Received += length;
        if (object->Received == object->Expected || length == 0 ||
            length < object->InterruptPipe->MaximumPacketSize)
            object->ReassemblyState = kComplete;
    }
    if (object->ReassemblyState != kComplete)
        return;
    // Back to idle before dispatching, so the next transfer starts a new notification whatever
    // happens to this one.
    object->ReassemblyState = kIdle;
    if (object->Received >= object->Expected)
        dispatch(object, buffer);
    // A notification ended early by a short packet lacks bytes its hooks would read: dropped.
}

// Finds the pipe, allocates the buffers and starts the loop. The loop must not be running already,
// since the old buffers are freed and the IRP is reused.
NTSTATUS VexaCDC_StartNotificationProcessing(WmcInterfaceObject* object)
{
    if (!object || !object->Device || !object->Master)
        return STATUS_UNSUCCESSFUL;
    UsbDeviceExtension* x = VexaUSB_Extension(object->Device);
    object->ReassemblyState = kIdle;
    object->InterruptPipe = NULL;
    SettingNode* setting = object->Master->CurrentSetting;
    if (setting)
        for (PLIST_ENTRY e = setting->Pipes.Flink; e != &setting->Pipes; e = e->Flink) {
            // The cast relies on the list entry standing at the start of PipeNode.
            PUSBD_PIPE_INFORMATION pipe = reinterpret_cast<PipeNode*>(e)->PipeInformation;
            if (pipe && (pipe->EndpointAddress & 0x80) && pipe->PipeType == UsbdPipeTypeInterrupt) {
                object->InterruptPipe = pipe;
                break;
            }
        }
    // A packet size of zero would give an empty receive buffer and reads that bring nothing.
    if (!object->InterruptPipe || object->InterruptPipe->MaximumPacketSize == 0)
        return STATUS_NO_SUCH_DEVICE;
    if (!object->NotificationIrp || !object->InterruptUrb || !object->ResetUrb)
        return STATUS_UNSUCCESSFUL; // the notification resources come with the configuration
    freeBuffers(object);
    NTSTATUS status = STATUS_SUCCESS;
    PUCHAR receive = static_cast<PUCHAR>(
        VexaUSB_AllocateZeroedPool(&status, object->InterruptPipe->MaximumPacketSize, VEXA_USB_TAG_ZEROED));
    // Each allocation is tried only if the one before succeeded, so status keeps the first
    // failure.
    PUCHAR reassembly = receive ? static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, VEXA_CDC_REASSEMBLY_BUFFER,
                                                                                  VEXA_USB_TAG_ZEROED))
                                : NULL;
    PUCHAR mcpc = reassembly ? static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, VEXA_CDC_MCPC_BUFFER,
                                                                               VEXA_USB_TAG_ZEROED))
                             : NULL;
    if (!mcpc) {
        if (reassembly)
            ExFreePool(reassembly);
        if (receive)
            ExFreePool(receive);
        return status;
    }
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    object->ReceiveBuffer = receive;
    object->ReassemblyBuffer = reassembly;
    object->McpcBuffer = mcpc;
    KeReleaseSpinLock(&object->Lock, irql);
    KeClearEvent(&object->IdleEvent);
    // The loop's count is taken before submit, because the loop may end, and give it back, before
    // submit returns.
    InterlockedIncrement(&object->Outstanding);
    object->ResetFirst = !x->InWakeHook && !object->EthernetModel;
    submit(object);
    return STATUS_SUCCESS;
}

// Marks the object as stopping, ends the waiters, cancels the read and frees the buffers once
// Outstanding is zero. It returns only when nothing is left running.
NTSTATUS VexaCDC_StopNotificationProcessingExGen(WmcInterfaceObject* object)
{
    if (!object || !object->Device)
        return STATUS_INVALID_PARAMETER;
    if (InterlockedCompareExchange(&object->Outstanding, 0, 0) == 0) {
        freeBuffers(object);
        return STATUS_SUCCESS;
    }
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    KeClearEvent(&object->IdleEvent);
    // Set under the lock that registration also takes: a waiter is either in its slot before this
    // and found by the loop below, or sees the mark and is refused.
    object->Stopping = 1;
    KeReleaseSpinLock(&object->Lock, irql);
    for (ULONG i = 0; i < VEXA_CDC_WAITER_SLOTS; ++i) {
        // The lock is taken anew for each slot, because cancelWaiter acquires it itself and calls
        // Completion outside it.
        KeAcquireSpinLock(&object->Lock, &irql);
        NotificationWaiter* waiter = object->Waiters[i];
        const BOOLEAN armed = waiter && InterlockedExchangePointer(&waiter->CancelRoutine, NULL);
        if (waiter)
            waiter->Cancelled = 1;
        KeReleaseSpinLock(&object->Lock, irql);
        // If the swap was lost, another thread is ending this waiter, and the wait on Outstanding
        // below covers it.
        if (armed)
            cancelWaiter(waiter);
    }
    // A read resubmitted just before the stopping mark took effect is cancelled again.
    while (InterlockedCompareExchange(&object->Outstanding, 0, 0) != 0) {
        IoCancelIrp(object->NotificationIrp);
        // Blocking is not possible at DISPATCH_LEVEL, so there the loop just cancels and checks
        // again.
        if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
            LARGE_INTEGER slice;
            slice.QuadPart = -100000; // 10 ms
            VexaUSB_WaitForObject(&object->IdleEvent, &slice, NULL, "VexaCDC_StopNotificationProcessingExGen");
        }
    }
    // Cleared only after the count is zero; earlier, a completing read could submit itself again.
    object->Stopping = 0;
    freeBuffers(object);
    return STATUS_SUCCESS;
}

// Files a waiter under its type and code. Every failure after the parameter check also runs
// Completion, so the caller must keep its own reference if it uses the waiter afterwards.
NTSTATUS VexaCDC_RegisterNotificationWaiter(WmcInterfaceObject* object, NotificationWaiter* waiter)
{
    if (!waiter || !waiter->Completion)
        return STATUS_INVALID_PARAMETER;
    waiter->Status = STATUS_PENDING;
    NTSTATUS status = STATUS_SUCCESS;
    if (!object || !object->Device) {
        status = STATUS_UNSUCCESSFUL;
    } else {
        waiter->Object = object;
        waiter->Cancelled = 0;
        KeInitializeTimer(&waiter->Timer);
        KeInitializeDpc(&waiter->Dpc, &waiterTimeout, waiter);
        if (VexaUSB_Extension(object->Device)->RejectUrbs || object->Stopping)
            status = STATUS_CANCELLED;
    }
    if (NT_SUCCESS(status)) {
        // The timer runs before the waiter can be found, so that no end of it comes first.
        if (waiter->Reference)
            waiter->Reference(waiter);
        LARGE_INTEGER due;
        due.QuadPart = -10000000; // one second
        KeSetTimer(&waiter->Timer, due, &waiter->Dpc);
        const ULONG slot = slotOf(waiter->RequestType, waiter->Code);
        KIRQL irql;
        KeAcquireSpinLock(&object->Lock, &irql);
        // One waiter per slot: a second one for the same type and code is refused, not queued.
        if (object->Waiters[slot]) {
            status = STATUS_DEVICE_BUSY;
        } else {
            // A non-NULL CancelRoutine means the waiter is still open to be ended. The pointer is
            // used as a token and is not called through.
            InterlockedExchangePointer(&waiter->CancelRoutine, reinterpret_cast<PVOID>(&cancelWaiter));
            // Catches a stop that began after the unlocked check above.
            if (object->Stopping && InterlockedExchangePointer(&waiter->CancelRoutine, NULL)) {
                status = STATUS_CANCELLED;
            } else {
                object->Waiters[slot] = waiter;
                // Counted before the lock is released, so whoever finds the waiter in its slot can
                // give the count back.
                InterlockedIncrement(&object->Outstanding);
            }
        }
        KeReleaseSpinLock(&object->Lock, irql);
        if (!NT_SUCCESS(status))
            stopTimer(waiter);
    }
    if (!NT_SUCCESS(status)) {
        waiter->Status = status;
        waiter->Completion(waiter, status);
        return status;
    }
    return STATUS_SUCCESS;
}

// Returns TRUE if this call ended the waiter, with Completion already run, and FALSE if it had
// ended or another thread is ending it. The caller must hold a reference, since the waiter is
// written to in both cases.
BOOLEAN VexaCDC_CancelNotificationWaiter(NotificationWaiter* waiter)
{
    if (!waiter)
        return FALSE;
    waiter->Cancelled = 1;
    if (!InterlockedExchangePointer(&waiter->CancelRoutine, NULL))
        return FALSE;
    cancelWaiter(waiter);
    return TRUE;
}
