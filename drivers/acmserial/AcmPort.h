#pragma once
// The per-device state of the CDC ACM serial driver that device creation, Plug and Play and
// port naming own, the request gate every dispatch routine passes first, and the routines that
// publish and withdraw the COM name.
#include "AcmDriver.h"

#include "hkernel/SerialApi.h"
#include "hkernel/UsbApi.h"

// Pending interrupt sources of the emulated UART.
#define ACM_SOURCE_MODEM_STATUS 0x01
#define ACM_SOURCE_TRANSMIT_EMPTY 0x02
#define ACM_SOURCE_RECEIVE_DATA 0x04
#define ACM_SOURCE_LINE_STATUS 0x08

// Marks that threads, completion routines and DPCs share, read and written whole.
FORCEINLINE UCHAR AcmMark(const volatile UCHAR* mark) { return __atomic_load_n(mark, __ATOMIC_ACQUIRE); }
FORCEINLINE void AcmSetMark(volatile UCHAR* mark, UCHAR value) { __atomic_store_n(mark, value, __ATOMIC_RELEASE); }
// Takes a mark from 0 to 1; false when it was set already.
FORCEINLINE bool AcmClaimMark(volatile UCHAR* mark)
{
    UCHAR expected = 0;
    return __atomic_compare_exchange_n(mark, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Reasons the phone's transfers are barred from starting again.
#define ACM_BAR_REMOVAL 0x1 // surprise removal or removal: for good
#define ACM_BAR_STOPPED 0x2 // STOP, until the next START
#define ACM_BAR_POWER 0x4   // a device power state below D0, until D0 is asked for

// A ring of bytes: every byte of it usable; put and get copy what fits or what is there.
struct AcmByteRing {
    UCHAR* Base;
    ULONG Size, Read, Write, Count;
};
ULONG AcmRingPut(AcmByteRing* ring, const UCHAR* bytes, ULONG count);
ULONG AcmRingGet(AcmByteRing* ring, UCHAR* bytes, ULONG count);
void AcmRingClear(AcmByteRing* ring);

#define ACM_RECEIVE_RING_SIZE 16384
#define ACM_TRANSMIT_RING_SIZE 4096
#define ACM_BULK_IN_SIZE 4096
#define ACM_TRANSMIT_CHUNK 768

// The emulated UART's block: the port's COM number and instance index, its registers, and the
// USB side (pipes, configuration, line coding, the notification transfer).
struct AcmUartState {
    LONG ComNumber;
    UCHAR Instance;

    UCHAR Lsr, Lcr, Msr, Mcr, Iir, PendingSources;
    KEVENT UartEvent;
    KSPIN_LOCK DeviceLock;

    USBD_PIPE_INFORMATION InterruptPipe, BulkInPipe, BulkOutPipe; // PipeHandle NULL: none
    USHORT ControlInterface;
    UCHAR AlternateMark;
    PUSB_CONFIGURATION_DESCRIPTOR Configuration;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    UCHAR LineCoding[7];
    USHORT ControlLineState;
    UCHAR Notification[10];
    USHORT LastSerialState;
    volatile UCHAR NotificationActive;
    PIRP NotificationIrp;
    PURB NotificationUrb;
    volatile UCHAR UsbIoStopped;
    // Held while an open starts the threads and timers and while a stop ends them, while a
    // power-up restarts the transfers and while a power-down, a stop or a removal aborts them: a
    // removal's stop and an open's start never interleave, power-ups run one at a time, and an
    // abort always comes after what a power-up started.
    KMUTEX UsbIoMutex;
    // Why the phone's transfers must not start again (ACM_BAR_*, changed atomically): set before a
    // removal, a stop or a power-down aborts them, so that neither a power-up nor a notification
    // completion re-sending its request starts one that nothing would end.
    volatile LONG TransfersBarred;

    // Rings, the bulk-in reader and the bulk-out sender.
    AcmByteRing ReceiveRing;  // filled from bulk-in, read by the receive buffer register
    AcmByteRing TransmitRing; // filled by the transmit holding register, drained by the thread
    // Set when a transfer ends because the phone left the bus, cleared when one succeeds: the
    // transmit ring's bytes and the chunk on its way then never go out (LostAtGone counts them,
    // under the device lock, for the write in progress) and writes end as not connected.
    volatile UCHAR PhoneGone;
    ULONG ChunkInFlight; // bytes of the bulk-out transfer under way (device lock)
    ULONG LostAtGone;
    UCHAR* BulkInBuffer;
    PIRP BulkInIrp;
    PURB BulkInUrb;
    volatile UCHAR ReadPosted, ReadInFlight, ReceiveThrottled, RestartWanted, BulkOutInProgress;
    KTIMER RestartTimer;
    KDPC RestartDpc;

    // The interrupt and transmit threads.
    HANDLE InterruptThread, TransmitThread;
    KEVENT InterruptStarted, InterruptExit, InterruptExited;
    KEVENT TransmitStarted, TransmitWork, TransmitExit, TransmitExited;
    NTSTATUS TransmitStartStatus;
    KTIMER TransmitTimer;
    KDPC TransmitDpc;
    ULONG InterruptsServiced;
};

// A request queue with its current request. Queued requests carry the queue's cancel routine;
// the current one carries the holders that must let go before it completes.
struct AcmQueue {
    LIST_ENTRY List;
    PIRP Current;
};

// A time-out field of all ones.
#define ACM_FOREVER 0xFFFFFFFFu

// Holders of a current request.
#define ACM_HOLD_ISR 0x1
#define ACM_HOLD_CANCEL 0x2
#define ACM_HOLD_TOTAL 0x4
#define ACM_HOLD_INTERVAL 0x8

// The holders of a current request, kept in its first driver context slot.
struct AcmHolders {
    PIRP irp;
    operator LONG() const { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(irp->Tail.Overlay.DriverContext[0])); }
    AcmHolders& operator=(LONG value)
    {
        irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(static_cast<LONG_PTR>(value));
        return *this;
    }
    AcmHolders& operator|=(LONG value) { return *this = static_cast<LONG>(*this) | value; }
    AcmHolders& operator&=(LONG value) { return *this = static_cast<LONG>(*this) & value; }
};

// Transmit hold reasons.
#define ACM_TX_CTS 0x01
#define ACM_TX_DSR 0x02
#define ACM_TX_DCD 0x04
#define ACM_TX_XOFF 0x08
#define ACM_TX_BREAK 0x10
// Receive hold reasons.
#define ACM_RX_DTR 0x01
#define ACM_RX_XOFF 0x02
#define ACM_RX_RTS 0x04
#define ACM_RX_DSR 0x08

enum AcmPnpState : ULONG {
    AcmPnpAdded = 0,
    AcmPnpStarted = 1,
    AcmPnpStopPending = 2,
    AcmPnpStopped = 3,
    AcmPnpRemovePending = 4,
    AcmPnpRestarting = 6,
};

// Accept flags: what the request gate lets through.
#define ACM_ACCEPT_REMOVING 0x1
#define ACM_ACCEPT_STOPPING 0x2 // new requests are held
#define ACM_ACCEPT_STOPPED 0x4
#define ACM_ACCEPT_SURPRISE_REMOVED 0x8
// Device flags.
#define ACM_DEVICE_STARTED 0x1
#define ACM_DEVICE_STOPPED 0x2

struct AcmPortExtension {
    PDEVICE_OBJECT Self;
    PDEVICE_OBJECT Lower;
    PDEVICE_OBJECT Pdo;
    PDRIVER_OBJECT Driver;
    AcmUartState* Uart;

    UNICODE_STRING DeviceName;    // "\Device\<prefix>k"
    UNICODE_STRING LinkName;      // "\DosDevices\<prefix>k"
    UNICODE_STRING ComLinkName;   // "\DosDevices\COMn"
    UNICODE_STRING ComName;       // "COMn"
    UNICODE_STRING InterfaceName; // from the COM port interface registration
    UCHAR ComLinkCreated;
    UCHAR SerialCommWritten;

    ULONG PnpState;
    KSPIN_LOCK FlagLock;
    ULONG AcceptFlags;
    ULONG DeviceFlags;

    LONG PendingRequests; // 1 = the device's own hold
    KEVENT PendingDrained;
    LONG PendingWork;
    LONG OpenCount; // 0 or 1, changed and read under the open mutex
    FAST_MUTEX OpenMutex;
    FAST_MUTEX CloseMutex;
    LIST_ENTRY HeldRequests; // under the cancel spin lock
    LONG FlushQueuing;
    KEVENT StartDone;
    KEVENT PendingWorkDrained;
    KEVENT AsyncUsbDrained;

    ULONG PowerManaged;
    ULONG PowerPolicyOwner;
    DEVICE_POWER_STATE DevicePower; // read and written whole (AcmDevicePower)
    SYSTEM_POWER_STATE SystemPower;
    ULONG TxFifoAmount;
    UCHAR RemoteWakeup;
    LONG AsyncUrbs;
    ULONG ReceiveHoldReasons; // ACM_RX_*: 0x04 also keeps the bulk-in reader from reading

    // ---- Serial engine (under the UART's device lock unless said otherwise) ----
    SERIAL_HANDFLOW HandFlow;
    SERIAL_CHARS Chars;
    SERIAL_TIMEOUTS Timeouts;
    UCHAR EscapeChar;
    UCHAR ValidDataMask;
    UCHAR LineControl;
    UCHAR RxTrigger;
    UCHAR HoldingEmpty;
    UCHAR ReceivedValid;
    UCHAR WantedMcr; // the modem control the engine wants; sent once the lock is dropped
    ULONG BaudRate;
    ULONG SupportedBauds;
    ULONG TransmitHoldReasons;
    ULONG ErrorWord;
    SERIALPERF_STATS Stats;
    ULONG WaitMask, History;
    PULONG WaitResult;
    UCHAR EmptiedTransmit, TransmitImmediate, ImmediateChar, SendXon, SendXoff;
    ULONG TxFifoCurrent;
    LONG XoffCountLeft;
    // The current write as the interrupt service sees it.
    PIRP IsrWrite;
    PUCHAR WriteNext;
    ULONG WriteLeft;
    volatile LONG WriteCancelling;
    UCHAR PurgeCurrentWrite;
    // The current purge and the purged write's end: the second of the two to finish completes
    // the purge and starts the next.
    volatile LONG PurgeHandOff;
    // The receive buffer and a read being filled directly.
    PUCHAR RxBase;
    ULONG RxSize, RxHeld, RxFirst, RxNext, Rx80;
    PIRP IsrRead;
    PUCHAR DirectNext;
    ULONG DirectLeft;
    ULONG ReadByIsr;
    ULONG ReadTotalSeen;
    LONGLONG ReadLastCheck;
    LONGLONG ReadInterval, ReadCheckPeriod;
    ULONG TotalQueued;       // under the cancel lock
    volatile UCHAR PortOpen;
    volatile UCHAR PurgeInProgress;
    // Queues and current slots (under the cancel spin lock).
    AcmQueue ReadQueue, WriteQueue, MaskQueue, PurgeQueue;
    AcmQueue WaitSlot, ImmediateSlot, XoffSlot;
    KTIMER ReadTotalTimer, ReadIntervalTimer, WriteTotalTimer, ImmediateTimer, XoffTimer;
    KDPC ReadTotalDpc, ReadIntervalDpc, WriteTotalDpc, ImmediateTimeoutDpc, XoffTimeoutDpc;
    KDPC ReadDoneDpc, WriteDoneDpc, ErrorDpc, WaitDoneDpc, ImmediateDoneDpc, XoffDoneDpc;
    UCHAR EngineReady;

    // Transmit-toggle RTS: the timer that lowers RTS and the attempts to lower it still pending.
    KTIMER LowerRtsTimer;
    KDPC LowerRtsTimerDpc, StartLowerRtsDpc;
    volatile LONG LowerRtsAttempts;

    // ---- Power and wake ----
    UCHAR WaitWakeEnabled;
    DEVICE_POWER_STATE PowerMap[8];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    PIRP OwnWaitWake;          // exchanged atomically
    volatile LONG WaitWakeRequested;
    volatile LONG WaitWakeHandshake;
};

// The port extension of one of this driver's device objects.
inline AcmPortExtension* AcmPortOf(PDEVICE_OBJECT device)
{
    return static_cast<AcmPortExtension*>(device->DeviceExtension);
}

// The holders of `irp` while it is a current request.
inline AcmHolders AcmHoldersOf(PIRP irp) { return AcmHolders{irp}; }

// The current device power state, which power requests set while completions and the reader's
// DPCs read it.
inline DEVICE_POWER_STATE AcmDevicePower(const AcmPortExtension* port)
{
    return __atomic_load_n(&port->DevicePower, __ATOMIC_ACQUIRE);
}
inline void AcmSetDevicePower(AcmPortExtension* port, DEVICE_POWER_STATE state)
{
    __atomic_store_n(&port->DevicePower, state, __ATOMIC_RELEASE);
}

// Completes a request of the serial engine with its status and byte count; returns the status.
inline NTSTATUS AcmCompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// ---- Emulated UART and its threads ----
NTSTATUS AcmAllocateUart(AcmPortExtension* port); // rings and buffers, at creation
void AcmFreeUart(AcmPortExtension* port);
// The bulk-in read length for the receive ring's fill: 4096, or the room in whole packets.
ULONG AcmReadLength(const AcmUartState* uart);
NTSTATUS AcmStartReceive(AcmPortExtension* port);
// Restarts a reader that stopped for want of room or for RTS held off, once neither holds any
// more (device lock held).
void AcmResumeThrottledReceive(AcmPortExtension* port);
// Whether a USB request ended because the phone left the bus.
inline bool AcmPhoneLeft(NTSTATUS status, USBD_STATUS usbd)
{
    const ULONG u = static_cast<ULONG>(usbd);
    return status == STATUS_DEVICE_NOT_CONNECTED || u == static_cast<ULONG>(USBD_STATUS_DEVICE_GONE) ||
           ((u & 0xC0000000u) == 0xC0000000u && (u & 0x0FFFFFFFu) == 0x7000);
}
// Bytes into the transmit ring; returns how many were taken.
ULONG AcmTransmitBytes(AcmPortExtension* port, const UCHAR* bytes, ULONG count);
// STATUS_DEVICE_NOT_CONNECTED when the phone has left the bus.
NTSTATUS AcmSendBulkOut(AcmPortExtension* port, UCHAR* bytes, ULONG count);
// At open: both threads, then CTS, the transmit timer and the reader's first start in 100 ms.
// STATUS_DELETE_PENDING, with nothing started, once a removal has begun.
NTSTATUS AcmOpenUart(AcmPortExtension* port);
// The mutex that serialises starting and stopping the phone's transfers (UsbIoMutex).
void AcmLockUsbIo(AcmUartState* uart);
void AcmUnlockUsbIo(AcmUartState* uart);
// Bars the transfers for a reason, or lifts it; whether any reason bars them.
inline void AcmBarTransfers(AcmUartState* uart, LONG reason)
{
    __atomic_fetch_or(&uart->TransfersBarred, reason, __ATOMIC_ACQ_REL);
}
inline void AcmLiftBar(AcmUartState* uart, LONG reason)
{
    __atomic_fetch_and(&uart->TransfersBarred, ~reason, __ATOMIC_ACQ_REL);
}
inline bool AcmTransfersBarred(const AcmUartState* uart)
{
    return __atomic_load_n(&uart->TransfersBarred, __ATOMIC_ACQUIRE) != 0;
}
// At close, removal and surprise removal: stops USB I/O and both threads (once until the next
// open); close also empties the rings.
void AcmStopUsbIo(AcmPortExtension* port);
void AcmCloseUart(AcmPortExtension* port);

// ---- USB side ----
// Sends a URB down: below DISPATCH_LEVEL it waits at most 1 s (then cancels and answers
// STATUS_IO_TIMEOUT) and the caller frees the URB; at DISPATCH_LEVEL it returns STATUS_PENDING
// and the URB (pool) is freed when it completes.
NTSTATUS AcmSubmitUrb(AcmPortExtension* port, PURB urb);
NTSTATUS AcmReadConfiguration(AcmPortExtension* port);
NTSTATUS AcmSetLineCoding(AcmPortExtension* port);
NTSTATUS AcmGetLineCoding(AcmPortExtension* port);
NTSTATUS AcmSetControlLineState(AcmPortExtension* port);
// The line control register from the line coding, and a write of it (SET_LINE_CODING).
void AcmLineControlFromCoding(AcmUartState* uart);
NTSTATUS AcmWriteLineControl(AcmPortExtension* port, UCHAR value);
// The mask of a received character's data bits for the word length of line control bits 0-1.
inline UCHAR AcmWordMask(UCHAR lineControl) { return static_cast<UCHAR>(0xFF >> (3 - (lineControl & 3))); }
// Writes the configured line control to the emulated LCR. A line coding the phone refuses leaves
// the port with the framing the phone has: the configured line control takes the register's
// bits back and received characters keep the phone's word length, not the refused one.
NTSTATUS AcmApplyLineControl(AcmPortExtension* port);
// Sends the rate to the phone in the line coding. A rate the phone refuses or does not take
// leaves the line coding as it was and is read back (GET_LINE_CODING): the port then holds and
// reports the rate the phone has. A refusal is a success; a line coding the phone did not answer
// gives STATUS_IO_TIMEOUT, one lost because the phone left the bus STATUS_DEVICE_NOT_CONNECTED.
NTSTATUS AcmSetBaudRate(AcmPortExtension* port, ULONG rate);
// Starts the notification transfer unless it runs: whoever takes the active mark from 0 owns
// the transfer, and its completion gives it up by clearing the mark last.
NTSTATUS AcmStartNotifications(AcmPortExtension* port);
// Aborts the interrupt pipe while the notification transfer is active (below DISPATCH_LEVEL).
void AcmAbortNotifications(AcmPortExtension* port);
// Selects an alternate setting of an interface and takes the pipes it brings.
NTSTATUS AcmSelectAlternateSetting(AcmPortExtension* port, UCHAR interfaceNumber, UCHAR alternateSetting);
// Writes the modem control register: a DTR or RTS change goes out as SET_CONTROL_LINE_STATE.
// The engine's wanted lines become the value too.
void AcmWriteModemControl(AcmPortExtension* port, UCHAR value);
// The same, leaving the engine's wanted lines alone (AcmSyncLines applies them with it).
void AcmApplyModemControl(AcmPortExtension* port, UCHAR value);
NTSTATUS AcmAbortPipe(AcmPortExtension* port, const USBD_PIPE_INFORMATION& pipe);
// The registers a SERIAL_STATE bitmap sets, raising the sources that changed.
void AcmApplySerialState(AcmUartState* uart, USHORT state);
// Reads IIR: the highest pending source (line status, receive data, transmit empty, modem
// status) is taken; bit 0 set when none is pending.
UCHAR AcmReadIir(AcmUartState* uart);
void AcmFreeUsb(AcmPortExtension* port);
// Back in D0: a work item restarts the notifications and, on an open port, the reader, then
// sends the control line state cleared and again as the program has it. Power-ups run one at a
// time under the USB I/O mutex and do nothing while the transfers are barred.
NTSTATUS AcmQueuePowerUpWork(AcmPortExtension* port);

// ---- Serial engine ----
// Engine state at creation (timers, DPCs, queues) and the defaults every start sets.
void AcmInitEngine(AcmPortExtension* port);
void AcmEngineDefaults(AcmPortExtension* port);
// At stop and removal: every timer cancelled and queued DPC run.
void AcmReleaseEngine(AcmPortExtension* port);
NTSTATUS AcmDispatchCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchCleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchFlush(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchQueryInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchSetInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchInternalControl(PDEVICE_OBJECT device, PIRP irp);
// STATUS_CANCELLED (the request is completed) while an error aborts the port, else 0.
NTSTATUS AcmCompleteIfError(AcmPortExtension* port, PIRP irp);
// The interrupt service routine, run by the interrupt thread.
void AcmServiceInterrupt(AcmPortExtension* port);
void AcmResetPort(AcmPortExtension* port);
// Under the device lock.
UCHAR AcmProcessLineStatus(AcmPortExtension* port);
// `kick` false: a pending write does not raise the transmit source.
UCHAR AcmProcessLineStatusEx(AcmPortExtension* port, bool kick);
UCHAR AcmProcessModemStatus(AcmPortExtension* port, bool doingTransmit);
bool AcmReceiveChar(AcmPortExtension* port, UCHAR ch);
void AcmKickTransmitter(AcmPortExtension* port);
void AcmReleaseReceiveHolds(AcmPortExtension* port);
void AcmRequestXonXoff(AcmPortExtension* port, bool xon);
void AcmApplyHandFlow(AcmPortExtension* port, const SERIAL_HANDFLOW& flow, bool asNew);
void AcmSatisfyWait(AcmPortExtension* port, ULONG events);
// Bytes into the transmit ring with the device lock held.
ULONG AcmTransmitLocked(AcmPortExtension* port, const UCHAR* bytes, ULONG count);
// Sends the modem control the engine wants (device lock not held).
void AcmSyncLines(AcmPortExtension* port);
// The next queued request that is not being cancelled becomes current (cancel lock held).
PIRP AcmTakeNext(AcmQueue* queue);
// True when the current write was left to the interrupt service to end as purged.
bool AcmKillAll(AcmPortExtension* port, AcmQueue* queue, bool purgeCurrent);
// Every queued and current serial request ends through its cancel routine, and every request
// the gate holds ends as cancelled: at cleanup, and at surprise removal and removal, where a
// program's read, write or wait would otherwise wait for a phone that is gone until the handle
// closes, and a held power request would hold up the system's power change.
void AcmFailAllRequests(AcmPortExtension* port);
// The purge queue's start routine, and the write-complete DPC's call once a purged write ended.
void AcmStartPurges(AcmPortExtension* port);
void AcmPurgedWriteEnded(AcmPortExtension* port);
void AcmStartNextWrite(AcmPortExtension* port);
// Start routines of the read and write queues for the request just made current.
void AcmStartFirstRead(AcmPortExtension* port);
void AcmStartFirstWrite(AcmPortExtension* port);
void AcmCheckTransmitEmpty(AcmPortExtension* port);
void AcmBreakOn(AcmPortExtension* port);
void AcmBreakOff(AcmPortExtension* port);
// Transmit-toggle RTS (each does nothing in the other RTS modes). Raise RTS before bytes go out
// (device lock not held); queue the timer start after them (any level, locks held or not); the
// timer's DPC start; the check that lowers RTS once nothing is left to send, or arms the timer
// again (no lock held); the same as one more lowering attempt. Init at creation, stop at close
// and removal.
void AcmInitTransmitToggle(AcmPortExtension* port);
void AcmStopTransmitToggle(AcmPortExtension* port);
void AcmRaiseToggleRts(AcmPortExtension* port);
void AcmQueueLowerRts(AcmPortExtension* port);
void AcmStartLowerRtsTimer(PKDPC dpc, PVOID context, PVOID, PVOID);
void AcmPerhapsLowerRts(AcmPortExtension* port);
void AcmTryLowerRts(AcmPortExtension* port);
// Queue machinery (cancel lock taken inside).
typedef void (*AcmStartRoutine)(AcmPortExtension* port);
NTSTATUS AcmStartOrQueue(AcmPortExtension* port, PIRP irp, AcmQueue* queue, AcmStartRoutine start);
// Drops holders of the slot's current request under the cancel lock (which the caller holds);
// returns the request when no holder is left (the slot is then empty).
PIRP AcmDropHolders(AcmPortExtension* port, AcmQueue* slot, LONG holders, PKTIMER total, PKTIMER interval);
void AcmCancelWaitWake(AcmPortExtension* port);
NTSTATUS AcmQueryCapabilitiesDone(AcmPortExtension* port, PIRP irp);

NTSTATUS AcmAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
void AcmFreeDevice(AcmPortExtension* port);
NTSTATUS AcmDispatchPnp(PDEVICE_OBJECT device, PIRP irp);
// Requests this build does not serve itself yet go down the stack through the gate.
NTSTATUS AcmDispatchPassDown(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS AcmDispatchPower(PDEVICE_OBJECT device, PIRP irp);

// 0: go on; STATUS_PENDING: held (return STATUS_PENDING; no count is kept for it);
// STATUS_DELETE_PENDING or STATUS_CANCELLED: refused (complete the request with it). Otherwise
// one pending count is taken, which the caller gives back with AcmReleaseRequest.
NTSTATUS AcmAcceptRequest(PIRP irp, AcmPortExtension* port);
void AcmReleaseRequest(AcmPortExtension* port);
// Whether a surprise removal or a removal has begun (its flag is set before it stops anything).
bool AcmRemovalBegun(AcmPortExtension* port);
// Whether the port can be opened: started, and neither stopped nor between QUERY_STOP and the
// end of the stop (flags read under their lock).
bool AcmPortStarted(AcmPortExtension* port);
// The oldest held request, taken out of the held queue with its cancel routine cleared; NULL
// when none is left.
PIRP AcmTakeHeldRequest(AcmPortExtension* port);
// Every held request ends as cancelled; a held power request starts the next power request.
void AcmFailHeldRequests(AcmPortExtension* port);

// Publishing the COM name at the first start, and its withdrawal.
NTSTATUS AcmPublishComName(AcmPortExtension* port);
void AcmUndoNaming(AcmPortExtension* port);

// Appends the decimal `value` to `text`.
NTSTATUS AcmAppendNumber(PUNICODE_STRING text, ULONG value);
// A counted string with its own nonpaged buffer of `bytes` bytes holding `a` then `b`.
NTSTATUS AcmMakeName(PUNICODE_STRING name, USHORT bytes, PCWSTR a, PCWSTR b);
void AcmFreeName(PUNICODE_STRING name);
