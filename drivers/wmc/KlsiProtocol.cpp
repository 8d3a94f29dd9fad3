// The KLSI bridge protocol on the serial framework: framing of the 64-byte data packets, the
// bridge's registers, and the serial settings as vendor requests to the bridge interface.
#include "wmc/KlsiProtocol.h"

#include "serial/ControlRequests.h"
#include "serial/ModemStatusPoll.h"
#include "serial/ProtocolHelpers.h"
#include "serial/RequestQueues.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"
#include "usblib/UsbRequests.h"

namespace {

// Vendor request codes for the bridge. The first four carry the serial settings and the modem
// status, and kRegister serves both register reads and register writes.
const UCHAR kLineSettings = 0x01, kModemStatus = 0x02, kControlLines = 0x03, kFlowControl = 0x05,
            kRegister = 0xFF;
const USHORT kRegisterRead = 7;
const UCHAR kWriteBlockPrefix[5] = {0xB6, 0xC3, 0x04, 0x00, 0x00};

// The position of a rate in its table is the code sent to the bridge, so entries must not be
// sorted or inserted. That is why 230400 stands last in kRates13 as code 12: the first twelve
// codes stay equal in both tables, for example 9600 is 6 in each.
const ULONG kRates12[12] = {115200, 57600, 38400, 28800, 19200, 14400, 9600, 7200, 4800, 2400, 1200, 600};
const ULONG kRates13[13] = {115200, 57600, 38400, 28800, 19200, 14400, 9600, 7200, 4800, 2400, 1200, 600, 230400};

// The two masks use the SERIAL_COMMPROP bits and serve both as the reported capabilities and as
// the check in setLineControl. 0x0008 with 0x0101 admits just 8 data bits, no parity and one stop
// bit. 0x000F with 0x0F05 admits 5 to 8 data bits, one or two stop bits but not 1.5, and none,
// odd, even or mark parity but not space.
const KlsiProperties kV1 = {"KLSI USB Serial V1.0", 0x00020000, 0x0008, 0x0101, kRates12, 12};
const KlsiProperties kV2 = {"KLSI USB Serial V2.0", 0x00020000, 0x000F, 0x0F05, kRates12, 12};
const KlsiProperties kV3 = {"KLSI USB Serial V3.0", 0x10038400, 0x000F, 0x0F05, kRates13, 13};

// Returns NULL for a missing extension as well as for one without a context, which lets
// VexaMODEM_KlsiDetach test both with one check. The ioctl handlers use the result unchecked
// because VexaMODEM_KlsiStart installs their table only when a context exists.
KlsiContext* contextOf(SerialExtension* s)
{
    return s ? static_cast<KlsiContext*>(s->ProtocolContext) : NULL;
}

// A rate that is not in the table yields RateCount, one past the last valid code. Callers must
// compare against that, as setBaudRate does, before the result is used as a code.
ULONG rateIndex(const KlsiProperties* p, ULONG rate)
{
    for (ULONG i = 0; i < p->RateCount; ++i)
        if (p->Rates[i] == rate)
            return i;
    return p->RateCount;
}

// Frees the request's own buffer, then reports a failure as the USB status says.
NTSTATUS freeAndReport(SerialExtension* s, PIRP irp, PURB urb)
{
    VexaMODEM_FreeRequestBuffer(s, irp, urb);
    return VexaMODEM_RequestStatusStrict(s, irp, urb);
}

// The rate of a SET_BAUD_RATE becomes the port's once the bridge has taken it: a rate the bridge
// refused or never answered is not reported as the port's.
NTSTATUS rateDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = freeAndReport(s, irp, urb);
    if (NT_SUCCESS(status)) {
        // The system buffer still holds the rate the application passed in, so it need not be
        // carried separately to the completion.
        const ULONG rate = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->Line.BaudRate = rate;
        KeReleaseSpinLock(&s->Lock, irql);
    }
    return status;
}

// The line settings with `rate` and the current framing, carried by the application's request.
NTSTATUS sendLineSettings(SerialExtension* s, PIRP irp, PUCHAR complete, ULONG rate,
                          VEXA_SERIAL_REQUEST_COMPLETION* done)
{
    NTSTATUS status = STATUS_SUCCESS;
    // The block comes from pool because the request finishes after this function has returned. The
    // completion passed as `done` therefore has to release it; both rateDone and freeAndReport do
    // so through VexaMODEM_FreeRequestBuffer.
    auto* block = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, 5, VEXA_USB_TAG_ZEROED));
    if (!block)
        return status;
    // The flag behind `complete` is cleared only once the request is about to travel on with the
    // IRP; the allocation failure above leaves it as the caller set it.
    VexaMODEM_KlsiLineSettings(s, rate, block);
    *complete = 0;
    return VexaMODEM_VendorRequestOutAsync(s, irp, kLineSettings, 0, block, 5, NULL, done);
}

// Here the block can live on the stack because the request is over when the call returns. The
// caller must be able to wait, so no spin lock may be held.
NTSTATUS sendLineSettingsSync(SerialExtension* s, ULONG rate)
{
    UCHAR block[5];
    VexaMODEM_KlsiLineSettings(s, rate, block);
    return VexaMODEM_VendorRequestOut(s, kLineSettings, 0, block, sizeof(block));
}

// Bit 0 is DTR and bit 1 is RTS, the layout setLine writes into OutputLines. Other bits are masked
// off before the value goes to the bridge.
USHORT lineBits(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const USHORT bits = static_cast<USHORT>(s->OutputLines & 0x3);
    KeReleaseSpinLock(&s->Lock, irql);
    return bits;
}

// Sends the line state as it is at this moment, not as it was when the caller changed it, so the
// last of several quick changes reaches the bridge with both lines up to date. There is no data
// buffer, hence the completion has nothing to free.
NTSTATUS sendLines(SerialExtension* s, PIRP irp, PUCHAR complete)
{
    *complete = 0;
    return VexaMODEM_VendorRequestOutAsync(s, irp, kControlLines, lineBits(s), NULL, 0, NULL,
                                           &VexaMODEM_RequestStatusStrict);
}

// Rate 1200 becomes 9600; the bridge then takes the line settings once with another rate and
// once with the stored one, which makes it latch the rate.
NTSTATUS resetBaud(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    if (s->Line.BaudRate == 1200)
        s->Line.BaudRate = 9600;
    // The rate is copied so that the lock can be dropped before the synchronous requests, which
    // wait.
    const ULONG rate = s->Line.BaudRate;
    KeReleaseSpinLock(&s->Lock, irql);
    // The first rate has to differ from the stored one. A stored 115200 sends 9600 and then
    // 115200; a stored 9600, or 1200 turned into 9600 above, sends 19200 and then 9600.
    NTSTATUS status = sendLineSettingsSync(s, rate == 9600 ? 19200 : 9600);
    if (NT_SUCCESS(status))
        status = sendLineSettingsSync(s, rate);
    return status;
}

NTSTATUS setBaudRate(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG rate = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    const KlsiContext* k = contextOf(s);
    // Refused here because VexaMODEM_KlsiLineSettings would otherwise put the out-of-range index
    // into the block. The port's stored rate stays as it is until rateDone sees the request
    // succeed.
    if (rateIndex(k->Properties, rate) == k->Properties->RateCount)
        return STATUS_INVALID_PARAMETER;
    return sendLineSettings(s, irp, complete, rate, &rateDone);
}

NTSTATUS setLineControl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(SERIAL_LINE_CONTROL) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const auto* lc = static_cast<const SERIAL_LINE_CONTROL*>(irp->AssociatedIrp.SystemBuffer);
    const KlsiProperties* p = contextOf(s)->Properties;
    // Turns the stop-bit code into its capability bit: 0 (one bit) gives 1, 1 (one and a half)
    // gives 2, 2 (two) gives 4. A larger code gives 0, which matches no mask and is refused below.
    const USHORT stop = lc->StopBits <= 2 ? static_cast<USHORT>(1u << lc->StopBits) : 0;
    if (!(VexaMODEM_DataBitsToMask(lc->WordLength) & p->SettableData) ||
        !(VexaMODEM_ParityToMask(lc->Parity) & p->SettableStopParity) || !(stop & p->SettableStopParity))
        return STATUS_INVALID_PARAMETER;
    // The framing is stored before the request is built because VexaMODEM_KlsiLineSettings takes
    // word length, parity and stop bits from s->Line. The rate is read under the same lock hold.
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Line.WordLength = lc->WordLength;
    s->Line.StopBits = lc->StopBits;
    s->Line.Parity = lc->Parity;
    // Keeps the valid low bits of a received character: 8 data bits give 0xFF, 7 give 0x7F, 5 give
    // 0x1F.
    s->Line.DataMask = static_cast<UCHAR>((1u << lc->WordLength) - 1);
    const ULONG rate = s->Line.BaudRate;
    KeReleaseSpinLock(&s->Lock, irql);
    return sendLineSettings(s, irp, complete, rate, &freeAndReport);
}

// SET_DTR/CLR_DTR and SET_RTS/CLR_RTS: refused while the line is under handshake control.
NTSTATUS setLine(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    const ULONG code = VexaMODEM_IoctlCode(irp);
    const BOOLEAN dtr = code == IOCTL_SERIAL_SET_DTR || code == IOCTL_SERIAL_CLR_DTR;
    const BOOLEAN set = code == IOCTL_SERIAL_SET_DTR || code == IOCTL_SERIAL_SET_RTS;
    const ULONG bit = dtr ? 0x1 : 0x2;
    KIRQL irql;
    // The handshake test and the change of OutputLines share one lock hold, so the flow-control
    // setting cannot change between them. With OutputLines at 0x1, SET_RTS gives 0x3 and a
    // following CLR_DTR gives 0x2.
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG rts = s->HandFlow.FlowReplace & SERIAL_RTS_MASK;
    const BOOLEAN handshake = dtr ? (s->HandFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE
                                  : rts == SERIAL_RTS_HANDSHAKE || rts == SERIAL_TRANSMIT_TOGGLE;
    if (!handshake)
        s->OutputLines = set ? (s->OutputLines | bit) : (s->OutputLines & ~bit);
    KeReleaseSpinLock(&s->Lock, irql);
    if (handshake)
        return STATUS_INVALID_PARAMETER;
    // Called after the lock is released, since lineBits takes the same non-recursive lock.
    return sendLines(s, irp, complete);
}

NTSTATUS setHandflow(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(SERIAL_HANDFLOW) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const SERIAL_HANDFLOW h = *static_cast<const SERIAL_HANDFLOW*>(irp->AssociatedIrp.SystemBuffer);
    const KlsiContext* k = contextOf(s);
    // In strict mode, DTR handshake, CTS, DSR or DCD flow control, RTS handshake or toggle, and
    // the low FlowReplace bits, which include XON/XOFF, are refused before anything is stored or
    // sent.
    if (k->StrictSetHandflow &&
        ((h.ControlHandShake & SERIAL_DTR_HANDSHAKE) || (h.ControlHandShake & 0x38) || (h.FlowReplace & 0xC0) > 0x40 ||
         (h.FlowReplace & 0x1F)))
        return STATUS_INVALID_PARAMETER;
    // Mode 1 covers RTS/CTS and wins when both kinds are requested; mode 2 covers DTR, DSR and
    // DCD; 0 means neither. RTS toggle (0xC0) contains the handshake bit 0x80 and so also gives
    // mode 1.
    USHORT mode = 0;
    if ((h.FlowReplace & SERIAL_RTS_HANDSHAKE) == SERIAL_RTS_HANDSHAKE || (h.ControlHandShake & SERIAL_CTS_HANDSHAKE))
        mode = 1;
    else if (h.ControlHandShake & (0x02 | 0x10 | 0x20))
        mode = 2;
    // The framework's default handler for this ioctl runs before the bridge is told, and its
    // failure ends the request with nothing sent.
    const NTSTATUS status = VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    if (!NT_SUCCESS(status))
        return status;
    // With flow-control requests suppressed, the IRP carries the current DTR and RTS state to the
    // bridge instead.
    if (k->SuppressSetFlowControl)
        return sendLines(s, irp, complete);
    *complete = 0;
    return VexaMODEM_VendorRequestOutAsync(s, irp, kFlowControl, mode, NULL, 0, NULL, &VexaMODEM_RequestStatusStrict);
}

// Completion of getModemStatus. Information is zeroed first, so that a failed or empty answer
// returns no bytes to the application, and is set to four only after the result has been written.
NTSTATUS modemStatusDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    irp->IoStatus.Information = 0;
    if (!NT_SUCCESS(status) || !urb)
        return status;
    const auto& r = urb->UrbControlVendorClassRequest;
    if (r.TransferBufferLength == 0 || !r.TransferBuffer)
        return STATUS_DEVICE_DATA_ERROR;
    // The upper four bits are the CTS, DSR, RI and DCD levels in modem-status-register layout; the
    // lower four are dropped. An answer byte of 0xB3 is passed on as 0xB0.
    const UCHAR line = static_cast<PUCHAR>(r.TransferBuffer)[0] & 0xF0;
    const ULONG result = VexaMODEM_UpdateModemStatus(s->DeviceObject, irp, line);
    // The buffer is known to hold a ULONG, because getModemStatus checked the output length before
    // sending.
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &result, sizeof(result));
    irp->IoStatus.Information = sizeof(result);
    return STATUS_SUCCESS;
}

NTSTATUS getModemStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    if (VexaMODEM_OutputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    *complete = 0;
    return VexaMODEM_VendorRequestInAsync(VexaMODEM_Extension(device), irp, kModemStatus, 2, &modemStatusDone);
}

NTSTATUS getProperties(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    const ULONG room = VexaMODEM_OutputLength(irp);
    if (room < sizeof(SERIAL_COMMPROP) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    UCHAR record[VEXA_KLSI_PROPERTIES_LENGTH];
    VexaMODEM_KlsiFillProperties(contextOf(s)->Properties, record);
    auto* p = reinterpret_cast<PSERIAL_COMMPROP>(record);
    // From this system version index on, a MaxBaud that includes SERIAL_BAUD_USER is reported as
    // that flag alone. For kV3, 0x10038400 becomes 0x10000000; the 0x00020000 of kV1 and kV2 lacks
    // the flag and stays.
    if (s->SystemVersionIndex >= 4 && (p->MaxBaud & SERIAL_BAUD_USER))
        p->MaxBaud = SERIAL_BAUD_USER;
    // A caller with room for SERIAL_COMMPROP but not for the whole record gets a truncated copy.
    // PacketLength in it still gives the full length, so the caller can see how much is needed.
    const ULONG length = room < sizeof(record) ? room : sizeof(record);
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, record, length);
    irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

// URB and data share one allocation that lasts until the transfer completes, so immediateDone
// releases both with a single free. Extension is how the completion finds the port.
struct ImmediatePacket {
    UCHAR Urb[VEXA_SERIAL_URB_BUFFER_SIZE];
    UCHAR Packet[VEXA_KLSI_PACKET];
    SerialExtension* Extension;
};

NTSTATUS NTAPI immediateDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* block = static_cast<ImmediatePacket*>(context);
    // Read before the block that holds it is freed.
    SerialExtension* s = block->Extension;
    ExFreePool(block);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 0);
    irp->IoStatus.Information = 0;
    // This routine lets completion continue, so it has to pass on the pending mark of the driver
    // below.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

// One 64-byte packet with the character goes out on the application's request.
NTSTATUS immediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < 1 || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    // ImmediateCharPending admits one immediate character at a time: the exchange takes it from 0
    // to 1 and a second caller sees 1 and is refused. With no pipe the exchange is not reached, so
    // the flag stays untouched. After this point it must be cleared on failure here or in
    // immediateDone.
    if (!pipe || InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 1, 0))
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    auto* block = static_cast<ImmediatePacket*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(ImmediatePacket), VEXA_USB_TAG_ZEROED));
    if (!block) {
        InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 0);
        return status;
    }
    block->Extension = s;
    // The packet header is the payload count, low byte first. Bytes 0 and 1 read 1 and 0, the
    // character follows at offset 2, and the rest stays zero from the allocation.
    block->Packet[0] = 1;
    block->Packet[2] = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    PURB urb = reinterpret_cast<PURB>(block->Urb);
    urb->UrbHeader.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe->PipeHandle;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = block->Packet;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = VEXA_KLSI_PACKET;
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&s->Perf.TransmittedCount));
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // Registered for success, error and cancel alike, since the block and the pending flag are
    // released nowhere else once the IRP is sent.
    IoSetCompletionRoutine(irp, &immediateDone, block, TRUE, TRUE, TRUE);
    *complete = 0;
    // The IRP may be completed and gone by the time IoCallDriver returns. It is therefore marked
    // pending beforehand, is not touched afterwards, and STATUS_PENDING is returned whatever the
    // lower driver answers.
    IoMarkIrpPending(irp);
    IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
    return STATUS_PENDING;
}

// Filled at the first attach: no global constructors run in a kernel image.
VEXA_SERIAL_IOCTL_HANDLER* klsiIoctls[VEXA_SERIAL_IOCTL_COUNT];

// Builds one table shared by all devices with this protocol: the framework's default handlers
// first, then the bridge's own on top. The slot numbers have to match the order of
// VexaMODEM_DefaultIoctlTable.
VEXA_SERIAL_IOCTL_HANDLER* const* ioctlTable()
{
    if (!klsiIoctls[0]) {
        for (ULONG i = 0; i < VEXA_SERIAL_IOCTL_COUNT; ++i)
            klsiIoctls[i] = VexaMODEM_DefaultIoctlTable[i];
        klsiIoctls[2] = &setLineControl;
        klsiIoctls[5] = &immediateChar;
        klsiIoctls[8] = &setLine;
        klsiIoctls[9] = &setLine;
        klsiIoctls[11] = &setLine;
        klsiIoctls[12] = &setLine;
        klsiIoctls[24] = &setHandflow;
        klsiIoctls[25] = &getModemStatus;
        klsiIoctls[28] = &getProperties;
        klsiIoctls[0] = &setBaudRate; // last: it marks the table filled
    }
    return klsiIoctls;
}

} // namespace

// Protocol 2 selects kV2 and 4 selects kV3. Any other value, 3 included, falls back to kV1 with
// its narrowest set of framings.
const KlsiProperties* VexaMODEM_KlsiPropertiesFor(UCHAR interfaceProtocol)
{
    return interfaceProtocol == 2 ? &kV2 : interfaceProtocol == 4 ? &kV3 : &kV1;
}

// Fills the whole record of VEXA_KLSI_PROPERTIES_LENGTH bytes, which the caller must provide. The
// initial clearing matters: fields not set here, and the high bytes of the name, rely on it.
VOID VexaMODEM_KlsiFillProperties(const KlsiProperties* properties, PUCHAR record)
{
    RtlZeroMemory(record, VEXA_KLSI_PROPERTIES_LENGTH);
    auto* p = reinterpret_cast<PSERIAL_COMMPROP>(record);
    p->PacketLength = VEXA_KLSI_PROPERTIES_LENGTH;
    p->PacketVersion = 0x0100;
    p->ServiceMask = SERIAL_SP_SERIALCOMM;
    p->MaxTxQueue = 0x1000;
    p->MaxRxQueue = 0x1000;
    p->MaxBaud = properties->MaxBaud;
    p->ProvSubType = SERIAL_SP_RS232;
    p->ProvCapabilities = 0x00C7;
    p->SettableParams = 0x0000000F;
    p->SettableBaud = 0x10067F60;
    p->SettableData = properties->SettableData;
    p->SettableStopParity = properties->SettableStopParity;
    p->CurrentTxQueue = 0x1000;
    p->CurrentRxQueue = 0x1000;
    // ProvChar: the record's name as 20 UTF-16 characters.
    PUCHAR text = record + 60;
    // Each name in the tables has exactly 20 characters, so the loop ends on its count and no
    // terminator is written. 'K' lands at offset 60, 'L' at 62, and the last character at 98.
    for (ULONG i = 0; i < 20 && properties->Name[i]; ++i)
        text[2 * i] = static_cast<UCHAR>(properties->Name[i]);
}

// Builds the five-byte settings block: its length, the rate code, word length, parity and stop
// bits. 9600 baud with 8 data bits, no parity and one stop bit gives 05 06 08 00 00. The framing
// is read under s->Lock so that it belongs to one setting; callers must not hold that lock.
VOID VexaMODEM_KlsiLineSettings(SerialExtension* s, ULONG rate, UCHAR block[5])
{
    const KlsiContext* k = contextOf(s);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    block[0] = 5;
    block[1] = static_cast<UCHAR>(rateIndex(k->Properties, rate));
    block[2] = s->Line.WordLength;
    block[3] = s->Line.Parity;
    block[4] = s->Line.StopBits;
    KeReleaseSpinLock(&s->Lock, irql);
}

NTSTATUS VexaMODEM_KlsiProbe(UsbDeviceExtension* extension, const FunctionMatchEntry*, SettingNode* setting)
{
    const USB_INTERFACE_DESCRIPTOR* d = setting ? setting->Descriptor : NULL;
    // Three endpoints are the least accepted, and class and subclass must each be 0x00 or 0xFF.
    // These descriptor checks come first and spare the registry read for interfaces that cannot
    // match.
    if (!d || d->bNumEndpoints < 3)
        return STATUS_UNSUCCESSFUL;
    const auto vendorOrZero = [](UCHAR code) { return code == 0x00 || code == 0xFF; };
    if (!vendorOrZero(d->bInterfaceClass) || !vendorOrZero(d->bInterfaceSubClass))
        return STATUS_UNSUCCESSFUL;
    // The descriptor alone does not decide: the device's KlsiProtocol registry value must be 1. If
    // it cannot be read, the read's own status is returned.
    ULONG value = 0;
    const NTSTATUS status = VexaUSB_ReadRegistryDword(extension->PhysicalDeviceObject, 0, HX_WTEXT("KlsiProtocol"), &value);
    if (!NT_SUCCESS(status))
        return status;
    return value == 1 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Creates the context that the rest of the protocol depends on. All allocations are made before
// the extension is changed, so a failure frees what was obtained and leaves the port as it was.
NTSTATUS VexaMODEM_KlsiAttach(UsbDeviceExtension* extension, const FunctionMatchEntry*, SettingNode* setting)
{
    auto* s = static_cast<SerialExtension*>(extension->ClassExtension);
    if (!s || !setting || !setting->Descriptor)
        return STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    // A fresh write URB block: the protocol's URBs point at its own buffer.
    PUCHAR urb = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, VEXA_SERIAL_URB_BUFFER_SIZE, VEXA_USB_TAG_ZEROED));
    if (!urb)
        return status;
    auto* k = static_cast<KlsiContext*>(VexaUSB_AllocateZeroedPool(&status, sizeof(KlsiContext), VEXA_USB_TAG_ZEROED));
    if (k)
        k->WriteBuffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, VEXA_KLSI_WRITE_BUFFER, VEXA_USB_TAG_ZEROED));
    if (!k || !k->WriteBuffer) {
        if (k)
            ExFreePool(k);
        ExFreePool(urb);
        return status;
    }
    // The earlier write URB block is released only now that its replacement exists.
    if (s->UrbBuffers[VEXA_SERIAL_TX_URB])
        ExFreePool(s->UrbBuffers[VEXA_SERIAL_TX_URB]);
    s->UrbBuffers[VEXA_SERIAL_TX_URB] = urb;
    k->InterfaceRecord = extension->InterfaceContext;
    k->InterfaceProtocol = setting->Descriptor->bInterfaceProtocol;
    k->Properties = VexaMODEM_KlsiPropertiesFor(k->InterfaceProtocol);
    PDEVICE_OBJECT pdo = extension->PhysicalDeviceObject;
    k->StrictSetHandflow = VexaMODEM_ReadDeviceDword(pdo, HX_WTEXT("StrictSetHandflow"), 0) != 0;
    k->SuppressSetFlowControl = VexaMODEM_ReadDeviceDword(pdo, HX_WTEXT("SuppressSetFlowControl"), 0) != 0;
    // Published last, when the context is completely filled in.
    s->ProtocolContext = k;
    return STATUS_SUCCESS;
}

// Releases what attach and open allocated for the context. ReceiveBuffer is NULL if the port was
// never opened. The write URB block is not part of the context and stays in s->UrbBuffers.
VOID VexaMODEM_KlsiDetach(UsbDeviceExtension* extension)
{
    auto* s = static_cast<SerialExtension*>(extension->ClassExtension);
    KlsiContext* k = contextOf(s);
    if (!k)
        return;
    if (k->WriteBuffer)
        ExFreePool(k->WriteBuffer);
    if (k->ReceiveBuffer)
        ExFreePool(k->ReceiveBuffer);
    ExFreePool(k);
    s->ProtocolContext = NULL;
}

// The four bytes are received straight into the caller's ULONG, low byte first. The callers here
// preset it to 0 and use it only when the request succeeds.
NTSTATUS VexaMODEM_KlsiReadRegister(SerialExtension* s, USHORT address, PULONG value)
{
    return VexaMODEM_InterfaceRequestSync(s, kRegister, kRegisterRead, address, value, sizeof(ULONG),
                                          URB_FUNCTION_VENDOR_INTERFACE);
}

NTSTATUS VexaMODEM_KlsiWriteRegister(SerialExtension* s, const UCHAR block[11])
{
    // The request is given a local copy, so the caller's const block is never handed to it.
    UCHAR copy[11];
    RtlCopyMemory(copy, block, sizeof(copy));
    return VexaMODEM_VendorRequestOutIndexSync(s, kRegister, 0, 0, copy, sizeof(copy));
}

namespace {

// Lays out the write block: the fixed five-byte prefix, then the address and the value, both low
// byte first. Writing 0xC024DFFF to 0x046A puts 6A 04 FF DF 24 C0 after the prefix.
NTSTATUS writeRegister(SerialExtension* s, USHORT address, ULONG value)
{
    UCHAR block[11];
    RtlCopyMemory(block, kWriteBlockPrefix, sizeof(kWriteBlockPrefix));
    block[5] = static_cast<UCHAR>(address);
    block[6] = static_cast<UCHAR>(address >> 8);
    for (ULONG i = 0; i < 4; ++i)
        block[7 + i] = static_cast<UCHAR>(value >> (8 * i));
    return VexaMODEM_KlsiWriteRegister(s, block);
}

// Reads, sets and writes back, so the other 31 bits keep their values; a failed read means that
// nothing is written.
NTSTATUS setBit13(SerialExtension* s, USHORT address)
{
    ULONG value = 0;
    const NTSTATUS status = VexaMODEM_KlsiReadRegister(s, address, &value);
    return NT_SUCCESS(status) ? writeRegister(s, address, value | 0x2000) : status;
}

} // namespace

VOID VexaMODEM_KlsiInitRegisters(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    ULONG value = 0;
    // Only a bridge still in its power-on state is set up; any other value means leave it alone.
    if (!NT_SUCCESS(VexaMODEM_KlsiReadRegister(s, 0x046A, &value)) || value != 0xC024FFFF)
        return;
    // Clears bit 13 of the power-on value, 0xFFFF to 0xDFFF in the low half. The steps depend on
    // each other and the first failure ends them. No status is returned, so the device starts even
    // if this setup does not go through.
    if (!NT_SUCCESS(writeRegister(s, 0x046A, 0xC024DFFF)))
        return;
    if (NT_SUCCESS(setBit13(s, 0xC024)))
        setBit13(s, 0xC028);
}

// Attach must have run before, as the handlers installed here use the context without checking it.
NTSTATUS VexaMODEM_KlsiStart(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!contextOf(s))
        return STATUS_UNSUCCESSFUL;
    s->IoctlTable = ioctlTable();
    s->IoctlCount = VEXA_SERIAL_IOCTL_COUNT;
    // The pipes are found after start; the registers go through the default pipe.
    VexaMODEM_KlsiInitRegisters(device);
    s->Parameters.WantClearFeaturePriorToClassOpen = 0; // receiving starts after the open
    return STATUS_SUCCESS;
}

// Starts the status poll where the system version calls for it, latches the rate, raises DTR and
// prepares the receive buffer. A failure of the rate or the buffer step stops the poll again
// before returning.
NTSTATUS VexaMODEM_KlsiOpen(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KlsiContext* k = contextOf(s);
    if (!k)
        return STATUS_UNSUCCESSFUL;
    if (s->SystemVersionIndex >= 4) {
        const NTSTATUS poll = VexaMODEM_StartModemStatusPoll(s->UsbExtension);
        if (!NT_SUCCESS(poll))
            return poll;
        s->PollEnabled = 1; // also while the first poll is with the device
    }
    NTSTATUS status = resetBaud(s);
    if (!NT_SUCCESS(status)) {
        VexaMODEM_KillModemStatusIrp(device);
        return status;
    }
    // Interface protocols from 2 up get DTR raised on open and dropped on close. The result is
    // ignored, so a bridge that refuses the request does not fail the open.
    if (k->InterfaceProtocol >= 2) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->OutputLines |= 0x1;
        KeReleaseSpinLock(&s->Lock, irql);
        VexaMODEM_VendorRequestOut(s, kControlLines, lineBits(s), NULL, 0);
    }
    const PUSBD_PIPE_INFORMATION in = s->InPipe;
    // Room for two packets: with a 64-byte endpoint, 128 bytes. Without an input pipe the
    // protocol's own packet size is used.
    const ULONG length = 2u * (in ? in->MaximumPacketSize : VEXA_KLSI_PACKET);
    PUCHAR buffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED));
    if (!buffer) {
        VexaMODEM_KillModemStatusIrp(device);
        return status;
    }
    // A buffer left from an earlier open is replaced, since close does not release it. It is freed
    // after the new one was obtained, so a failed allocation leaves the old pointer and length
    // valid.
    if (k->ReceiveBuffer)
        ExFreePool(k->ReceiveBuffer);
    k->ReceiveBuffer = buffer;
    k->ReceiveBufferLength = length;
    return STATUS_SUCCESS;
}

// Stops the poll before DTR is dropped. The receive buffer is kept for the next open or for detach
// to free.
NTSTATUS VexaMODEM_KlsiClose(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KlsiContext* k = contextOf(s);
    if (s->SystemVersionIndex >= 4)
        VexaMODEM_KillModemStatusIrp(device);
    if (k && k->InterfaceProtocol >= 2) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->OutputLines &= ~0x1u;
        KeReleaseSpinLock(&s->Lock, irql);
        VexaMODEM_VendorRequestOut(s, kControlLines, lineBits(s), NULL, 0);
    }
    return STATUS_SUCCESS;
}

// Points the read at the context's own buffer. Before the first successful open there is none, and
// FALSE reports that no read can be set up.
BOOLEAN VexaMODEM_KlsiPrepareReceive(SerialExtension* s, PURB urb)
{
    KlsiContext* k = contextOf(s);
    if (!k || !k->ReceiveBuffer)
        return FALSE;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = k->ReceiveBuffer;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = k->ReceiveBufferLength;
    k->ReceivePhase ^= 1;
    return TRUE;
}

NTSTATUS VexaMODEM_KlsiExtractData(SerialExtension* s, PUCHAR buffer, ULONG length, PUCHAR* data, PULONG dataLength,
                                   PULONG consumed)
{
    *consumed = length;
    *data = buffer;
    *dataLength = 0;
    // The packets the transfer took, as the bulk engine counts them: a transfer that ended on a
    // packet boundary before the requested count also took a zero-length packet. A count of the
    // other parity than requested means the data toggles no longer agree: the next read resets
    // the pipe first.
    const PUSBD_PIPE_INFORMATION in = s->InPipe;
    const ULONG packet = in ? in->MaximumPacketSize : VEXA_KLSI_PACKET;
    if (packet != 0) {
        // Example with 64-byte packets and two requested: 64 bytes count as one packet plus a
        // zero-length one, so two, and nothing is reset. 10 bytes count as one, the difference of
        // 1 is odd, and a reset is requested.
        ULONG received = (length + packet - 1) / packet;
        if (received < s->RxPacketsRequested && length % packet == 0)
            ++received;
        if (received < s->RxPacketsRequested && ((s->RxPacketsRequested - received) & 1))
            s->RxResetRequest = 1;
    }
    if (length == 0)
        return STATUS_SUCCESS;
    // The first two bytes give the payload length, low byte first: 02 00 41 42 yields the two
    // bytes 41 42. Bytes past the stated length are ignored and a length of 0 is valid. A one-byte
    // transfer, or a length greater than what follows the header, is a framing error that also
    // requests a pipe reset.
    const ULONG n = length >= 2 ? static_cast<ULONG>(buffer[0] | buffer[1] << 8) : 0;
    if (length >= 2 && n <= length - 2) {
        *data = buffer + 2;
        *dataLength = n;
        return STATUS_SUCCESS;
    }
    s->RxResetRequest = 1;
    return STATUS_UNSUCCESSFUL;
}

// Splits the data into zero-padded packets with a two-byte length header. One payload's worth plus
// 5 bytes makes two packets, the second headed 05 00, and the URB still covers both in full. Data
// beyond VEXA_KLSI_WRITE_PACKETS payloads is left out, and VexaMODEM_KlsiWriteDone counts just the
// bytes that were packed.
NTSTATUS VexaMODEM_KlsiBuildWriteUrb(SerialExtension* s, PIRP, PURB urb, PUCHAR data, ULONG length)
{
    KlsiContext* k = contextOf(s);
    ULONG left = length < VEXA_KLSI_WRITE_PACKETS * VEXA_KLSI_PAYLOAD ? length : VEXA_KLSI_WRITE_PACKETS * VEXA_KLSI_PAYLOAD;
    ULONG packets = 0;
    for (PUCHAR out = k->WriteBuffer; left != 0; out += VEXA_KLSI_PACKET, ++packets) {
        const ULONG n = left < VEXA_KLSI_PAYLOAD ? left : VEXA_KLSI_PAYLOAD;
        RtlZeroMemory(out, VEXA_KLSI_PACKET);
        out[0] = static_cast<UCHAR>(n);
        out[1] = 0;
        RtlCopyMemory(out + 2, data, n);
        data += n;
        left -= n;
    }
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = k->WriteBuffer;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = packets * VEXA_KLSI_PACKET;
    return STATUS_SUCCESS;
}

// Converts the transferred bytes back into application bytes, leaving out headers and padding. It
// reads the headers from WriteBuffer, so that buffer must not be refilled before this has run.
VOID VexaMODEM_KlsiWriteDone(SerialExtension* s, PIRP irp, PURB urb)
{
    KlsiContext* k = contextOf(s);
    s->LastWriteUsbStatus = urb->UrbHeader.Status;
    const ULONG transferred = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    ULONG sent = 0;
    const PUCHAR base = k->WriteBuffer;
    ULONG at = 0;
    for (; at + VEXA_KLSI_PACKET <= transferred; at += VEXA_KLSI_PACKET) {
        const ULONG header = static_cast<ULONG>(base[at] | base[at + 1] << 8);
        sent += header < VEXA_KLSI_PAYLOAD ? header : VEXA_KLSI_PAYLOAD;
    }
    const ULONG rest = transferred - at;
    // A transfer cut off inside a packet counts what arrived after the header, capped by the
    // stated length. With 10 bytes left and a header of 20, 8 are counted; with a header of 5, 5
    // are. One or two leftover bytes are header alone and add nothing.
    if (rest > 2 && rest < VEXA_KLSI_PACKET) {
        const ULONG header = static_cast<ULONG>(base[at] | base[at + 1] << 8);
        sent += rest - 2 < header ? rest - 2 : header;
    }
    irp->IoStatus.Information = sent;
}

// The entries are matched to the descriptor's fields by position, so a NULL has to keep its place.
// Attach and detach, which create and free the context these functions use, are not among them.
const SerialProtocolDescriptor VexaMODEM_KlsiProtocol = {
    &VexaMODEM_KlsiStart,
    NULL, // no stop
    &VexaMODEM_KlsiOpen,
    &VexaMODEM_KlsiClose,
    &VexaMODEM_KlsiPrepareReceive,
    &VexaMODEM_KlsiExtractData,
    &VexaMODEM_KlsiBuildWriteUrb,
    &VexaMODEM_KlsiWriteDone,
    &VexaMODEM_FindDataPipes,
    &VexaMODEM_PrepareDataInterface,
    &VexaMODEM_StartReceive,
    &VexaMODEM_ReceiveSpaceAvailable,
    &VexaMODEM_KickReceive,
    &VexaMODEM_KillRxIrp,
    NULL, // no AT command
};
