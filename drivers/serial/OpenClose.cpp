// Open, close, cleanup, file information and device-control routing of a serial function.
#include "serial/Protocol.h"
#include "usblib/BuildVariant.h"
#include "serial/RemovalChannel.h"
#include "serial/RequestQueues.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/PrivateIoctls.h"

namespace {

// Opens and closes the port, answers file-information requests and routes device controls. An open
// passes a gate and a chain of state checks, prepares the protocol, empties the receive side and
// starts receiving; close undoes this and lowers the same counts. InUseCount and DeletePending
// decide together whether a removed device can now be deleted, so the paths that may let go of the
// last use end in deleteIfOwed. Where both spin locks are needed, the cancel lock is taken before
// the extension's own lock.
const WCHAR kTelephonyName[] = {'\\', 'T', 's', 'p', 0};
const ULONG kTelephonyBit = 0x8;
const ULONG kTelephonyAllowed = 0x4;

NTSTATUS finish(PIRP irp, NTSTATUS status)
{
    // Information has to be set by the caller beforehand. The status is returned from the
    // parameter, since the IRP must not be touched once it is completed.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

VOID NTAPI deviceGoneWorker(PDEVICE_OBJECT device, PVOID context)
{
    // The work item travels as its own context so that it can be freed here; a running work
    // routine may free its item.
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
    VexaUSB_DeleteDevice(device);
}

// A removed device whose last handle went is deleted from a work item.
VOID deleteIfOwed(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (x->InUseCount != 0 || !x->DeletePending)
        return;
    // Cleared before the item is queued, so a later call finds nothing owed and does not queue a
    // second deletion.
    x->DeletePending = 0;
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    if (item)
        IoQueueWorkItem(item, &deviceGoneWorker, DelayedWorkQueue, item);
}

BOOLEAN isTelephonyName(const UNICODE_STRING& name)
{
    // UNICODE_STRING lengths are in bytes without the terminator: 10 - 2 = 8 here. The comparison
    // is exact, including case.
    const USHORT length = sizeof(kTelephonyName) - sizeof(WCHAR);
    return name.Length == length && name.Buffer && RtlCompareMemory(name.Buffer, kTelephonyName, length) == length;
}

NTSTATUS prepare(PDEVICE_OBJECT, SerialExtension* s)
{
    return VexaMODEM_ProtocolPrepare(s);
}
NTSTATUS startReceive(PDEVICE_OBJECT, SerialExtension* s)
{
    return VexaMODEM_ProtocolStartReceive(s);
}
NTSTATUS stopReceive(PDEVICE_OBJECT, SerialExtension* s)
{
    return VexaMODEM_ProtocolStopReceive(s);
}

// The receive side of a freshly opened port starts empty.
VOID resetReceiveSide(SerialExtension* s)
{
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Ring->Get = s->Ring->Put;
    s->WriteLength = 0;
    s->WaitResult = NULL;
    s->EventHistory = 0;
    s->WaitMask = 0;
    RtlZeroMemory(&s->Perf, sizeof(s->Perf));
    s->IdleReceivedCount = 0;
    s->IdleTransmittedCount = 0;
    const ULONG size = s->Parameters.ReceiveQueueSize;
    // A queue of 4096 bytes gives XoffLimit 512, XonLimit 2048 and BufferSizePt8 256 + 3072 =
    // 3328, which is 13/16 of the queue.
    s->HandFlow.XoffLimit = static_cast<LONG>(size / 8);
    s->HandFlow.XonLimit = static_cast<LONG>(size / 2);
    s->BufferSizePt8 = size / 16 + (size / 4) * 3;
    s->EscapeChar = 0;
    KeReleaseSpinLock(&s->Lock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
}

NTSTATUS queryInformation(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG size = 0;
    switch (stack->Parameters.QueryFile.FileInformationClass) {
    case FileStandardInformation: size = 24; break;
    case FilePositionInformation: size = 8; break;
    default: return finish(irp, STATUS_INVALID_PARAMETER);
    }
    const ULONG length = stack->Parameters.QueryFile.Length;
    // A short buffer gets a cut-off answer and still succeeds: with Length 10, a standard query
    // returns 10 zero bytes and Information 10.
    const ULONG copied = length < size ? length : size;
    if (copied && irp->AssociatedIrp.SystemBuffer)
        RtlZeroMemory(irp->AssociatedIrp.SystemBuffer, copied);
    irp->IoStatus.Information = copied;
    return finish(irp, STATUS_SUCCESS);
}

NTSTATUS setInformation(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Information = 0;
    // Setting the end of file is accepted without effect, as a port has no length to change.
    const BOOLEAN endOfFile =
        IoGetCurrentIrpStackLocation(irp)->Parameters.SetFile.FileInformationClass == FileEndOfFileInformation;
    return finish(irp, endOfFile ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
}

NTSTATUS deviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN gone = s->DeviceGone;
    KeReleaseSpinLock(&s->Lock, irql);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    // Accepts codes of device type 0x1B with buffered method and no access bits, and numbers them
    // from function 1: 0x001B0004 is function 1, index 0, and 0x001B0068 is function 26, index 25.
    // Function 0 wraps to 0xFFFFFFFF and so fails the range test below.
    const ULONG index = (code & 0xFFFFC003u) == 0x001B0000u ? ((code >> 2) & 0xFFF) - 1 : VEXA_SERIAL_IOCTL_COUNT;
    if (index < VEXA_SERIAL_IOCTL_COUNT) {
        if (gone && (s->Parameters.EnableSurpriseRemovalHeuristics & 0x1))
            return finish(irp, STATUS_DELETE_PENDING);
        UCHAR complete = 1;
        // Once the device is gone the default table answers, even if the function has its own. A
        // handler that clears complete or returns STATUS_PENDING keeps the request, so it must not
        // be finished here.
        VEXA_SERIAL_IOCTL_HANDLER* const* table = gone || !s->IoctlTable ? VexaMODEM_DefaultIoctlTable : s->IoctlTable;
        const NTSTATUS status = table[index] ? table[index](device, irp, &complete) : STATUS_INVALID_PARAMETER;
        if (complete && status != STATUS_PENDING)
            return finish(irp, status);
        return status;
    }
    UCHAR complete = 1;
    const NTSTATUS status = VexaMODEM_DispatchExtraIoctl(device, irp, &complete);
    if (status == STATUS_NOT_SUPPORTED)
        return VexaUSB_DispatchPrivateIoctl(device, irp); // it completes the request itself
    if (complete && status != STATUS_PENDING)
        return finish(irp, status);
    return status;
}

} // namespace

NTSTATUS NTAPI VexaMODEM_Create(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    irp->IoStatus.Information = 0;
    if (!x)
        return finish(irp, STATUS_NO_SUCH_DEVICE);
    // The gate is held from here until just before the request is completed. Both ways out below
    // must lower it again, or later opens would be refused.
    if (InterlockedIncrement(&x->OpenGate) > 2) {
        InterlockedDecrement(&x->OpenGate);
        finish(irp, STATUS_ACCESS_DENIED);
        deleteIfOwed(device);
        return STATUS_ACCESS_DENIED;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    SerialExtension* s = VexaMODEM_Extension(device);
    NTSTATUS status = STATUS_SUCCESS;
    if (stack->MajorFunction != IRP_MJ_CREATE)
        status = STATUS_INVALID_PARAMETER;
    else if (x->Stopped)
        status = STATUS_CANCELLED;
    else if (x->RejectUrbs)
        status = STATUS_DEVICE_BUSY;
    else if (!s)
        status = STATUS_NO_SUCH_DEVICE;
    else if (s->OpenCount != 0)
        status = STATUS_ACCESS_DENIED;
    if (NT_SUCCESS(status)) {
        ULONG& suspend = s->Parameters.EnableSelectiveSuspendHeuristics;
        // The bit belongs to one open: it is cleared first and set again only for the telephony
        // name, and close clears it too. With 0x4 set, such an open turns the value into 0xC.
        suspend &= ~kTelephonyBit;
        // The telephony opener exists in the newest generation only.
        if (VexaUSB_BuildHas(VEXA_V4_44) && stack->FileObject && stack->FileObject->FileName.Length &&
            (suspend & kTelephonyAllowed) &&
            isTelephonyName(stack->FileObject->FileName))
            suspend |= kTelephonyBit;
        if (stack->Parameters.Create.Options & FILE_DIRECTORY_FILE)
            status = STATUS_NOT_A_DIRECTORY;
    }
    if (NT_SUCCESS(status))
        status = prepare(device, s);
    if (NT_SUCCESS(status)) {
        resetReceiveSide(s);
        // This setting decides whether receiving starts before or after the protocol's Open. Each
        // step runs only if the one before it succeeded.
        const BOOLEAN receiveFirst = s->Parameters.WantClearFeaturePriorToClassOpen != 0;
        if (receiveFirst)
            status = startReceive(device, s);
        if (NT_SUCCESS(status) && s->Protocol && s->Protocol->Open)
            status = s->Protocol->Open(device, irp);
        if (NT_SUCCESS(status) && !receiveFirst)
            status = startReceive(device, s);
        if (NT_SUCCESS(status)) {
            // Counted only after each step has succeeded, so a failed open leaves nothing for
            // close to undo.
            InterlockedIncrement(&x->InUseCount);
            ++s->OpenCount;
        } else {
            // Whatever failed, the port is not there for the opener.
            stopReceive(device, s);
            status = STATUS_NO_SUCH_DEVICE;
        }
    }
    InterlockedDecrement(&x->OpenGate);
    finish(irp, status);
    // The device may have been marked for deletion while this open was in progress; a failed open
    // then has to trigger it.
    deleteIfOwed(device);
    return status;
}

NTSTATUS NTAPI VexaMODEM_Close(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    if (!x)
        return finish(irp, STATUS_SUCCESS);
    if (!s) {
        InterlockedDecrement(&x->InUseCount);
        return finish(irp, STATUS_SUCCESS);
    }
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_CLOSE)
        return finish(irp, STATUS_INVALID_PARAMETER);
    VexaMODEM_KillAllQueues(s);
    stopReceive(device, s);
    if (s->Protocol && s->Protocol->Close)
        s->Protocol->Close(device, irp);
    s->Parameters.EnableSelectiveSuspendHeuristics &= ~kTelephonyBit;
    // The test keeps a close without a counted open from taking the count below zero.
    if (s->OpenCount)
        --s->OpenCount;
    // Lowered before deleteIfOwed, which acts only on a count of zero.
    InterlockedDecrement(&x->InUseCount);
    finish(irp, STATUS_SUCCESS);
    deleteIfOwed(device);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI VexaMODEM_Cleanup(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    if (!s)
        return finish(irp, STATUS_SUCCESS);
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_CLEANUP)
        return finish(irp, STATUS_INVALID_PARAMETER);
    // Cleanup comes when the last handle closes, but close waits until outstanding requests have
    // let go of the file object. Ending them here is what allows close to arrive.
    VexaMODEM_KillAllQueues(s);
    VexaMODEM_CompleteCR1146Request(s, STATUS_CANCELLED);
    return finish(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI VexaMODEM_QueryInformation(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&queryInformation, device, irp);
}

NTSTATUS NTAPI VexaMODEM_SetInformation(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&setInformation, device, irp);
}

NTSTATUS NTAPI VexaMODEM_DeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&deviceControl, device, irp);
}
