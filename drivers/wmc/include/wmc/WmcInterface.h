#pragma once
// The WMC/CDC interface layer: a CDC or WMC function's communication (master) interface, with
// its functional descriptors and the subordinate data interfaces its union names, becomes a
// WmcInterfaceObject; the object selects the function's configuration, hands the data pipes to
// the serial protocols and builds the class and vendor requests of the function. Kernel-safe C++.
#include "hkernel/KernelApi.h"
#include "hkernel/UsbApi.h"
#include "usblib/ClassDriver.h"
#include "usblib/ConfigurationTree.h"

#define VEXA_CDC_MAX_SUBORDINATES 8u
#define VEXA_CDC_REQUEST_BLOCK 152u
#define VEXA_CDC_CS_INTERFACE 0x24
#define VEXA_CDC_CS_INTERFACE_VENDOR 0x44

// Functional descriptor subtypes.
enum : UCHAR {
    VEXA_CDC_HEADER = 0x00,
    VEXA_CDC_ACM = 0x02,
    VEXA_CDC_UNION = 0x06,
    VEXA_CDC_ETHERNET = 0x0F,
    VEXA_CDC_WHCM = 0x11,
    VEXA_CDC_MDLM = 0x12,
    VEXA_CDC_DEVICE_MANAGEMENT = 0x14,
    VEXA_CDC_OBEX = 0x15,
};

// The hooks a protocol installs for the notifications of its function: slots 1-8 get the
// owning device as context, slots 9-16 the object. Null slots are skipped.
typedef VOID VEXA_CDC_NOTIFY_VALUE(PVOID context, USHORT index, USHORT value);
typedef VOID VEXA_CDC_NOTIFY_INDEX(PVOID context, USHORT index);
typedef VOID VEXA_CDC_NOTIFY_DATA(PVOID context, USHORT index, USHORT length, PUCHAR data);
#define VEXA_CDC_NOTIFICATION_TABLE_TAG 0x498464C0u
struct NotificationHooks {
    VEXA_CDC_NOTIFY_VALUE* NetworkConnection;     // 0x00: wIndex, wValue
    VEXA_CDC_NOTIFY_INDEX* ResponseAvailable;     // 0x01: wIndex
    VEXA_CDC_NOTIFY_VALUE* AuxJackHookState;      // 0x08: wIndex, wValue
    VEXA_CDC_NOTIFY_INDEX* RingDetect;            // 0x09: wIndex
    VEXA_CDC_NOTIFY_VALUE* SerialState;           // 0x20: wIndex, the UART state bitmap
    VEXA_CDC_NOTIFY_DATA* CallStateChange;        // 0x28
    VEXA_CDC_NOTIFY_DATA* LineStateChange;        // 0x29
    VEXA_CDC_NOTIFY_DATA* ConnectionSpeedChange;  // 0x2A
};
struct NotificationHandlerTable {
    ULONGLONG Tag; // VEXA_CDC_NOTIFICATION_TABLE_TAG
    NotificationHooks Device;
    NotificationHooks Object;
};
static_assert(sizeof(PVOID) != 8 || sizeof(NotificationHandlerTable) == 17 * 8, "17 64-bit entries");

#define VEXA_CDC_WAITER_SLOTS 512u

// A request's wait for one notification (bmRequestType and code): its completion routine runs
// exactly once, with STATUS_SUCCESS and a copy of the notification when it comes, or with the
// failure that ended the wait (STATUS_CANCELLED when stopped, cancelled or timed out after 1 s).
struct NotificationWaiter;
typedef VOID VEXA_CDC_WAITER_COMPLETION(NotificationWaiter* waiter, NTSTATUS status);
typedef VOID VEXA_CDC_WAITER_RELEASE(NotificationWaiter* waiter);
struct NotificationWaiter {
    UCHAR RequestType;
    UCHAR Code;
    VEXA_CDC_WAITER_COMPLETION* Completion;
    PVOID volatile CancelRoutine; // whoever exchanges it to none completes the waiter
    PUCHAR Buffer;                // optional: the whole notification, cut to the size
    ULONG BufferSize;
    NTSTATUS Status;
    ULONG Received;
    UCHAR Cancelled;
    KTIMER Timer;
    KDPC Dpc;
    // The owning request: the timer holds a reference on it (Reference when armed, Release when
    // it ends), and its expiry stores STATUS_IO_TIMEOUT in RequestStatus.
    VEXA_CDC_WAITER_RELEASE* Reference;
    VEXA_CDC_WAITER_RELEASE* Release;
    PNTSTATUS RequestStatus;
    struct WmcInterfaceObject* Object;
};

#define VEXA_CDC_REASSEMBLY_BUFFER 128u
#define VEXA_CDC_MCPC_BUFFER 256u

struct WmcInterfaceObject {
    PDEVICE_OBJECT Device;
    ULONGLONG Context;
    PUCHAR KindDescriptor; // ACM, WHCM or Ethernet networking, inside the configuration descriptor
    InterfaceNode* Master;
    ULONG SubordinateCount;
    InterfaceNode* Subordinates[VEXA_CDC_MAX_SUBORDINATES];
    UCHAR EthernetModel;
    KSPIN_LOCK Lock;
    const NotificationHandlerTable* NotificationHandlers;

    // Notification resources.
    PIRP NotificationIrp;
    PURB InterruptUrb; // VEXA_CDC_REQUEST_BLOCK bytes each
    PURB ResetUrb;
    PUCHAR ReceiveBuffer;
    PUCHAR ReassemblyBuffer;
    KEVENT IdleEvent;
    PUSBD_PIPE_INFORMATION InterruptPipe;
    PIO_WORKITEM ResetWorkItem;
    UCHAR Stopping;
    UCHAR ResetFirst;
    volatile LONG Outstanding; // the read loop and the registered waiters
    USBD_STATUS LastInterruptStatus;
    UCHAR ReassemblyState; // 0 idle, 1 collecting, 2 complete
    ULONG Expected;
    ULONG Received;
    ULONG PacketCount;

    // MCPC.
    UCHAR McpcEnabled;
    UCHAR ModeActive;
    UCHAR ActiveMode;
    UCHAR ConfiguredMode;
    UCHAR LinkSet;
    USHORT LinkValue;
    USHORT ConfiguredLink;
    PUCHAR McpcBuffer;

    NotificationWaiter* Waiters[VEXA_CDC_WAITER_SLOTS]; // under Lock
    NotificationWaiter* CurrentWaiter;

    PUCHAR EthernetDescriptor;
    UCHAR MacAddress[6];
};

// Creates the object for the master interface's setting: STATUS_UNSUCCESSFUL for a subclass it
// does not know or a missing descriptor or interface, the pool status when memory runs out
// (nothing stays allocated then).
NTSTATUS VexaCDC_CreateInterfaceObject(PDEVICE_OBJECT device, SettingNode* master, WmcInterfaceObject** object);
NTSTATUS VexaCDC_AllocateNotificationResources(WmcInterfaceObject* object);
VOID VexaCDC_FreeNotificationResources(WmcInterfaceObject* object);
VOID VexaCDC_DestroyInterfaceObject(WmcInterfaceObject* object);

// The data pipes: count 2, the first subordinate's interface information and its IN and OUT
// pipes (none without an object or a subordinate). Always STATUS_SUCCESS.
struct WmcDataPipes {
    ULONG Count;
    PUSBD_INTERFACE_INFORMATION Interface;
    PUSBD_PIPE_INFORMATION InPipe;
    PUSBD_PIPE_INFORMATION OutPipe;
};
NTSTATUS VexaCDC_GetDataPipes(WmcInterfaceObject* object, WmcDataPipes* pipes);

// A control request block for the master interface (class or vendor by bmRequestType's type
// bits), host to device; with no buffer and a length, a zeroed buffer of its own. None with
// STATUS_CANCELLED while the library rejects URBs. The caller owns the block and that buffer.
PURB VexaCDC_BuildInterfaceRequest(WmcInterfaceObject* object, PNTSTATUS status, UCHAR requestType, UCHAR request,
                                   USHORT value, PVOID buffer, ULONG length);

// Selects the device's configuration with the master and its subordinates (nothing is sent when
// the device already has one: the master's interface information is looked up in it).
NTSTATUS VexaCDC_SelectFunctionConfiguration(PDEVICE_OBJECT device, WmcInterfaceObject* object);

// A copy of a configuration descriptor walked by bLength; on system version index 1 only the
// interface and endpoint descriptors are kept. STATUS_INVALID_PARAMETER for a malformed one (the
// caller frees a copy made).
NTSTATUS VexaCDC_CopyConfigurationDescriptor(PUSB_CONFIGURATION_DESCRIPTOR* copy,
                                             PUSB_CONFIGURATION_DESCRIPTOR configuration, ULONG systemVersionIndex);

// The 12 upper-case hexadecimal UTF-16 characters of a MAC string as 6 bytes.
NTSTATUS VexaCDC_ParseMacString(const WCHAR* text, UCHAR mac[6]);
// Reads the Ethernet-model object's MAC string descriptor (iMACAddress) into the object.
NTSTATUS VexaCDC_ReadMacAddress(WmcInterfaceObject* object);

// Keeps one interrupt read outstanding on the master's interrupt-IN pipe, reassembles the
// notifications and hands each to the installed hooks. STATUS_NO_SUCH_DEVICE when the master
// has no interrupt-IN pipe (the function has no notifications).
NTSTATUS VexaCDC_StartNotificationProcessing(WmcInterfaceObject* object);
// Ends the read loop and waits until nothing is outstanding (PASSIVE_LEVEL to sleep; at raised
// level it spins).
NTSTATUS VexaCDC_StopNotificationProcessingExGen(WmcInterfaceObject* object);
// Takes one received interrupt transfer into the reassembly (the read loop's step, exposed for
// tests of malformed input).
VOID VexaCDC_ReassembleNotification(WmcInterfaceObject* object, const UCHAR* data, ULONG length);

// Registers the waiter (STATUS_SUCCESS) or completes it at once with the failure it returns:
// STATUS_CANCELLED while stopping or rejecting URBs, STATUS_DEVICE_BUSY when that notification
// already has a waiter, STATUS_INVALID_PARAMETER without a completion, STATUS_UNSUCCESSFUL
// without an object.
NTSTATUS VexaCDC_RegisterNotificationWaiter(WmcInterfaceObject* object, NotificationWaiter* waiter);
// Marks the waiter cancelled and ends it when nobody else is ending it; TRUE when it did.
BOOLEAN VexaCDC_CancelNotificationWaiter(NotificationWaiter* waiter);

// The MCPC requests: vendor requests to the master acknowledged by vendor notification 0x31
// within one second (else STATUS_IO_TIMEOUT). PASSIVE_LEVEL.
NTSTATUS VexaCDC_MCPCSetLink_Sync(WmcInterfaceObject* object, USHORT link, ULONG length, PVOID data);
NTSTATUS VexaCDC_MCPCClearLink_Sync(WmcInterfaceObject* object, USHORT link);
NTSTATUS VexaCDC_MCPCActivateMode_Sync(WmcInterfaceObject* object, UCHAR mode);
// Sets the link of an MCPC object from MCPCOperationalLink and MCPCOperationalMode.
VOID VexaCDC_SetupMcpc(WmcInterfaceObject* object);

// The CDC interface operations (class 2, any subclass and protocol).
extern const InterfaceClassOps VexaCDC_InterfaceOps;
