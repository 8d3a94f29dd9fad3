#pragma once
// The per-device state of the CDC ACM serial driver that device creation, Plug and Play and
// port naming own, the request gate every dispatch routine passes first, and the routines that
// publish and withdraw the COM name.
#include "AcmDriver.h"

// The emulated UART's block; it carries the port's COM number and instance index.
struct AcmUartState {
    LONG ComNumber;
    UCHAR Instance;
};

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
    LONG OpenCount;
    FAST_MUTEX OpenMutex;
    FAST_MUTEX CloseMutex;
    LIST_ENTRY HeldRequests; // under the cancel spin lock
    LONG FlushQueuing;
    KEVENT StartDone;
    KEVENT PendingWorkDrained;
    KEVENT AsyncUsbDrained;

    ULONG PowerManaged;
    ULONG PowerPolicyOwner;
    DEVICE_POWER_STATE DevicePower;
    SYSTEM_POWER_STATE SystemPower;
    ULONG TxFifoAmount;
};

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

// Publishing the COM name at the first start, and its withdrawal.
NTSTATUS AcmPublishComName(AcmPortExtension* port);
void AcmUndoNaming(AcmPortExtension* port);

// Appends the decimal `value` to `text`.
NTSTATUS AcmAppendNumber(PUNICODE_STRING text, ULONG value);
// A counted string with its own nonpaged buffer of `bytes` bytes holding `a` then `b`.
NTSTATUS AcmMakeName(PUNICODE_STRING name, USHORT bytes, PCWSTR a, PCWSTR b);
void AcmFreeName(PUNICODE_STRING name);
