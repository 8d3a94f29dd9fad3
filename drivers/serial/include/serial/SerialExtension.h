#pragma once
// The serial function framework: turns a USB function served by the USB driver library into a
// COM port. SerialExtension is the per-device state its set-up allocates (pool tag "VUgz") and
// links from the library extension's ClassExtension; the teardown frees it.
#include "hkernel/KernelApi.h"
#include "hkernel/SerialApi.h"
#include "usblib/DeviceExtension.h"
#include "usblib/SharedPointer.h"

#define VEXA_SERIAL_RING_SIGNATURE 0x32FE86F5u
#define VEXA_SERIAL_RING_END_SIGNATURE 0x5F68EF23u
#define VEXA_SERIAL_IOCTL_COUNT 36u
#define VEXA_SERIAL_URB_BUFFERS 4u
#define VEXA_SERIAL_URB_BUFFER_SIZE 152u
#define VEXA_SERIAL_PRIVATE_IRPS 3u

// Receive ring sizes.
#define VEXA_SERIAL_RING_DEFAULT 57344u
#define VEXA_SERIAL_RING_DEFAULT_OLD 16384u // below system version index 4
#define VEXA_SERIAL_RING_MINIMUM 512u

struct SerialProtocolDescriptor;
typedef NTSTATUS VEXA_SERIAL_IOCTL_HANDLER(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete);

struct SerialRing {
    ULONG Signature; // VEXA_SERIAL_RING_SIGNATURE
    PUCHAR Start;
    PUCHAR End;
    PUCHAR Get;
    PUCHAR Put;
    ULONG EndSignature; // VEXA_SERIAL_RING_END_SIGNATURE
};

// The serial registry values of the device's driver key, after their defaults and clamps.
struct SerialParameters {
    ULONG ReceiveQueueSize;
    ULONG InitialBaudRate;
    ULONG AllowSuspendWhileOpen;
    ULONG DisableCommPortRegistration;
    ULONG SuppressDataMasking;
    ULONG MinGetEncapsulatedSize;
    ULONG WantClearFeaturePriorToClassOpen;
    ULONG NeedInitialTxPipeReset;
    ULONG EnablePurgeHeuristics;
    ULONG EnableMdmStatusHeuristics;
    ULONG EnableSurpriseRemovalHeuristics;
    ULONG EnableSuspendHibernateHeuristics;
    ULONG OverrideTimeoutDelayMS; // 0: not set
    ULONG EnableCloseProcessingHeuristics;
    ULONG EnableXonXoffProcessingHeuristics;
    ULONG DelaySetLinkUntilOpen;
    ULONG EnableWriteHeuristics;
    ULONG EnableOpenCloseNotificationControl;
    ULONG EnableSelectiveSuspendHeuristics;
    ULONG EnableCR3027;
    ULONG EnableRxBulkStream;
    ULONG nRxBulkStreamObjects;
    UCHAR AltModemStatus; // 1 when the value is present and non-zero
};

// The line settings a port starts with and the application changes.
struct SerialLineSettings {
    ULONG BaudRate;
    UCHAR WordLength;
    UCHAR StopBits; // 0 one, 1 one and a half, 2 two
    UCHAR Parity;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    UCHAR DataMask;
};

#define VEXA_SERIAL_AT_BUFFER 1024u

// A driver-issued AT command and the filter that keeps its echo and reply out of the ring.
struct SerialAtCommand {
    ULONG Enabled;     // EnableAtCmdFilter
    ULONG TimeoutMs;   // AtCmdTimeOutInMs
    UCHAR Active;      // the command is with the USB stack and its wait has not ended
    UCHAR ReplyOk;
    UCHAR EchoSeen;
    CHAR Echo[VEXA_SERIAL_AT_BUFFER]; // the command without CR, NUL-terminated
    ULONG EchoLength;
    UCHAR Collected[VEXA_SERIAL_AT_BUFFER];
    ULONG CollectedLength;
    UCHAR Result[VEXA_SERIAL_AT_BUFFER]; // the complete reply
    ULONG ResultLength;
    KEVENT TransmitDone;
    KEVENT Reply;
    PIRP Irp; // the command's write while it is with the USB stack
    PURB Urb;
    PIO_WORKITEM WorkItem; // sends the write when the caller is at DISPATCH_LEVEL
};

#define VEXA_SERIAL_CR1146_NAME_LENGTH 44u

// The removal channel of EnableCR1146: a program asks for its name and parks one wait request
// that ends when the device goes away.
struct SerialRemovalChannel {
    ULONG Enabled; // EnableCR1146
    const CHAR* Name;
    ULONG NameLength;
    PIRP PendingIrp; // under the cancel spin lock
    UCHAR Pending;
};

struct SerialExtension {
    PDEVICE_OBJECT DeviceObject;
    UsbDeviceExtension* UsbExtension;
    const SerialProtocolDescriptor* Protocol; // bound at start
    PVOID ProtocolContext;                    // the bound protocol's own state, if it keeps any
    VEXA_SERIAL_IOCTL_HANDLER* const* IoctlTable;
    ULONG IoctlCount;
    ULONG_PTR SerialDeviceHandle; // from VexaCM_AddSerialDevice
    ULONG SystemVersionIndex;

    // Request queues and the current requests.
    LIST_ENTRY ReadQueue;
    LIST_ENTRY WriteQueue;
    LIST_ENTRY MaskQueue;
    LIST_ENTRY PurgeQueue;
    KSPIN_LOCK Lock;
    KSPIN_LOCK ReceiveHandOverLock;
    KEVENT ReaderEvent;
    KEVENT DeviceGoneEvent;

    PIRP CurrentReadIrp;
    PIRP CurrentWriteIrp;
    PIRP CurrentMaskIrp;
    PIRP CurrentPurgeIrp;
    ULONG WriteLength; // bytes queued for writing

    // Wait mask (the history, the result pointer and the current wait under the cancel lock).
    PIRP CurrentWaitIrp;
    PULONG WaitResult; // where the pending wait gets its events
    KDPC CompleteWaitDpc;
    UCHAR PreviousLineState;

    // Read engine (under Lock).
    KTIMER ReadTotalTimer;
    KTIMER ReadIntervalTimer;
    KDPC CompleteReadDpc;
    KDPC TotalReadTimeoutDpc;
    KDPC IntervalReadTimeoutDpc;
    ULONG NumberNeededForRead;
    ULONG ReadByReceiver; // bytes the receive side copied since the last interval tick
    LONG CountOnLastRead; // or one of the VEXA_SERIAL_READ_* states
    ULONGLONG LastReadTime;
    LONGLONG IntervalTime;
    const LONGLONG* IntervalStep;
    UCHAR ReadGiven;
    UCHAR DataArrived;
    UCHAR ReceiveInFlight;

    // Read interval constants (100 ns units).
    LONGLONG ShortInterval;
    LONGLONG LongInterval;
    LONGLONG CutOverAmount;

    // Receive ring.
    SerialRing* Ring;
    PUCHAR RingBuffer;
    ULONG RingSize; // bytes of RingBuffer
    ULONG BufferSizePt8; // the 80 % mark

    // Settings (under Lock).
    SerialLineSettings Line;
    SERIAL_CHARS Chars;
    SERIAL_HANDFLOW HandFlow;
    SERIAL_TIMEOUTS Timeouts;
    ULONG WaitMask;
    UCHAR EscapeChar;
    ULONG OutputLines; // bit 0 DTR, bit 1 RTS
    ULONG LineState;
    ULONG ErrorWord;
    ULONG EventHistory;
    LONG EventCharsPending; // event characters the receive side is delivering (interlocked)
    SERIALPERF_STATS Perf;
    KDPC ErrorAbortDpc; // cancels every read and write after a line error with SERIAL_ERROR_ABORT

    // USB resources.
    PUCHAR UrbBuffers[VEXA_SERIAL_URB_BUFFERS];
    PIRP PrivateIrps[VEXA_SERIAL_PRIVATE_IRPS];
    PIRP PollIrp; // system version index 4 and above
    KEVENT PollEvent;
    KTIMER PollTimer;
    KDPC PollDpc;
    ULONG PollResult; // the poll's 4-byte modem status
    UCHAR PollEnabled; // set by the opens of the protocols that poll
    UCHAR PollRunning;
    UCHAR PollInFlight;
    UCHAR PollKillRequested;

    SerialParameters Parameters;
    SerialAtCommand AtCommand;
    SerialRemovalChannel RemovalChannel;
    ULONG EnableCR1147; // break without USB traffic
    ULONG EnableSetClearFeatureIdle; // ABSTRACT_STATE idle around the port's use
    PURB ImmediateCharUrb;     // the immediate character's bulk-OUT transfer while it is in flight
    PUCHAR ImmediateCharBuffer;
    UCHAR MdlmDetail[2]; // the MDLM detail descriptor's capability bytes
    UCHAR LineStateSent; // SET_CONTROL_LINE_STATE went out once
    UCHAR CommInterface; // the communication interface the class requests address

    // What the serial idle test saw the last time.
    ULONG IdleReceivedCount;
    ULONG IdleTransmittedCount;

    // Bulk receive engine. The flags change under the cancel spin lock. A stop of the receive
    // side takes the pipes and the packet buffer away while writes, immediate characters and
    // reads may be using them.
    UCHAR DataInterface;
    VexaSharedPointer<USBD_PIPE_INFORMATION> InPipe;
    VexaSharedPointer<USBD_PIPE_INFORMATION> OutPipe;
    VexaSharedPointer<UCHAR> PacketBuffer; // MaximumPacketSize bytes of the IN pipe
    PIO_WORKITEM RxResetWorkItem;
    UCHAR RxStarted;
    UCHAR RxStopping;
    UCHAR RxReading;  // a read or a stream is active
    UCHAR RxInFlight; // the read request is with the lower driver
    UCHAR RxCancel;
    UCHAR RxResetRequest;
    UCHAR RxResetting;
    UCHAR RxParity; // of all packets requested
    UCHAR RxDataSeen;
    UCHAR InterruptStatusByte;
    ULONG RxPacketsRequested;
    USBD_STATUS LastBulkInStatus;
    struct BulkStream* RxStream;
    KSPIN_LOCK RxDeliveryLock;
    KEVENT RxReadDone; // clear from the claim of a read (or a stream's start) until it ends
    KEVENT RxStopGate; // one stop of the receive side at a time (synchronisation event)

    // Write engine (the current write's fields under the cancel spin lock).
    ULONG WriteLeft;   // bytes of the current write still to send
    PUCHAR WriteNext;  // its next byte
    UCHAR WriteTimedOut;
    UCHAR TransmitActive;
    UCHAR TxResetRequest;
    UCHAR TxResetByStart;
    UCHAR TxEscapeMode; // escape-encoded writes (set by the protocol, under Lock)
    UCHAR WriteEscaped; // the current URB was escape-encoded
    USBD_STATUS LastWriteUsbStatus;
    volatile LONG TxResetsInProgress;
    volatile LONG TxResetHandOffs;
    PIO_WORKITEM TxResetWorkItem;
    ULONG TxEmptyReports;
    PUCHAR EscapeBuffer; // VEXA_SERIAL_ESCAPE_BUFFER bytes, kept until the write engine stops
    ULONG EscapeTaken;   // data bytes in the current URB
    ULONG EscapeEncoded; // its encoded length
    KTIMER WriteTotalTimer;
    KDPC CompleteWriteDpc;
    KDPC WriteTimeoutDpc;

    ULONG LastReportedInQueue; // AmountInInQueue of the last GET_COMMSTATUS
    ULONG TxHoldReasons; // bit 0 CTS, 1 DSR, 2 DCD, 3 XOFF, 4 break
    ULONG RxHoldReasons; // bit 1 XOFF sent, bit 3 DSR
    ULONG ImmediateCharPending;
    ULONG OpenCount;
    UCHAR DeviceGone; // surprise-removed while a handle is open (under Lock)
    PIRP CurrentXoffIrp;
};

#define VEXA_SERIAL_ESCAPE_BUFFER 8192u
#define VEXA_SERIAL_ESCAPE_BYTE 0xFFu
#define VEXA_SERIAL_TX_RESET_IRP 1u
#define VEXA_SERIAL_TX_URB 2u
#define VEXA_SERIAL_TX_RESET_URB 3u

// The private request and request blocks of the receive engine.
#define VEXA_SERIAL_RX_IRP 0u
#define VEXA_SERIAL_RX_URB 0u
#define VEXA_SERIAL_RX_RESET_URB 1u

FORCEINLINE SerialExtension* VexaMODEM_Extension(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    return x ? static_cast<SerialExtension*>(x->ClassExtension) : NULL;
}

// The read state word's ends.
#define VEXA_SERIAL_READ_CANCELLED (-1)
#define VEXA_SERIAL_READ_TOTAL_TIMEOUT (-2)
#define VEXA_SERIAL_READ_COMPLETED (-3)

// The device-init and teardown hooks of a class driver built on the framework.
NTSTATUS VexaMODEM_InitSerialDevice(PDEVICE_OBJECT device);
VOID VexaMODEM_TeardownDevice(PDEVICE_OBJECT device);

// Set-up pieces, exposed for the protocols and the tests.
// Applies an InitialLineControl text (word length, parity, stop bits) to the settings.
VOID VexaMODEM_ParseLineControl(SerialLineSettings* line, PCWSTR text);
// EnableSuspendHibernateHeuristics after its bit 0 is forced by the system version index.
ULONG VexaMODEM_ForceSuspendBit(ULONG heuristics, ULONG systemVersionIndex);

// The selective-suspend idle test of a serial function: besides the library's own conditions an
// open port must have moved no byte since the previous test and be held by no telephony opener.
BOOLEAN VexaMODEM_SerialIdleTest(UsbDeviceExtension* extension);

// COM-port naming and registration.
NTSTATUS VexaMODEM_NameComPort(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_CreateSymbolicLink(PDEVICE_OBJECT device); // the descriptor's hook: no link
NTSTATUS VexaMODEM_RemoveSymbolicLinks(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_ClearComPortRegistration(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_DisableComPortInterface(UsbDeviceExtension* extension);
// True for a COM name the port may be published under: "COM" and 1 to 3 decimal digits.
BOOLEAN VexaMODEM_IsComName(PCWSTR name);
