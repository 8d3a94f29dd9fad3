// The two-pipe vendor bridge protocol on the serial framework: every serial setting is a vendor
// request to the bridge interface, carried by the application's request where one is at hand.
#include "wmc/VendorProtocol.h"

#include "serial/ControlRequests.h"
#include "serial/ModemStatusPoll.h"
#include "serial/ProtocolHelpers.h"
#include "serial/RequestQueues.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"

namespace {

// Turns serial IOCTLs into vendor requests to a two-pipe USB bridge, while data runs through the
// framework's bulk routines. Attach allocates the per-device context, start reads registry
// settings and installs the handler table, and open resets, enables and queries the bridge. A
// handler checks its input, then clears *complete as it hands the IRP to an asynchronous request,
// whose completion routine finishes the work. Shared serial state is changed under s->Lock, and
// the rate and special characters are recorded only once the bridge has accepted them. Purges run
// one at a time through their own queue.
const UCHAR kEnable = 0x00, kBaud = 0x01, kLineControl = 0x03, kBreak = 0x05, kImmediate = 0x06, kLines = 0x07,
            kModemStatus = 0x08, kXon = 0x09, kXoff = 0x0A, kStatus = 0x10, kReset = 0x11, kPurge = 0x12,
            kHandflow = 0x13, kLsrMst = 0x15, kChars = 0x19, kProperties = 0x0F;
// A status reply is merged only at exactly this length; commStatusDone passes over any other.
const ULONG kDeviceStatusLength = 19;

// Null before attach and after detach, which is why start and open test the result. The IOCTL
// handlers count on an attached device.
VendorContext* contextOf(SerialExtension* s)
{
    return s ? static_cast<VendorContext*>(s->ProtocolContext) : NULL;
}
// Views the raw property block as a SERIAL_COMMPROP. It holds defaults from attach on and the
// bridge's own values once open has read them, so the limits a setting is checked against can
// change at open.
const SERIAL_COMMPROP* propertiesOf(SerialExtension* s)
{
    return reinterpret_cast<const SERIAL_COMMPROP*>(contextOf(s)->CommProp);
}

// Gives the tick count in 100 ns units. With a TimeIncrement of 156250, 64 ticks make 10,000,000,
// or one second. Start sets TimeIncrement only when a purge rate limit is configured, so call this
// only in that case.
LONGLONG now(const VendorContext* v)
{
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return ticks.QuadPart * static_cast<LONGLONG>(v->TimeIncrement);
}

// A request without data, carried by the application's request, failures as the USB status says.
NTSTATUS sendOut(SerialExtension* s, PIRP irp, PUCHAR complete, UCHAR request, USHORT value,
                 VEXA_SERIAL_REQUEST_COMPLETION* completion = &VexaMODEM_RequestStatusStrict)
{
    *complete = 0;
    // The setting travels in the request's value field, so there is no buffer for the completion
    // routine to free.
    return VexaMODEM_VendorRequestOutAsync(s, irp, request, value, NULL, 0, NULL, completion);
}

// The same with a copy of `length` bytes that the request frees.
NTSTATUS sendOutData(SerialExtension* s, PIRP irp, PUCHAR complete, UCHAR request, const void* data, ULONG length,
                     VEXA_SERIAL_REQUEST_COMPLETION* completion)
{
    // The allocation fills in the status, so a failure is returned with *complete untouched and
    // the IRP not handed on.
    NTSTATUS status = STATUS_SUCCESS;
    PVOID copy = VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED);
    if (!copy)
        return status;
    // The transfer gets a buffer of its own. The completion routine has to free it, so pass only
    // routines that call VexaMODEM_FreeRequestBuffer, as freeAndReport and charsDone do.
    RtlCopyMemory(copy, data, length);
    *complete = 0;
    return VexaMODEM_VendorRequestOutAsync(s, irp, request, 0, copy, length, NULL, completion);
}

// Completion for a copied payload that needs no other handling. The status is taken from the URB
// before the buffer goes.
NTSTATUS freeAndReport(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    VexaMODEM_FreeRequestBuffer(s, irp, urb);
    return status;
}

// ---- baud rate ----

NTSTATUS baudDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    // The request returns no data, so the system buffer still holds the rate that was asked for.
    const ULONG rate = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // The lock guards both outcomes: the current rate on success, and the failed list with its
    // count and bitmap otherwise.
    if (NT_SUCCESS(status))
        s->Line.BaudRate = rate;
    else
        VexaMODEM_VendorRememberFailedRate(contextOf(s), rate);
    KeReleaseSpinLock(&s->Lock, irql);
    return status;
}

// The rate must be one the bridge can be set to: not above the highest rate it reports (its
// MaxBaud is a rate; a bridge that reports none or the user-settable flag has no limit) and
// among its settable rates.
NTSTATUS checkRate(const SERIAL_COMMPROP* p, ULONG rate)
{
    if (rate == 0)
        return STATUS_INVALID_PARAMETER;
    // With a reported maximum of 115200, a request for 230400 ends here, while 57600 goes on to
    // the settable-rate check.
    const ULONG max = p->MaxBaud;
    if (max != 0 && !(max & SERIAL_BAUD_USER) && rate > max)
        return STATUS_INVALID_PARAMETER;
    return VexaMODEM_BaudMaskToRate(rate, p->SettableBaud);
}

// Tests the rate against the bridge's limits, earlier failures and the divisor's range before
// sending the divisor. The recorded rate changes only in baudDone.
NTSTATUS setBaudRate(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG rate = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    NTSTATUS status = checkRate(propertiesOf(s), rate);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG divisor = VexaMODEM_VendorDivisor(rate);
    // Only rates that map to SERIAL_BAUD_USER are looked up in the failed list; a standard rate is
    // tried again even after a failure.
    if (VexaMODEM_BaudRateToMask(rate) == SERIAL_BAUD_USER) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        const BOOLEAN failed = VexaMODEM_VendorRateFailedBefore(contextOf(s), rate);
        KeReleaseSpinLock(&s->Lock, irql);
        if (failed)
            return STATUS_INVALID_PARAMETER;
    }
    // The divisor has to fit the 16-bit value field: 300 baud gives 12288, but 50 gives 73728 and
    // is refused.
    if (divisor > 0xFFFF)
        return STATUS_INVALID_PARAMETER;
    return sendOut(s, irp, complete, kBaud, static_cast<USHORT>(divisor), &baudDone);
}

// ---- line control ----

VOID storeLine(SerialExtension* s, const SERIAL_LINE_CONTROL& lc)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Line.WordLength = lc.WordLength;
    s->Line.StopBits = lc.StopBits;
    s->Line.Parity = lc.Parity;
    // The mask covers the data bits of a word: 7 bits give (1 << 7) - 1 = 0x7F, 8 bits give 0xFF.
    // SuppressDataMasking selects all eight bits whatever the word length.
    s->Line.DataMask = s->Parameters.SuppressDataMasking ? 0xFF : static_cast<UCHAR>((1u << lc.WordLength) - 1);
    KeReleaseSpinLock(&s->Lock, irql);
}

// The old line settings stay recorded until this runs, and a failed request leaves them as they
// were.
NTSTATUS lineControlDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    if (NT_SUCCESS(status))
        storeLine(s, *static_cast<const SERIAL_LINE_CONTROL*>(irp->AssociatedIrp.SystemBuffer));
    return status;
}

NTSTATUS setLineControl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(SERIAL_LINE_CONTROL) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const SERIAL_LINE_CONTROL lc = *static_cast<const SERIAL_LINE_CONTROL*>(irp->AssociatedIrp.SystemBuffer);
    const SERIAL_COMMPROP* p = propertiesOf(s);
    // StopBits is a number from 0 to 2, whereas the settable mask has one bit for each choice, so
    // 2 becomes 4. A larger number becomes 0, which the test below refuses.
    const USHORT stop = lc.StopBits <= 2 ? static_cast<USHORT>(1u << lc.StopBits) : 0;
    if (!(VexaMODEM_DataBitsToMask(lc.WordLength) & p->SettableData) ||
        !(VexaMODEM_ParityToMask(lc.Parity) & p->SettableStopParity) || !(stop & p->SettableStopParity))
        return STATUS_INVALID_PARAMETER;
    // A legacy bridge is sent no line request. The settings are recorded at once and the IRP ends
    // here.
    if (contextOf(s)->Legacy) {
        storeLine(s, lc);
        return STATUS_SUCCESS;
    }
    // Word length fills the high byte, parity bits 4 to 7 and stop bits the lowest four. Eight
    // data bits, even parity (2) and one stop bit (0) give 0x0820.
    const USHORT value = static_cast<USHORT>((lc.WordLength << 8) | ((lc.Parity << 4) & 0xFF) | (lc.StopBits & 0x0F));
    return sendOut(s, irp, complete, kLineControl, value, &lineControlDone);
}

// ---- lines, break, characters, reset ----

NTSTATUS setLine(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    const ULONG code = VexaMODEM_IoctlCode(irp);
    const BOOLEAN dtr = code == IOCTL_SERIAL_SET_DTR || code == IOCTL_SERIAL_CLR_DTR;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // A line driven by automatic flow control cannot also be set by hand. RTS counts as driven in
    // handshake and transmit-toggle mode, DTR in handshake mode only.
    const ULONG rts = s->HandFlow.FlowReplace & SERIAL_RTS_MASK;
    const BOOLEAN handshake = dtr ? (s->HandFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE
                                  : rts == SERIAL_RTS_HANDSHAKE || rts == SERIAL_TRANSMIT_TOGGLE;
    KeReleaseSpinLock(&s->Lock, irql);
    if (handshake)
        return STATUS_INVALID_PARAMETER;
    // High byte: which line, low byte: its new state.
    USHORT value = 0;
    // The state is the line's own bit and not a plain 1: raising RTS sends 0x0202, lowering it
    // 0x0200. The default case serves IOCTL_SERIAL_CLR_RTS.
    switch (code) {
    case IOCTL_SERIAL_SET_DTR: value = 0x0101; break;
    case IOCTL_SERIAL_CLR_DTR: value = 0x0100; break;
    case IOCTL_SERIAL_SET_RTS: value = 0x0202; break;
    default: value = 0x0200; break;
    }
    return sendOut(s, irp, complete, kLines, value);
}

NTSTATUS setBreak(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    return sendOut(VexaMODEM_Extension(device), irp, complete, kBreak, VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_SET_BREAK_ON ? 1 : 0);
}

// The choice lies in the request code itself, so the value stays 0.
NTSTATUS xonXoff(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    return sendOut(VexaMODEM_Extension(device), irp, complete, VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_SET_XON ? kXon : kXoff, 0);
}

// The pending mark is cleared whatever the outcome, because a failed character is no longer
// waiting either.
NTSTATUS immediateDone(SerialExtension* s, PIRP irp, PURB urb)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 0);
    return VexaMODEM_RequestStatusStrict(s, irp, urb);
}

// Serves two IOCTLs that each take one byte. The LSR/MST insert only passes its byte on; the
// immediate character is also tracked as pending.
NTSTATUS oneCharacter(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < 1)
        return STATUS_BUFFER_TOO_SMALL;
    if (!irp->AssociatedIrp.SystemBuffer)
        return STATUS_INVALID_PARAMETER;
    const UCHAR c = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    if (VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_LSRMST_INSERT)
        return sendOut(s, irp, complete, kLsrMst, c);
    // Set before sending, because the completion may run before sendOut returns. Set afterwards,
    // the mark could overwrite the clearing in immediateDone and stay at 1.
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 1);
    return sendOut(s, irp, complete, kImmediate, c, &immediateDone);
}

// A legacy bridge is sent no reset, here or in open, and the IOCTL simply succeeds.
NTSTATUS resetDevice(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    return contextOf(s)->Legacy ? STATUS_SUCCESS : sendOut(s, irp, complete, kReset, 0);
}

// Takes the new characters from the IRP's input, not from the copy that was sent, and frees that
// copy on success and failure alike.
NTSTATUS charsDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    if (NT_SUCCESS(status)) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->Chars = *static_cast<const SERIAL_CHARS*>(irp->AssociatedIrp.SystemBuffer);
        KeReleaseSpinLock(&s->Lock, irql);
    }
    VexaMODEM_FreeRequestBuffer(s, irp, urb);
    return status;
}

NTSTATUS setChars(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(SERIAL_CHARS) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const SERIAL_CHARS chars = *static_cast<const SERIAL_CHARS*>(irp->AssociatedIrp.SystemBuffer);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const UCHAR escape = s->EscapeChar;
    KeReleaseSpinLock(&s->Lock, irql);
    // One byte cannot be both escape and flow control, so an escape character of 0x11 rules out an
    // XonChar of 0x11. An escape character of 0 switches the test off.
    if (escape != 0 && (escape == chars.XonChar || escape == chars.XoffChar))
        return STATUS_INVALID_PARAMETER;
    return sendOutData(s, irp, complete, kChars, &chars, sizeof(chars), &charsDone);
}

NTSTATUS setHandflow(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    // The framework's handler goes first, so settings it refuses never reach the bridge. No length
    // is checked here: reading sizeof(SERIAL_HANDFLOW) bytes below rests on that handler's
    // success.
    const NTSTATUS status = VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    if (!NT_SUCCESS(status))
        return status;
    return sendOutData(VexaMODEM_Extension(device), irp, complete, kHandflow, irp->AssociatedIrp.SystemBuffer,
                       sizeof(SERIAL_HANDFLOW), &freeAndReport);
}

// ---- modem status, comm status, properties ----

UCHAR remapAltModemStatus(UCHAR b)
{
    // Entry i is the output bit for input bit i, and input bits 6 and 7 are dropped. An input of
    // 0x09 has bits 0 and 3 set and becomes 0x02 | 0x20 = 0x22.
    static const UCHAR kTo[6] = {0x02, 0x10, 0x01, 0x20, 0x40, 0x80};
    UCHAR out = 0;
    for (ULONG i = 0; i < 6; ++i)
        if (b & (1u << i))
            out |= kTo[i];
    return out;
}

NTSTATUS modemStatusDone(SerialExtension* s, PIRP irp, PURB urb)
{
    NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    // Starting from 0 makes the failure paths return no data; the length is set only once the
    // result is in place.
    irp->IoStatus.Information = 0;
    if (!NT_SUCCESS(status) || !urb)
        return status;
    const auto& r = urb->UrbControlVendorClassRequest;
    if (r.TransferBufferLength == 0 || !r.TransferBuffer)
        return STATUS_DEVICE_DATA_ERROR;
    UCHAR b = static_cast<PUCHAR>(r.TransferBuffer)[0];
    if (s->Parameters.AltModemStatus)
        b = remapAltModemStatus(b);
    // The forced bits must follow the remapping, which would turn 0x20 into 0x80 and drop 0x80.
    // With both heuristics on, a status of 0x10 becomes 0xB0.
    if (s->Parameters.EnableMdmStatusHeuristics & 0x1)
        b |= 0x80;
    if (s->Parameters.EnableMdmStatusHeuristics & 0x2)
        b |= 0x20;
    // The status byte is widened to the ULONG the caller expects, for which getModemStatus has
    // checked the room.
    const ULONG result = VexaMODEM_UpdateModemStatus(s->DeviceObject, irp, b);
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &result, sizeof(result));
    irp->IoStatus.Information = sizeof(result);
    return STATUS_SUCCESS;
}

NTSTATUS getModemStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_OutputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    if (contextOf(s)->Legacy)
        return STATUS_SUCCESS;
    *complete = 0;
    return VexaMODEM_VendorRequestInAsync(s, irp, kModemStatus, 1, &modemStatusDone);
}

// Lets the framework's handler write the driver's own status, then merges the bridge's report into
// it. A failed or odd-sized reply only skips the merge, so the caller still gets the driver's view
// and success.
NTSTATUS commStatusDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    UCHAR ignored = 1;
    const NTSTATUS built = VexaMODEM_DefaultHandler(IOCTL_SERIAL_GET_COMMSTATUS)(s->DeviceObject, irp, &ignored);
    if (!NT_SUCCESS(built))
        return built;
    if (NT_SUCCESS(status) && urb && urb->UrbControlVendorClassRequest.TransferBufferLength == kDeviceStatusLength) {
        const PUCHAR d = static_cast<PUCHAR>(urb->UrbControlVendorClassRequest.TransferBuffer);
        auto* st = static_cast<PSERIAL_STATUS>(irp->AssociatedIrp.SystemBuffer);
        SERIAL_STATUS device{};
        // The reply is shorter than the padded structure, so it is copied into a zeroed local and
        // not read in place.
        RtlCopyMemory(&device, d, kDeviceStatusLength);
        st->Errors |= device.Errors;
        st->HoldReasons |= device.HoldReasons;
        // The larger count wins, not the sum: 100 bytes in the driver and 40 in the bridge are
        // reported as 100. The input queue count stays the driver's own.
        if (device.AmountInOutQueue > st->AmountInOutQueue)
            st->AmountInOutQueue = device.AmountInOutQueue;
        st->EofReceived = st->EofReceived || device.EofReceived;
        st->WaitForImmediate = st->WaitForImmediate || device.WaitForImmediate;
    }
    return STATUS_SUCCESS;
}

NTSTATUS getCommStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_OutputLength(irp) < sizeof(SERIAL_STATUS))
        return STATUS_BUFFER_TOO_SMALL;
    // Unless the registry value read at start asks for the bridge's view, the framework's handler
    // answers alone.
    if (!contextOf(s)->SendRequestForCommStatus)
        return VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    *complete = 0;
    return VexaMODEM_VendorRequestInAsync(s, irp, kStatus, kDeviceStatusLength, &commStatusDone);
}

NTSTATUS propertiesDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    irp->IoStatus.Information = 0;
    if (!NT_SUCCESS(status) || !urb)
        return status;
    const ULONG got = urb->UrbControlVendorClassRequest.TransferBufferLength;
    // The whole structure must have arrived, since the fields adjusted below are taken from it.
    if (got < sizeof(SERIAL_COMMPROP))
        return STATUS_DEVICE_DATA_ERROR;
    const ULONG room = VexaMODEM_OutputLength(irp);
    // The smaller length protects both buffers: 80 bytes received with room for 64 copies 64.
    // Neither is below sizeof(SERIAL_COMMPROP), as getProperties has checked the room.
    const ULONG length = got < room ? got : room;
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, urb->UrbControlVendorClassRequest.TransferBuffer, length);
    auto* p = static_cast<PSERIAL_COMMPROP>(irp->AssociatedIrp.SystemBuffer);
    p->MaxTxQueue = 0;
    p->MaxRxQueue = 0;
    p->CurrentTxQueue = 0;
    // Read from the transfer buffer, because MaxRxQueue in the caller's copy has just been zeroed.
    p->CurrentRxQueue = reinterpret_cast<const SERIAL_COMMPROP*>(urb->UrbControlVendorClassRequest.TransferBuffer)->MaxRxQueue;
    // The bridge reports a plain rate where callers expect a mask bit. Only the caller's copy is
    // converted; the block in the context keeps the rate that checkRate compares.
    p->MaxBaud = VexaMODEM_BaudRateToMask(p->MaxBaud);
    p->ProvCapabilities |= 0xC0; // total and interval time-outs
    p->ProvSubType = SERIAL_SP_RS232;
    irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

NTSTATUS getProperties(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    const ULONG room = VexaMODEM_OutputLength(irp);
    if (room < sizeof(SERIAL_COMMPROP) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    *complete = 0;
    return VexaMODEM_VendorRequestInAsync(VexaMODEM_Extension(device), irp, kProperties, room, &propertiesDone);
}

// ---- purge ----

NTSTATUS purgeLoop(SerialExtension* s);

// The purge request's USB request ended: the next purge of the queue starts.
NTSTATUS purgeSent(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    PIRP next = NULL;
    // FALSE here against TRUE in purgeLoop: this purge was carried by a USB request whose status
    // is returned below, while the loop finishes purges that were never sent.
    VexaMODEM_GetNextRequest(s, &s->CurrentPurgeIrp, &s->PurgeQueue, &next, FALSE);
    // The loop returned when it sent the previous purge, so it has to be started again for the one
    // now current.
    if (next)
        purgeLoop(s);
    return status;
}

// The purge queue's start routine: the framework purge for each purge request in turn, then
// the bridge's own purge unless suppressed or too soon after the last one.
NTSTATUS purgeLoop(SerialExtension* s)
{
    VendorContext* v = contextOf(s);
    while (PIRP purge = s->CurrentPurgeIrp) {
        // The framework purge runs even when the bridge's own is skipped. The flags it returns
        // become the value of the bridge request.
        const ULONG flags = VexaMODEM_PurgeDevice(s);
        BOOLEAN send = !v->SuppressDevicePurge && !s->UsbExtension->RejectUrbs;
        if (send && v->RateLimitPurgeMS) {
            KIRQL irql;
            KeAcquireSpinLock(&s->Lock, &irql);
            const LONGLONG t = now(v);
            // The limit is tested and moved on under one hold of the lock. A millisecond is 10,000
            // units of 100 ns, so a limit of 50 puts the next permitted purge 500,000 units ahead.
            if (t < v->NextPurge) {
                send = FALSE;
            } else {
                v->LastPurge = t;
                v->NextPurge = t + static_cast<LONGLONG>(v->RateLimitPurgeMS) * 10000;
            }
            KeReleaseSpinLock(&s->Lock, irql);
        }
        if (send) {
            // Nothing reads this flag; the handler purge cleared the real one before the request
            // was queued.
            UCHAR ignored = 0;
            sendOut(s, purge, &ignored, kPurge, static_cast<USHORT>(flags), &purgeSent);
            // The purge stays current while its USB request runs, and purgeSent carries on with
            // the queue.
            return STATUS_PENDING;
        }
        PIRP next = NULL;
        // The loop condition reads CurrentPurgeIrp, which this call moves on to the next queued
        // purge, so next itself needs no test.
        VexaMODEM_GetNextRequest(s, &s->CurrentPurgeIrp, &s->PurgeQueue, &next, TRUE);
    }
    return STATUS_SUCCESS;
}

NTSTATUS purge(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG mask = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    // The purge mask has four bits, so 1 to 0x0F are accepted and a mask that asks for nothing is
    // refused.
    if (mask == 0 || mask > 0x0F)
        return STATUS_INVALID_PARAMETER;
    *complete = 0;
    return VexaMODEM_StartOrQueue(s, irp, &s->PurgeQueue, &s->CurrentPurgeIrp, &purgeLoop);
}

// Filled at the first start: no global constructors run in a kernel image.
VEXA_SERIAL_IOCTL_HANDLER* vendorIoctls[VEXA_SERIAL_IOCTL_COUNT];

// Copies the framework's table and replaces the entries the bridge handles itself. The indexes are
// positions in VexaMODEM_DefaultIoctlTable and must follow its order. A handler placed in several
// slots, such as setLine, reads the IOCTL code from the IRP to tell its cases apart.
VEXA_SERIAL_IOCTL_HANDLER* const* ioctlTable()
{
    if (!vendorIoctls[0]) {
        for (ULONG i = 0; i < VEXA_SERIAL_IOCTL_COUNT; ++i)
            vendorIoctls[i] = VexaMODEM_DefaultIoctlTable[i];
        vendorIoctls[2] = &setLineControl;
        vendorIoctls[3] = &setBreak;
        vendorIoctls[4] = &setBreak;
        vendorIoctls[5] = &oneCharacter;
        vendorIoctls[8] = &setLine;
        vendorIoctls[9] = &setLine;
        vendorIoctls[10] = &resetDevice;
        vendorIoctls[11] = &setLine;
        vendorIoctls[12] = &setLine;
        vendorIoctls[13] = &xonXoff;
        vendorIoctls[14] = &xonXoff;
        vendorIoctls[18] = &purge;
        vendorIoctls[22] = &setChars;
        vendorIoctls[24] = &setHandflow;
        vendorIoctls[25] = &getModemStatus;
        vendorIoctls[26] = &getCommStatus;
        vendorIoctls[28] = &getProperties;
        vendorIoctls[30] = &oneCharacter;
        vendorIoctls[0] = &setBaudRate; // last: it marks the table filled
    }
    return vendorIoctls;
}

} // namespace

// Keeps the top five of the product's low 16 bits, so the result is 0 to 31 and picks one bit of a
// 32-bit map. A rate of 100000 leaves 28448, which gives 13.
ULONG VexaMODEM_VendorRateHash(ULONG rate)
{
    return ((rate * 31413u) & 0xFFFFu) >> 11;
}

// Halves 7372800 / rate with rounding: 115200 gives (64 + 1) >> 1 = 32, and 1000000 gives (7 + 1)
// >> 1 = 4. A rate of 0 yields a value too large for the request, which setBaudRate refuses.
ULONG VexaMODEM_VendorDivisor(ULONG rate)
{
    return rate ? ((7372800u / rate) + 1) >> 1 : 0xFFFFFFFFu;
}

// Appends the rate, or drops the oldest one when the list is full. The caller holds s->Lock, as
// baudDone does.
VOID VexaMODEM_VendorRememberFailedRate(VendorContext* v, ULONG rate)
{
    if (v->FailedCount < VEXA_VENDOR_FAILED_RATES) {
        v->FailedRates[v->FailedCount++] = rate;
    } else {
        // Several rates can share a bit, so the dropped rate's bit cannot just be cleared. The map
        // is rebuilt from the rates that stay while they move down one place.
        v->FailedBitmap = 0;
        for (ULONG i = 1; i < VEXA_VENDOR_FAILED_RATES; ++i) {
            v->FailedRates[i - 1] = v->FailedRates[i];
            v->FailedBitmap |= 1u << VexaMODEM_VendorRateHash(v->FailedRates[i - 1]);
        }
        v->FailedRates[VEXA_VENDOR_FAILED_RATES - 1] = rate;
    }
    v->FailedBitmap |= 1u << VexaMODEM_VendorRateHash(rate);
}

BOOLEAN VexaMODEM_VendorRateFailedBefore(const VendorContext* v, ULONG rate)
{
    // A clear bit proves the rate is not in the list. A set bit may come from another rate with
    // the same hash, so the list decides.
    if (!(v->FailedBitmap & (1u << VexaMODEM_VendorRateHash(rate))))
        return FALSE;
    for (ULONG i = 0; i < v->FailedCount; ++i)
        if (v->FailedRates[i] == rate)
            return TRUE;
    return FALSE;
}

// Accepts an interface with exactly two endpoints whose class and subclass are each 0x00 or 0xFF.
// Without a descriptor to judge by, the probe does not object.
NTSTATUS VexaMODEM_VendorProbe(UsbDeviceExtension*, const FunctionMatchEntry*, SettingNode* setting)
{
    if (!setting || !setting->Descriptor)
        return STATUS_SUCCESS;
    const USB_INTERFACE_DESCRIPTOR* d = setting->Descriptor;
    const auto vendorOrZero = [](UCHAR code) { return code == 0x00 || code == 0xFF; };
    return d->bNumEndpoints == 2 && vendorOrZero(d->bInterfaceClass) && vendorOrZero(d->bInterfaceSubClass)
               ? STATUS_SUCCESS
               : STATUS_UNSUCCESSFUL;
}

// Creates the context that the other routines find through s->ProtocolContext. It belongs to the
// extension until VexaMODEM_VendorDetach frees it.
NTSTATUS VexaMODEM_VendorAttach(UsbDeviceExtension* extension, const FunctionMatchEntry*, SettingNode* setting)
{
    auto* s = static_cast<SerialExtension*>(extension->ClassExtension);
    if (!s || !setting)
        return STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    auto* v = static_cast<VendorContext*>(VexaUSB_AllocateZeroedPool(&status, sizeof(VendorContext), VEXA_USB_TAG_ZEROED));
    if (!v)
        return status;
    const PUSB_DEVICE_DESCRIPTOR device = extension->DeviceDescriptor;
    // Both the vendor and a device release of at most 0x0100 are needed; without a device
    // descriptor the bridge counts as not legacy.
    v->Legacy = device && device->idVendor == VEXA_VENDOR_LEGACY_VENDOR_ID && device->bcdDevice <= 0x0100;
    // Defaults go in now so that the settings checks have a property block before open reads the
    // bridge's own.
    VexaMODEM_DefaultProperties(s, reinterpret_cast<PSERIAL_COMMPROP>(v->CommProp));
    s->ProtocolContext = v;
    return STATUS_SUCCESS;
}

VOID VexaMODEM_VendorDetach(UsbDeviceExtension* extension)
{
    auto* s = static_cast<SerialExtension*>(extension->ClassExtension);
    if (s && s->ProtocolContext) {
        ExFreePool(s->ProtocolContext);
        // Clearing the pointer makes contextOf return null and turns a second detach into a no-op.
        s->ProtocolContext = NULL;
    }
}

NTSTATUS VexaMODEM_VendorStart(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    VendorContext* v = contextOf(s);
    if (!v)
        return STATUS_UNSUCCESSFUL;
    PDEVICE_OBJECT pdo = s->UsbExtension->PhysicalDeviceObject;
    v->SuppressDevicePurge = VexaMODEM_ReadDeviceDword(pdo, HX_WTEXT("SuppressDevicePurge"), 0);
    v->RateLimitPurgeMS = VexaMODEM_ReadDeviceDword(pdo, HX_WTEXT("RateLimitPurgeMS"), 0);
    // Caps the interval at one second; a larger registry value is cut to 1000.
    if (v->RateLimitPurgeMS > 1000)
        v->RateLimitPurgeMS = 1000;
    v->SendRequestForCommStatus = VexaMODEM_ReadDeviceDword(pdo, HX_WTEXT("SendRequestForCommStatus"), 0);
    // TimeIncrement must be set before now() is called. The first interval starts here, so a purge
    // soon after start is already held back from the bridge.
    if (v->RateLimitPurgeMS) {
        v->TimeIncrement = KeQueryTimeIncrement();
        v->LastPurge = now(v);
        v->NextPurge = v->LastPurge + static_cast<LONGLONG>(v->RateLimitPurgeMS) * 10000;
    }
    s->IoctlTable = ioctlTable();
    s->IoctlCount = VEXA_SERIAL_IOCTL_COUNT;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // OutputLines keeps only its two lowest bits and gains 0x30, so 0x0D becomes 0x31. LineState
    // keeps all its bits and gains the same two.
    s->OutputLines = (s->OutputLines & 0x3) | 0x30;
    s->LineState |= 0x30;
    KeReleaseSpinLock(&s->Lock, irql);
    return STATUS_SUCCESS;
}

// Brings the bridge up in order: reset, enable, flow control, property block, status polling. A
// cancelled request ends the open at once, while other failures of these requests do not stop it.
NTSTATUS VexaMODEM_VendorOpen(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    VendorContext* v = contextOf(s);
    if (!v)
        return STATUS_UNSUCCESSFUL;
    if (!v->Legacy && VexaMODEM_VendorRequestOut(s, kReset, 0, NULL, 0) == STATUS_CANCELLED)
        return STATUS_CANCELLED;
    if (VexaMODEM_VendorRequestOut(s, kEnable, 1, NULL, 0) == STATUS_CANCELLED)
        return STATUS_CANCELLED;
    SERIAL_HANDFLOW flow = {SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0};
    if (VexaMODEM_VendorRequestOut(s, kHandflow, 0, &flow, sizeof(flow)) == STATUS_CANCELLED)
        return STATUS_CANCELLED;
    const NTSTATUS block = VexaMODEM_ReadVendorBlock(s, v->CommProp);
    if (block == STATUS_CANCELLED)
        return STATUS_CANCELLED;
    // A failed read may leave the block unusable, so the defaults are put back for the later
    // settings checks.
    if (!NT_SUCCESS(block))
        VexaMODEM_DefaultProperties(s, reinterpret_cast<PSERIAL_COMMPROP>(v->CommProp));
    // Polling is for non-legacy bridges from version index 4 on. Here a failure does fail the
    // open, and PollEnabled is set only after the poll has started.
    if (!v->Legacy && s->SystemVersionIndex >= 4) {
        const NTSTATUS poll = VexaMODEM_StartModemStatusPoll(s->UsbExtension);
        if (!NT_SUCCESS(poll))
            return poll;
        s->PollEnabled = 1;
    }
    return STATUS_SUCCESS;
}

// The poll is stopped before the bridge is disabled, so no status request is left running against
// it. The result of the disable request is the result of the close.
NTSTATUS VexaMODEM_VendorClose(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (s->SystemVersionIndex >= 4)
        VexaMODEM_KillModemStatusIrp(device);
    return VexaMODEM_VendorRequestOut(s, kEnable, 0, NULL, 0);
}

// The slots are positional, and start must have run before open, which finds its context and
// settings prepared.
const SerialProtocolDescriptor VexaMODEM_VendorProtocol = {
    &VexaMODEM_VendorStart,
    NULL, // no stop
    &VexaMODEM_VendorOpen,
    &VexaMODEM_VendorClose,
    NULL, // receive transfers go to the ring
    NULL, // no framing
    NULL, // plain bulk writes
    NULL,
    &VexaMODEM_FindDataPipes,
    &VexaMODEM_PrepareDataInterface,
    &VexaMODEM_StartReceive,
    &VexaMODEM_ReceiveSpaceAvailable,
    &VexaMODEM_KickReceive,
    &VexaMODEM_KillRxIrp,
    NULL, // no AT command
};
