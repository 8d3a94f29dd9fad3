// The framework's serial IOCTL handlers: the port's settings kept in the extension without USB
// traffic. Every handler checks the buffer lengths of the request before it touches the buffer.
#include "serial/RequestQueues.h"

namespace {

const ULONG kPropertiesSize = 64;

struct Buffers {
    PUCHAR data;
    ULONG in;
    ULONG out;
};

Buffers buffersOf(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return {static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), stack->Parameters.DeviceIoControl.InputBufferLength,
            stack->Parameters.DeviceIoControl.OutputBufferLength};
}

ULONG codeOf(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
}

SerialExtension* ext(PDEVICE_OBJECT device)
{
    return VexaMODEM_Extension(device);
}

// Copies `size` bytes out to the caller and reports them.
NTSTATUS giveBack(PIRP irp, const void* value, ULONG size)
{
    const Buffers b = buffersOf(irp);
    if (b.out < size || !b.data)
        return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(b.data, value, size);
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

// Takes `size` bytes of input, after the length check.
BOOLEAN takeIn(PIRP irp, void* value, ULONG size)
{
    const Buffers b = buffersOf(irp);
    if (b.in < size || !b.data)
        return FALSE;
    RtlCopyMemory(value, b.data, size);
    return TRUE;
}

NTSTATUS setBaudRate(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    ULONG rate = 0;
    if (!takeIn(irp, &rate, sizeof(rate)))
        return STATUS_BUFFER_TOO_SMALL;
    if (rate == 0)
        return STATUS_INVALID_PARAMETER;
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Line.BaudRate = rate;
    KeReleaseSpinLock(&s->Lock, irql);
    return STATUS_SUCCESS;
}

NTSTATUS setQueueSize(PDEVICE_OBJECT, PIRP irp, PUCHAR)
{
    return buffersOf(irp).in < sizeof(SERIAL_QUEUE_SIZE) ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

USHORT stopBitsMask(UCHAR code)
{
    return code <= 2 ? static_cast<USHORT>(1u << code) : 0;
}

NTSTATUS setLineControl(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SERIAL_LINE_CONTROL lc;
    if (!takeIn(irp, &lc, sizeof(lc)))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    SERIAL_COMMPROP p;
    VexaMODEM_DefaultProperties(s, &p);
    const USHORT parity = VexaMODEM_ParityToMask(lc.Parity);
    const USHORT stop = stopBitsMask(lc.StopBits);
    if (!(VexaMODEM_DataBitsToMask(lc.WordLength) & p.SettableData) || !(parity & p.SettableStopParity) ||
        !(stop & p.SettableStopParity))
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Line.WordLength = lc.WordLength;
    s->Line.StopBits = lc.StopBits;
    s->Line.Parity = lc.Parity;
    s->Line.DataMask = s->Parameters.SuppressDataMasking ? 0xFF : static_cast<UCHAR>((1u << lc.WordLength) - 1);
    KeReleaseSpinLock(&s->Lock, irql);
    return STATUS_SUCCESS;
}

// Sets or clears one bit of a word under the lock: set exactly when the code is `setCode`.
NTSTATUS setBit(PDEVICE_OBJECT device, PIRP irp, ULONG* (*word)(SerialExtension*), ULONG bit, ULONG setCode)
{
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    ULONG* w = word(s);
    *w = codeOf(irp) == setCode ? (*w | bit) : (*w & ~bit);
    KeReleaseSpinLock(&s->Lock, irql);
    return STATUS_SUCCESS;
}
ULONG* txHold(SerialExtension* s) { return &s->TxHoldReasons; }
ULONG* outputLines(SerialExtension* s) { return &s->OutputLines; }

NTSTATUS breakOnOff(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    return setBit(device, irp, &txHold, 0x10, IOCTL_SERIAL_SET_BREAK_ON);
}

NTSTATUS immediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    if (buffersOf(irp).in < 1)
        return STATUS_BUFFER_TOO_SMALL;
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&ext(device)->Perf.TransmittedCount));
    return STATUS_SUCCESS;
}

NTSTATUS setTimeouts(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SERIAL_TIMEOUTS t;
    if (!takeIn(irp, &t, sizeof(t)))
        return STATUS_BUFFER_TOO_SMALL;
    if (t.ReadIntervalTimeout == 0xFFFFFFFFu && t.ReadTotalTimeoutMultiplier == 0xFFFFFFFFu &&
        t.ReadTotalTimeoutConstant == 0xFFFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->Timeouts = t;
    KeReleaseSpinLock(&s->Lock, irql);
    return STATUS_SUCCESS;
}

// Reads a settings record under the lock and hands it back.
template <typename T>
NTSTATUS giveLocked(PDEVICE_OBJECT device, PIRP irp, const T SerialExtension::*field)
{
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const T value = s->*field;
    KeReleaseSpinLock(&s->Lock, irql);
    return giveBack(irp, &value, sizeof(value));
}

NTSTATUS getTimeouts(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    return giveLocked(device, irp, &SerialExtension::Timeouts);
}

NTSTATUS dtr(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    if ((ext(device)->HandFlow.ControlHandShake & 3) == 2) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    return setBit(device, irp, &outputLines, 0x1, IOCTL_SERIAL_SET_DTR);
}

NTSTATUS rts(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    const ULONG flow = ext(device)->HandFlow.FlowReplace & 0xC0;
    if (flow == 0x80 || flow == 0xC0) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    return setBit(device, irp, &outputLines, 0x2, IOCTL_SERIAL_SET_RTS);
}

NTSTATUS nothing(PDEVICE_OBJECT, PIRP, PUCHAR)
{
    return STATUS_SUCCESS;
}

NTSTATUS xonXoff(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    return setBit(device, irp, &txHold, 0x8, IOCTL_SERIAL_SET_XOFF);
}

NTSTATUS getWaitMask(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    const ULONG mask = ext(device)->WaitMask;
    return giveBack(irp, &mask, sizeof(mask));
}

NTSTATUS setWaitMask(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    ULONG mask = 0;
    if (!takeIn(irp, &mask, sizeof(mask)))
        return STATUS_BUFFER_TOO_SMALL;
    if (mask > 0x1FFF)
        return STATUS_INVALID_PARAMETER;
    SerialExtension* s = ext(device);
    *complete = 0;
    return VexaMODEM_StartOrQueue(s, irp, &s->MaskQueue, &s->CurrentMaskIrp, &VexaMODEM_StartMask);
}

NTSTATUS waitOnMask(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    if (buffersOf(irp).out < sizeof(ULONG))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    *complete = 0;
    return VexaMODEM_StartOrQueue(s, irp, &s->MaskQueue, &s->CurrentMaskIrp, &VexaMODEM_StartMask);
}

// The purge queue's start routine: each purge request in turn.
NTSTATUS purgeLoop(SerialExtension* s)
{
    NTSTATUS first = STATUS_SUCCESS;
    while (s->CurrentPurgeIrp) {
        VexaMODEM_PurgeDevice(s);
        PIRP next = NULL;
        VexaMODEM_GetNextRequest(s, &s->CurrentPurgeIrp, &s->PurgeQueue, &next, TRUE);
    }
    return first;
}

NTSTATUS purge(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    ULONG mask = 0;
    if (!takeIn(irp, &mask, sizeof(mask)))
        return STATUS_BUFFER_TOO_SMALL;
    if (mask == 0 || (mask & ~0xFu))
        return STATUS_INVALID_PARAMETER;
    SerialExtension* s = ext(device);
    *complete = 0;
    return VexaMODEM_StartOrQueue(s, irp, &s->PurgeQueue, &s->CurrentPurgeIrp, &purgeLoop);
}

NTSTATUS getBaudRate(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG rate = s->Line.BaudRate;
    KeReleaseSpinLock(&s->Lock, irql);
    return giveBack(irp, &rate, sizeof(rate));
}

NTSTATUS getLineControl(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const SERIAL_LINE_CONTROL lc = {s->Line.StopBits, s->Line.Parity, s->Line.WordLength};
    KeReleaseSpinLock(&s->Lock, irql);
    return giveBack(irp, &lc, sizeof(lc));
}

NTSTATUS getChars(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    return giveLocked(device, irp, &SerialExtension::Chars);
}

NTSTATUS setChars(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SERIAL_CHARS c;
    if (!takeIn(irp, &c, sizeof(c)))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    NTSTATUS status = STATUS_SUCCESS;
    if (s->EscapeChar != 0 && (s->EscapeChar == c.XonChar || s->EscapeChar == c.XoffChar))
        status = STATUS_INVALID_PARAMETER;
    else
        s->Chars = c;
    KeReleaseSpinLock(&s->Lock, irql);
    return status;
}

NTSTATUS getHandflow(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    return giveLocked(device, irp, &SerialExtension::HandFlow);
}

NTSTATUS setHandflow(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    SERIAL_HANDFLOW h;
    if (!takeIn(irp, &h, sizeof(h)))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    if ((h.ControlHandShake & 0x7FFFFF84u) || (h.FlowReplace & 0x7FFFFF20u) || (h.ControlHandShake & 3) == 3)
        return STATUS_INVALID_PARAMETER;
    const ULONG size = s->Parameters.ReceiveQueueSize;
    const BOOLEAN anyLimit = (s->Parameters.EnableXonXoffProcessingHeuristics & 0x1) != 0;
    if (h.XonLimit < 0 || (!anyLimit && static_cast<ULONG>(h.XonLimit) > size) || h.XoffLimit < 0 ||
        (!anyLimit && static_cast<ULONG>(h.XoffLimit) > size))
        return STATUS_INVALID_PARAMETER;
    const ULONG dtrField = h.ControlHandShake & 3;
    const ULONG rtsField = h.FlowReplace & 0xC0;
    const ULONG lines = (dtrField == 1 || dtrField == 2 ? 0x1u : 0) | (rtsField != 0 ? 0x2u : 0);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    NTSTATUS status = STATUS_SUCCESS;
    if (s->EscapeChar != 0 && (h.FlowReplace & SERIAL_ERROR_CHAR)) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        s->HandFlow = h;
        s->OutputLines = (s->OutputLines & ~0x3u) | lines;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    return status;
}

NTSTATUS getModemStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    if (buffersOf(irp).out < sizeof(ULONG))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    const ULONG status = VexaMODEM_UpdateModemStatus(device, irp, static_cast<UCHAR>(s->LineState & 0xF0));
    return giveBack(irp, &status, sizeof(status));
}

NTSTATUS getCommStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    if (buffersOf(irp).out < sizeof(SERIAL_STATUS))
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = ext(device);
    SERIAL_STATUS st = {};
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql); // the current write and its progress
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    st.Errors = s->ErrorWord;
    s->ErrorWord = 0;
    st.AmountInInQueue = VexaMODEM_RingCount(s);
    s->LastReportedInQueue = st.AmountInInQueue;
    st.AmountInOutQueue = s->WriteLength;
    if (s->CurrentWriteIrp && IoGetCurrentIrpStackLocation(s->CurrentWriteIrp)->MajorFunction == IRP_MJ_WRITE) {
        const ULONG length = IoGetCurrentIrpStackLocation(s->CurrentWriteIrp)->Parameters.Write.Length;
        if (length != 0 && s->WriteNext) {
            const ULONG sent = static_cast<ULONG>(
                s->WriteNext - static_cast<PUCHAR>(s->CurrentWriteIrp->AssociatedIrp.SystemBuffer));
            st.AmountInOutQueue += length - (sent < length ? sent : length);
        }
    }
    st.WaitForImmediate = s->ImmediateCharPending != 0;
    const ULONG tx = s->TxHoldReasons;
    st.HoldReasons = (tx & 0x0F) | ((tx & 0x10) ? SERIAL_TX_WAITING_ON_BREAK : 0) |
                     ((s->RxHoldReasons & 0x8) ? SERIAL_RX_WAITING_FOR_DSR : 0) |
                     ((s->RxHoldReasons & 0x2) ? SERIAL_TX_WAITING_XOFF_SENT : 0);
    KeReleaseSpinLock(&s->Lock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    return giveBack(irp, &st, sizeof(st));
}

NTSTATUS xoffCounter(PDEVICE_OBJECT, PIRP irp, PUCHAR)
{
    SERIAL_XOFF_COUNTER c;
    if (buffersOf(irp).in < 12)
        return STATUS_BUFFER_TOO_SMALL;
    if (!takeIn(irp, &c, 12))
        return STATUS_BUFFER_TOO_SMALL;
    return c.Counter <= 0 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

NTSTATUS getProperties(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    UCHAR record[kPropertiesSize];
    VexaMODEM_DefaultProperties(ext(device), reinterpret_cast<PSERIAL_COMMPROP>(record));
    return giveBack(irp, record, kPropertiesSize);
}

NTSTATUS getDtrRts(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    const ULONG lines = ext(device)->OutputLines & 3;
    return giveBack(irp, &lines, sizeof(lines));
}

NTSTATUS lsrmstInsert(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    const Buffers b = buffersOf(irp);
    if (b.in < 1)
        return STATUS_BUFFER_TOO_SMALL;
    if (!b.data)
        return STATUS_INVALID_PARAMETER;
    ext(device)->EscapeChar = b.data[0];
    return STATUS_SUCCESS;
}

NTSTATUS configSize(PDEVICE_OBJECT, PIRP irp, PUCHAR)
{
    const ULONG zero = 0;
    return giveBack(irp, &zero, sizeof(zero));
}

NTSTATUS notSupported(PDEVICE_OBJECT, PIRP, PUCHAR)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS getStats(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    const SERIALPERF_STATS stats = ext(device)->Perf;
    return giveBack(irp, &stats, sizeof(stats));
}

NTSTATUS clearStats(PDEVICE_OBJECT device, PIRP, PUCHAR)
{
    RtlZeroMemory(&ext(device)->Perf, sizeof(SERIALPERF_STATS));
    return STATUS_SUCCESS;
}

} // namespace

VEXA_SERIAL_IOCTL_HANDLER* const VexaMODEM_DefaultIoctlTable[VEXA_SERIAL_IOCTL_COUNT] = {
    &setBaudRate,  &setQueueSize, &setLineControl, &breakOnOff,    &breakOnOff,     &immediateChar,
    &setTimeouts,  &getTimeouts,  &dtr,            &dtr,           &nothing,        &rts,
    &rts,          &xonXoff,      &xonXoff,        &getWaitMask,   &setWaitMask,    &waitOnMask,
    &purge,        &getBaudRate,  &getLineControl, &getChars,      &setChars,       &getHandflow,
    &setHandflow,  &getModemStatus, &getCommStatus, &xoffCounter,  &getProperties,  &getDtrRts,
    &lsrmstInsert, &configSize,   &notSupported,   &notSupported,  &getStats,       &clearStats,
};

VOID VexaMODEM_DefaultProperties(const SerialExtension* s, PSERIAL_COMMPROP p)
{
    RtlZeroMemory(p, kPropertiesSize);
    p->PacketLength = kPropertiesSize;
    p->PacketVersion = 2;
    p->ServiceMask = SERIAL_SP_SERIALCOMM;
    p->MaxBaud = SERIAL_BAUD_USER;
    p->ProvSubType = SERIAL_SP_RS232;
    p->ProvCapabilities = 0xFF;
    p->SettableParams = 0x7F;
    p->SettableBaud = 0x1007FFFF;
    p->SettableData = 0x000F;
    p->SettableStopParity = 0x1F07;
    p->CurrentRxQueue = s->Parameters.ReceiveQueueSize;
}

NTSTATUS VexaMODEM_SerialIoctl(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = ext(device);
    const ULONG function = (codeOf(irp) >> 2) & 0xFFF;
    irp->IoStatus.Information = 0;
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    UCHAR complete = 1;
    VEXA_SERIAL_IOCTL_HANDLER* const* table = s->IoctlTable ? s->IoctlTable : VexaMODEM_DefaultIoctlTable;
    const ULONG count = s->IoctlTable ? s->IoctlCount : VEXA_SERIAL_IOCTL_COUNT;
    if (function >= 1 && function <= count && table[function - 1])
        status = table[function - 1](device, irp, &complete);
    if (complete && status != STATUS_PENDING) {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    return status;
}
