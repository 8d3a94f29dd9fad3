// The modem-status poll: the framework's private request carries IOCTL_SERIAL_GET_MODEMSTATUS to
// the bound protocol's handler, which asks the device and feeds the modem-status update; the
// timer re-arms it every 50 ms while the port is open.
#include "serial/ModemStatusPoll.h"

#include "serial/RequestQueues.h"
#include "usblib/UsbRequests.h"

namespace {

const LONGLONG kPollInterval = -500000; // 50 ms, relative
const ULONG kModemStatusIndex = 25;     // IOCTL_SERIAL_GET_MODEMSTATUS in a serial table

// The poll ended with `status`: the next one is armed after a success; an error ends the poll.
// TRUE when the timer now owns the request.
BOOLEAN pollFinished(SerialExtension* s, NTSTATUS status)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->PollInFlight = 0;
    VexaMODEM_DropReferences(s->PollIrp, VEXA_SERIAL_REF_POLL);
    BOOLEAN armed = FALSE;
    if (NT_SUCCESS(status) && !s->PollKillRequested) {
        VexaMODEM_SetReferences(s->PollIrp, VexaMODEM_References(s->PollIrp) | VEXA_SERIAL_REF_INTERVAL);
        LARGE_INTEGER due;
        due.QuadPart = kPollInterval;
        KeSetTimer(&s->PollTimer, due, &s->PollDpc);
        armed = TRUE;
    } else {
        s->PollRunning = 0;
    }
    IoReleaseCancelSpinLock(irql);
    if (!armed)
        KeSetEvent(&s->PollEvent, IO_NO_INCREMENT, FALSE);
    return armed;
}

NTSTATUS NTAPI pollComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* s = static_cast<SerialExtension*>(context);
    pollFinished(s, irp->IoStatus.Status);
    return STATUS_MORE_PROCESSING_REQUIRED; // the framework's own request
}

NTSTATUS submitPoll(SerialExtension* s)
{
    PIRP irp = s->PollIrp;
    if (!irp)
        return STATUS_UNSUCCESSFUL;
    KeClearEvent(&s->PollEvent);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN kill = s->PollKillRequested;
    s->PollInFlight = 1;
    IoReuseIrp(irp, STATUS_SUCCESS);
    VexaMODEM_SetReferences(irp, VEXA_SERIAL_REF_POLL);
    KIRQL lock;
    KeAcquireSpinLock(&s->Lock, &lock);
    const BOOLEAN gone = s->DeviceGone;
    KeReleaseSpinLock(&s->Lock, lock);
    IoReleaseCancelSpinLock(irql);
    if (kill || gone) { // a device that went away is not asked
        irp->IoStatus.Status = STATUS_CANCELLED;
        pollFinished(s, STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    // Our own stack location holds the request; its completion routine sees the poll end.
    IoSetCompletionRoutine(irp, &pollComplete, s, TRUE, TRUE, TRUE);
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION own = IoGetCurrentIrpStackLocation(irp);
    own->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    own->DeviceObject = s->DeviceObject;
    own->Parameters.DeviceIoControl.IoControlCode = IOCTL_SERIAL_GET_MODEMSTATUS;
    own->Parameters.DeviceIoControl.OutputBufferLength = sizeof(ULONG);
    own->Parameters.DeviceIoControl.InputBufferLength = 0;
    s->PollResult = 0;
    irp->AssociatedIrp.SystemBuffer = &s->PollResult;
    irp->IoStatus.Information = 0;

    VEXA_SERIAL_IOCTL_HANDLER* const* table = s->IoctlTable ? s->IoctlTable : VexaMODEM_DefaultIoctlTable;
    const ULONG count = s->IoctlTable ? s->IoctlCount : VEXA_SERIAL_IOCTL_COUNT;
    UCHAR complete = 1;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (count > kModemStatusIndex && table[kModemStatusIndex])
        status = table[kModemStatusIndex](s->DeviceObject, irp, &complete);
    if (complete && status != STATUS_PENDING) {
        // The handler answered at once: the request never left this driver.
        irp->IoStatus.Status = status;
        IoSkipCurrentIrpStackLocation(irp);
        pollFinished(s, status);
    }
    return status;
}

NTSTATUS startPoll(SerialExtension* s)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->PollRunning = 1;
    IoReleaseCancelSpinLock(irql);
    const NTSTATUS status = submitPoll(s);
    if (!NT_SUCCESS(status)) {
        IoAcquireCancelSpinLock(&irql);
        s->PollRunning = 0;
        IoReleaseCancelSpinLock(irql);
    }
    return status;
}

} // namespace

NTSTATUS VexaMODEM_StartModemStatusPoll(UsbDeviceExtension* extension)
{
    auto* s = extension ? static_cast<SerialExtension*>(extension->ClassExtension) : NULL;
    if (!s || !s->PollIrp)
        return STATUS_UNSUCCESSFUL;
    return startPoll(s);
}

VOID NTAPI VexaMODEM_ModemStatusPollTimerDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    VexaMODEM_DropReferences(s->PollIrp, VEXA_SERIAL_REF_INTERVAL);
    IoReleaseCancelSpinLock(irql);
    startPoll(s);
}

NTSTATUS VexaMODEM_KillModemStatusIrp(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s || !s->PollEnabled)
        return STATUS_SUCCESS;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN running = s->PollRunning;
    BOOLEAN waitForIt = FALSE;
    if (running) {
        s->PollKillRequested = 1;
        if (s->PollInFlight) {
            waitForIt = TRUE;
        } else if (KeCancelTimer(&s->PollTimer)) {
            // Between two polls: nothing is with the device, the poll ends here.
            VexaMODEM_DropReferences(s->PollIrp, VEXA_SERIAL_REF_INTERVAL);
            s->PollRunning = 0;
            KeSetEvent(&s->PollEvent, IO_NO_INCREMENT, FALSE);
        } else {
            waitForIt = TRUE; // the timer's DPC is on its way and will see the kill
        }
    }
    IoReleaseCancelSpinLock(irql);
    if (running) {
        if (waitForIt && s->PollInFlight)
            IoCancelIrp(s->PollIrp);
        VexaUSB_WaitForObject(&s->PollEvent, NULL, NULL, "VexaMODEM_KillModemStatusIrp");
        IoAcquireCancelSpinLock(&irql);
        s->PollKillRequested = 0;
        IoReleaseCancelSpinLock(irql);
    }
    s->PollEnabled = 0;
    return STATUS_SUCCESS;
}
