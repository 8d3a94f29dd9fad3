// Serial settings as SERIAL_COMMPROP bits, the status mappings of the control requests, and the
// purge worker.
#include "serial/RequestQueues.h"

namespace {

// Translates line settings into SERIAL_COMMPROP bits, maps failed control requests to the status
// reported for them, and carries out a purge. One table serves both rate functions: the check of a
// rate against a settable mask reuses the lookup from rate to bit. The two status mappings read
// the IRP first and turn to the URB only after a failure. The purge takes its mask from the IRP in
// CurrentPurgeIrp and leaves the result there.
struct BaudBit {
    ULONG rate;
    ULONG bit;
};

const BaudBit kBaudBits[] = {
    {75, 0x1},        {110, 0x2},        {134, SERIAL_BAUD_134_5}, {150, 0x8},      {300, 0x10},
    {600, 0x20},      {1200, 0x40},      {1800, 0x80},             {2400, 0x100},   {4800, 0x200},
    {7200, 0x400},    {9600, 0x800},     {14400, 0x1000},          {19200, 0x2000}, {38400, 0x4000},
    {56000, 0x8000},  {128000, 0x10000}, {115200, 0x20000},        {57600, 0x40000},
};

BOOLEAN isStall(USBD_STATUS status)
{
    // The top four bits are masked off, so 0x80000004 counts as a stall just as 0xC0000004 does.
    return status == USBD_STATUS_STALL_PID || (static_cast<ULONG>(status) & 0x0FFFFFFFu) == 4;
}

BOOLEAN isError(USBD_STATUS status)
{
    return (static_cast<ULONG>(status) & 0xC0000000u) == 0xC0000000u;
}

} // namespace

USHORT VexaMODEM_DataBitsToMask(UCHAR wordLength)
{
    switch (wordLength) {
    case 5: return 0x0001;
    case 6: return 0x0002;
    case 7: return 0x0004;
    case 8: return 0x0008;
    case 16: return 0x0010;
    default: return 0;
    }
}

USHORT VexaMODEM_ParityToMask(UCHAR parity)
{
    // Parity 2 gives 0x0100 << 2 = 0x0400; values above 4 have no bit and give 0.
    return parity <= 4 ? static_cast<USHORT>(0x0100u << parity) : 0;
}

ULONG VexaMODEM_BaudRateToMask(ULONG rate)
{
    for (const BaudBit& b : kBaudBits)
        if (b.rate == rate)
            return b.bit;
    return SERIAL_BAUD_USER;
}

NTSTATUS VexaMODEM_BaudMaskToRate(ULONG rate, ULONG settable)
{
    if (rate == 0)
        return STATUS_INVALID_PARAMETER;
    if (settable != 0 && (settable & (settable - 1)) == 0 && settable != SERIAL_BAUD_USER) {
        // A single bit: its rate is the highest the function takes.
        for (const BaudBit& b : kBaudBits)
            if (b.bit == settable && rate > b.rate)
                return STATUS_INVALID_PARAMETER;
    }
    // A rate outside the table maps to SERIAL_BAUD_USER, so it passes only where settable has that
    // bit.
    return (VexaMODEM_BaudRateToMask(rate) & settable) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS VexaMODEM_RequestStatusStrict(SerialExtension*, PIRP irp, PURB urb)
{
    if (NT_SUCCESS(irp->IoStatus.Status))
        return irp->IoStatus.Status;
    if (!urb)
        return STATUS_DELETE_PENDING;
    if (isStall(urb->UrbHeader.Status))
        return STATUS_INVALID_PARAMETER;
    // The stall test has to come before this rewrite, or other failures would be taken for a stall
    // too.
    urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
    return STATUS_DELETE_PENDING;
}

NTSTATUS VexaMODEM_RequestStatusLenient(SerialExtension*, PIRP irp, PURB urb)
{
    if (NT_SUCCESS(irp->IoStatus.Status))
        return irp->IoStatus.Status;
    if (urb && isError(urb->UrbHeader.Status))
        urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
    return STATUS_SUCCESS;
}

ULONG VexaMODEM_PurgeDevice(SerialExtension* s)
{
    PIRP purge = s->CurrentPurgeIrp;
    const ULONG mask = *static_cast<PULONG>(purge->AssociatedIrp.SystemBuffer);
    PDEVICE_OBJECT device = s->DeviceObject;
    if (mask & SERIAL_PURGE_TXABORT) {
        VexaMODEM_KillAllInQueue(device, &s->WriteQueue, &s->CurrentWriteIrp);
        VexaMODEM_KillAllInQueue(device, &s->WriteQueue, &s->CurrentXoffIrp);
    }
    if (mask & SERIAL_PURGE_RXABORT)
        VexaMODEM_KillAllInQueue(device, &s->ReadQueue, &s->CurrentReadIrp);
    if (mask & SERIAL_PURGE_RXCLEAR) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        const ULONG heuristics = s->Parameters.EnablePurgeHeuristics;
        // Get equal to Put means an empty ring. Heuristics 0 drops the bytes regardless; with bit
        // 0x1 set, LastReportedInQueue must also be nonzero; a value of 0x2 keeps them.
        if (heuristics == 0 || ((heuristics & 0x1) && s->LastReportedInQueue != 0))
            s->Ring->Get = s->Ring->Put;
        KeReleaseSpinLock(&s->Lock, irql);
        VexaMODEM_KickIfIdle(s);
    }
    purge->IoStatus.Status = STATUS_SUCCESS;
    purge->IoStatus.Information = 0;
    return mask;
}
