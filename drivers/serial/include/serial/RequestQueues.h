#pragma once
// The queue discipline of the serial requests and the read engine. Every current request
// carries a word of reference bits; it is completed only once the word is 0. The system cancel
// spin lock guards the queues, the current slots and the cancel routines; the extension lock
// the reference words and the read fields; the order is cancel lock, then extension lock.
#include "serial/SerialExtension.h"

// Reference bits of a current request.
#define VEXA_SERIAL_REF_RECEIVER 0x01u // the transfer side holds it
#define VEXA_SERIAL_REF_CANCEL 0x02u   // a cancel routine is set
#define VEXA_SERIAL_REF_TOTAL 0x04u    // the total timer runs
#define VEXA_SERIAL_REF_INTERVAL 0x08u // the interval timer runs
#define VEXA_SERIAL_REF_POLL 0x20u     // the framework's own modem-status request

// The reference word lives in the first driver-context slot of the request, which is the
// framework's while it owns the request.
FORCEINLINE ULONG_PTR VexaMODEM_References(PIRP irp)
{
    return reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]);
}
FORCEINLINE VOID VexaMODEM_SetReferences(PIRP irp, ULONG_PTR references)
{
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(references);
}
FORCEINLINE VOID VexaMODEM_DropReferences(PIRP irp, ULONG_PTR bits)
{
    VexaMODEM_SetReferences(irp, VexaMODEM_References(irp) & ~bits);
}

typedef NTSTATUS VEXA_SERIAL_START_ROUTINE(SerialExtension* extension);
typedef VOID VEXA_SERIAL_NEXT_ROUTINE(SerialExtension* extension, PIRP* current, PLIST_ENTRY queue,
                                      PIRP* next, BOOLEAN completeCurrent);
typedef VOID VEXA_SERIAL_SYNC_ROUTINE(SerialExtension* extension);

NTSTATUS VexaMODEM_StartOrQueue(SerialExtension* s, PIRP irp, PLIST_ENTRY queue, PIRP* current,
                                VEXA_SERIAL_START_ROUTINE* start);
VOID VexaMODEM_GetNextRequest(SerialExtension* s, PIRP* current, PLIST_ENTRY queue, PIRP* next,
                              BOOLEAN completeCurrent);
// Entered with the cancel spin lock held (its IRQL given); returns with it released.
VOID VexaMODEM_TryToCompleteCurrent(SerialExtension* s, VEXA_SERIAL_SYNC_ROUTINE* sync, KIRQL cancelIrql,
                                    NTSTATUS status, PIRP* current, PLIST_ENTRY queue,
                                    PKTIMER intervalTimer, PKTIMER totalTimer,
                                    VEXA_SERIAL_START_ROUTINE* start, VEXA_SERIAL_NEXT_ROUTINE* next,
                                    ULONG referenceBit);
VOID VexaMODEM_CancelQueued(PDEVICE_OBJECT device, PIRP irp);
VOID VexaMODEM_KillAllInQueue(PDEVICE_OBJECT device, PLIST_ENTRY queue, PIRP* current);
VOID VexaMODEM_KillAllQueues(SerialExtension* s);
typedef NTSTATUS VEXA_SERIAL_HANDLER(PDEVICE_OBJECT device, PIRP irp);
// With SERIAL_ERROR_ABORT and a pending line error every request but GET_COMMSTATUS fails
// STATUS_CANCELLED; otherwise the handler, if any, takes it.
NTSTATUS VexaMODEM_CompleteIfError(VEXA_SERIAL_HANDLER* handler, PDEVICE_OBJECT device, PIRP irp);

// The IRP_MJ_READ handler and its pieces.
NTSTATUS NTAPI VexaMODEM_Read(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_StartRead(SerialExtension* s);
ULONG VexaMODEM_CopyFromRing(SerialExtension* s);
// The bytes the receive ring holds.
ULONG VexaMODEM_RingCount(const SerialExtension* s);
// The start routine of the wait-mask queue (SET_WAIT_MASK and WAIT_ON_MASK).
NTSTATUS VexaMODEM_StartMask(SerialExtension* s);
// Adds the events that are in the wait mask to the history and hands them to a pending wait;
// returns the events kept. Callable at DISPATCH_LEVEL.
ULONG VexaMODEM_SignalEvents(SerialExtension* s, ULONG events);
// Takes a new modem-status byte (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80), sets the delta bits of
// what changed and signals the matching events; returns the stored line-state byte.
UCHAR VexaMODEM_UpdateModemStatus(PDEVICE_OBJECT device, PIRP irp, UCHAR status);

// Writes received bytes into the receive ring as a 16550 port would (data mask, NUL stripping,
// event character, escape insertion), raises the receive events, feeds a waiting read and
// accounts an overrun; returns the free bytes left in the ring. Callable at DISPATCH_LEVEL.
ULONG VexaMODEM_ReceiveData(SerialExtension* s, PUCHAR data, ULONG length);
// The AT reply filter for one received transfer while a driver-issued command is active;
// *consumed 1 means the bytes are the command's echo or reply and must not be delivered.
NTSTATUS VexaMODEM_ReceiveFilter(SerialExtension* s, PUCHAR data, ULONG length, PUCHAR consumed);
// The bulk receive engine: the receive slots of the protocols.
NTSTATUS VexaMODEM_PrepareDataInterface(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_StartReceive(PDEVICE_OBJECT device);
// STATUS_SUCCESS while a read may be issued with `ringCount` bytes in the ring.
NTSTATUS VexaMODEM_ReceiveSpaceAvailable(PDEVICE_OBJECT device, ULONG ringCount);
// Reads on an idle receiver that its kicker has claimed (VexaMODEM_KickIfIdle).
NTSTATUS VexaMODEM_KickReceive(PDEVICE_OBJECT device);
// Stops receiving and waits for the read in flight or one that a start or kick claimed and is
// about to send; PASSIVE_LEVEL.
NTSTATUS VexaMODEM_KillRxIrp(PDEVICE_OBJECT device);
// One stop of the receive side at a time, with what it frees (PASSIVE_LEVEL): a close and a
// surprise removal can stop it together, and the second waits until the first has let go.
VOID VexaMODEM_EnterRxStop(SerialExtension* s);
VOID VexaMODEM_LeaveRxStop(SerialExtension* s);
// Restarts an idle receiver when the ring has room again (after a read took bytes).
VOID VexaMODEM_KickIfIdle(SerialExtension* s);
// The write engine: IRP_MJ_WRITE and IRP_MJ_FLUSH_BUFFERS through the write queue.
NTSTATUS NTAPI VexaMODEM_Write(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_Flush(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_StartWrite(SerialExtension* s);
VOID VexaMODEM_GetNextWrite(SerialExtension* s, PIRP* current, PLIST_ENTRY queue, PIRP* next,
                            BOOLEAN completeCurrent);
NTSTATUS VexaMODEM_FlushStart(SerialExtension* s);
// Resets the bulk-OUT pipe; one reset at a time (a second, or one after a stop took the pipe,
// gets STATUS_UNSUCCESSFUL). `byStart` marks a reset that no write waits for.
NTSTATUS VexaMODEM_ResetTxPipe(SerialExtension* s, BOOLEAN byStart);
VOID VexaMODEM_InitializeWriteEngine(SerialExtension* s);
VOID VexaMODEM_StopWriteEngine(SerialExtension* s);
// Conversions between serial settings and SERIAL_COMMPROP bits.
USHORT VexaMODEM_DataBitsToMask(UCHAR wordLength);
USHORT VexaMODEM_ParityToMask(UCHAR parity);
ULONG VexaMODEM_BaudRateToMask(ULONG rate);
// STATUS_SUCCESS when the settable-baud mask allows the rate.
NTSTATUS VexaMODEM_BaudMaskToRate(ULONG rate, ULONG settable);

// The completion routines callers of the asynchronous request routines choose from: how a
// failed control request is reported to the application.
typedef NTSTATUS VEXA_SERIAL_REQUEST_COMPLETION(SerialExtension* s, PIRP irp, PURB urb);
NTSTATUS VexaMODEM_RequestStatusStrict(SerialExtension* s, PIRP irp, PURB urb);
NTSTATUS VexaMODEM_RequestStatusLenient(SerialExtension* s, PIRP irp, PURB urb);

// The purge worker for the current purge request; returns its mask.
ULONG VexaMODEM_PurgeDevice(SerialExtension* s);

// The framework's own serial IOCTL handlers, indexed by function number minus one, which the
// protocol tables reuse for what they do not override.
extern VEXA_SERIAL_IOCTL_HANDLER* const VexaMODEM_DefaultIoctlTable[VEXA_SERIAL_IOCTL_COUNT];
// Runs the table's handler for a serial device-control request and completes the request unless
// the handler kept it; STATUS_INVALID_PARAMETER for a code outside the table.
NTSTATUS VexaMODEM_SerialIoctl(PDEVICE_OBJECT device, PIRP irp);
// The 64-byte SERIAL_COMMPROP the default GET_PROPERTIES reports.
VOID VexaMODEM_DefaultProperties(const SerialExtension* s, PSERIAL_COMMPROP properties);

// The error-abort DPC routine: cancels every queued and current read and write.
VOID NTAPI VexaMODEM_ErrorAbortDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

VOID VexaMODEM_InitializeWaitMask(SerialExtension* s);
// Sets up the read engine's timers and DPCs (part of the set-up).
VOID VexaMODEM_InitializeReadEngine(SerialExtension* s);
// Stops the read timers and DPCs (part of the teardown).
VOID VexaMODEM_StopReadEngine(SerialExtension* s);
