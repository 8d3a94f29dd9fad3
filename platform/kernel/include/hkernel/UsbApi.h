/*
 * Passes on the WDK's own USB headers when HALVEX_REAL_DDK is defined, and otherwise declares the
 * same names itself, so driver source compiles the same way against either. A driver reads the
 * descriptors, selects a configuration to get pipe handles, then fills one member of the URB union
 * per request and sends it with IOCTL_INTERNAL_USB_SUBMIT_URB; the outcome comes back in the
 * header's Status. The size macros are for URBs whose trailing array holds more than the one
 * element declared. The assertions at the end sit outside the #if and so check both sets of
 * declarations.
 */
#pragma once
// The USB driver stack's interface: descriptors, USB request blocks (URBs) with the layouts of
// the 64-bit system, USBD statuses, the internal IOCTLs of the hub driver and the USBD library
// routines. Drivers include it after KernelApi.h.
#include "hkernel/KernelApi.h"

#if defined(HALVEX_REAL_DDK)

extern "C" {
#include <usb.h>
#include <usbioctl.h>
#include <usbdlib.h>
}

#else

// ---- Descriptors (wire format) ----

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05
#define USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE 0x0B

// The type is the low two bits of an endpoint's bmAttributes, so mask before comparing: an
// isochronous endpoint with 0x05 has a synchronisation bit set as well, and only 0x05 & 0x03 =
// 0x01 matches.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03
#define USB_ENDPOINT_DIRECTION_MASK 0x80
// Gives the raw bit, not 1: address 0x81 yields 0x80 and 0x02 yields 0. Test it for nonzero and do
// not compare it with TRUE. The OUT form negates and so does yield 0 or 1.
#define USB_ENDPOINT_DIRECTION_IN(address) ((address) & USB_ENDPOINT_DIRECTION_MASK)
#define USB_ENDPOINT_DIRECTION_OUT(address) (!((address) & USB_ENDPOINT_DIRECTION_MASK))

// Bits of a configuration descriptor's bmAttributes. They can be set together: 0xC0 has both power
// bits, so test the self-powered bit rather than compare the whole byte.
#define USB_CONFIG_REMOTE_WAKEUP 0x20
#define USB_CONFIG_SELF_POWERED 0x40
#define USB_CONFIG_BUS_POWERED 0x80

#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_SET_ADDRESS 0x05
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_REQUEST_SET_DESCRIPTOR 0x07
#define USB_REQUEST_GET_CONFIGURATION 0x08
#define USB_REQUEST_SET_CONFIGURATION 0x09
#define USB_REQUEST_GET_INTERFACE 0x0A
#define USB_REQUEST_SET_INTERFACE 0x0B
#define USB_REQUEST_SYNC_FRAME 0x0C

// Selectors share one number space but depend on the recipient: the stall selector goes to an
// endpoint, remote wakeup to the device.
#define USB_FEATURE_ENDPOINT_STALL 0x0000
#define USB_FEATURE_REMOTE_WAKEUP 0x0001

#pragma pack(push, 1)
// The two bytes that start each descriptor here, enough to walk a configuration: add bLength to
// reach the next one. A bLength of 0 would never advance, so a walker has to stop on it. The
// packing around these structs matters: with natural alignment the endpoint descriptor would take
// 8 bytes instead of 7 and the configuration descriptor 10 instead of 9.
typedef struct _USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
} USB_COMMON_DESCRIPTOR, *PUSB_COMMON_DESCRIPTOR;

typedef struct _USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Binary-coded decimal, as is bcdDevice: 0x0200 reads as 2.00.
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    // This and the next two are string descriptor indexes, not text; 0 means the device has no
    // such string.
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

typedef struct _USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Bytes of this descriptor plus all the interface, endpoint and class descriptors that follow
    // it. A driver commonly reads the 9-byte head first, allocates this many bytes and reads
    // again. The value comes from the device, so it must not be taken to exceed what was actually
    // received.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    // In units of 2 mA up to USB 2.0: 50 means 100 mA.
    UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;

// Ties consecutive interfaces into one function: bFirstInterface 2 with bInterfaceCount 2 covers
// interfaces 2 and 3.
typedef struct _USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bFirstInterface;
    UCHAR bInterfaceCount;
    UCHAR bFunctionClass;
    UCHAR bFunctionSubClass;
    UCHAR bFunctionProtocol;
    UCHAR iFunction;
} USB_INTERFACE_ASSOCIATION_DESCRIPTOR, *PUSB_INTERFACE_ASSOCIATION_DESCRIPTOR;

typedef struct _USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    // Each alternate setting has an interface descriptor of its own with the same
    // bInterfaceNumber, so counting descriptors can give more than bNumInterfaces.
    UCHAR bAlternateSetting;
    // Leaves out endpoint zero; 0 is valid and means the setting has no pipes.
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Bit 7 is the direction and the low four bits the endpoint number: 0x81 is endpoint 1 IN,
    // 0x01 endpoint 1 OUT.
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    // On a high-speed periodic endpoint bits 11 and 12 count extra transactions per microframe, so
    // the size needs masking: 0x1400 is 1024 bytes with 2 extra transactions, 3072 bytes in all.
    USHORT wMaxPacketSize;
    UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR;

typedef struct _USB_STRING_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // UTF-16 text running on past the declared element, with no terminating null. Its length is
    // (bLength - 2) / 2 units: a bLength of 10 holds 4.
    WCHAR bString[1];
} USB_STRING_DESCRIPTOR, *PUSB_STRING_DESCRIPTOR;
#pragma pack(pop)

// ---- USBD statuses ----

typedef LONG USBD_STATUS;

// The top two bits hold the class of a status: 0 success, 1 pending, 2 error, 3 halted. This test
// looks only at the sign, so it is true for USBD_STATUS_PENDING too.
#define USBD_SUCCESS(s) ((LONG)(s) >= 0)
// The unsigned cast keeps the shift from dragging the sign bit along: 0x40000000 gives 1, while
// 0xC0000004 gives 3 rather than a negative number.
#define USBD_PENDING(s) ((ULONG)(s) >> 30 == 1)
// True for classes 2 and 3 alike, so each halted status is also an error.
#define USBD_ERROR(s) ((LONG)(s) < 0)
// Says only that the top bits are 11. USBD_STATUS_CANCELED and USBD_STATUS_DEVICE_GONE pass as
// well as USBD_STATUS_STALL_PID, so compare exact codes before deciding that a stall needs
// clearing.
#define USBD_HALTED(s) ((ULONG)(s) >> 30 == 3)

// The cast makes the codes from 0x80000000 up negative, like the Status field they are compared
// with; without it the constants would be unsigned.
#define USBD_STATUS_SUCCESS ((USBD_STATUS)0x00000000)
#define USBD_STATUS_PENDING ((USBD_STATUS)0x40000000)
#define USBD_STATUS_ERROR ((USBD_STATUS)0x80000000)
#define USBD_STATUS_HALTED ((USBD_STATUS)0xC0000000)
#define USBD_STATUS_CRC ((USBD_STATUS)0xC0000001)
#define USBD_STATUS_BTSTUFF ((USBD_STATUS)0xC0000002)
#define USBD_STATUS_DATA_TOGGLE_MISMATCH ((USBD_STATUS)0xC0000003)
#define USBD_STATUS_STALL_PID ((USBD_STATUS)0xC0000004)
#define USBD_STATUS_DEV_NOT_RESPONDING ((USBD_STATUS)0xC0000005)
#define USBD_STATUS_PID_CHECK_FAILURE ((USBD_STATUS)0xC0000006)
#define USBD_STATUS_UNEXPECTED_PID ((USBD_STATUS)0xC0000007)
#define USBD_STATUS_DATA_OVERRUN ((USBD_STATUS)0xC0000008)
#define USBD_STATUS_DATA_UNDERRUN ((USBD_STATUS)0xC0000009)
#define USBD_STATUS_BUFFER_OVERRUN ((USBD_STATUS)0xC000000C)
#define USBD_STATUS_BUFFER_UNDERRUN ((USBD_STATUS)0xC000000D)
#define USBD_STATUS_NOT_ACCESSED ((USBD_STATUS)0xC000000F)
#define USBD_STATUS_FIFO ((USBD_STATUS)0xC0000010)
#define USBD_STATUS_XACT_ERROR ((USBD_STATUS)0xC0000011)
#define USBD_STATUS_BABBLE_DETECTED ((USBD_STATUS)0xC0000012)
#define USBD_STATUS_DATA_BUFFER_ERROR ((USBD_STATUS)0xC0000013)
#define USBD_STATUS_ENDPOINT_HALTED ((USBD_STATUS)0xC0000030)
#define USBD_STATUS_NO_MEMORY ((USBD_STATUS)0x80000100)
#define USBD_STATUS_INVALID_URB_FUNCTION ((USBD_STATUS)0x80000200)
#define USBD_STATUS_INVALID_PARAMETER ((USBD_STATUS)0x80000300)
#define USBD_STATUS_ERROR_BUSY ((USBD_STATUS)0x80000400)
#define USBD_STATUS_REQUEST_FAILED ((USBD_STATUS)0x80000500)
#define USBD_STATUS_INVALID_PIPE_HANDLE ((USBD_STATUS)0x80000600)
#define USBD_STATUS_NO_BANDWIDTH ((USBD_STATUS)0x80000700)
#define USBD_STATUS_INTERNAL_HC_ERROR ((USBD_STATUS)0x80000800)
#define USBD_STATUS_ERROR_SHORT_TRANSFER ((USBD_STATUS)0x80000900)
#define USBD_STATUS_BAD_START_FRAME ((USBD_STATUS)0xC0000A00)
#define USBD_STATUS_ISOCH_REQUEST_FAILED ((USBD_STATUS)0xC0000B00)
#define USBD_STATUS_NOT_SUPPORTED ((USBD_STATUS)0xC0000E00)
#define USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR ((USBD_STATUS)0xC0000F00)
#define USBD_STATUS_INSUFFICIENT_RESOURCES ((USBD_STATUS)0xC0001000)
#define USBD_STATUS_SET_CONFIG_FAILED ((USBD_STATUS)0xC0002000)
#define USBD_STATUS_BUFFER_TOO_SMALL ((USBD_STATUS)0xC0003000)
#define USBD_STATUS_INTERFACE_NOT_FOUND ((USBD_STATUS)0xC0004000)
#define USBD_STATUS_TIMEOUT ((USBD_STATUS)0xC0006000)
#define USBD_STATUS_DEVICE_GONE ((USBD_STATUS)0xC0007000)
#define USBD_STATUS_CANCELED ((USBD_STATUS)0xC0010000)

// ---- Pipes, interfaces and configurations ----

typedef PVOID USBD_PIPE_HANDLE;
// Handles are opaque to the driver. Selecting a configuration yields them, and selecting again, or
// changing an interface's setting, replaces the pipe handles concerned, so stored copies must be
// refreshed.
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

// Values 0 to 3 in the order of the USB_ENDPOINT_TYPE_ constants, so a masked bmAttributes equals
// the matching member: 0x02 is UsbdPipeTypeBulk.
typedef enum _USBD_PIPE_TYPE {
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt,
} USBD_PIPE_TYPE;

// OUT is the absence of the IN bit, so it cannot be tested with &. The other flags combine with
// the direction: an IN transfer that may end early uses 1 | 2 = 3.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2
// Lets the stack choose the first frame, in which case the caller's StartFrame is not used.
#define USBD_START_ISO_TRANSFER_ASAP 4
// Sends a control transfer to endpoint zero, for which the driver has no pipe handle.
#define USBD_DEFAULT_PIPE_TRANSFER 8
#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE PAGE_SIZE

// The caller sets MaximumTransferSize and PipeFlags before selecting; the stack fills in the
// endpoint's data and PipeHandle.
typedef struct _USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
} USBD_PIPE_INFORMATION, *PUSBD_PIPE_INFORMATION;

// Entries of varying size lie one after another in a select-configuration URB, so the next one is
// found by adding Length to the address of this one, not by array indexing. With two pipes Length
// is 24 + 2 * 24 = 72.
typedef struct _USBD_INTERFACE_INFORMATION {
    USHORT Length; // 24 bytes of header plus 24 per pipe
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    // First of NumberOfPipes elements; the memory for the others has to be allocated beyond
    // sizeof, see GET_USBD_INTERFACE_SIZE.
    USBD_PIPE_INFORMATION Pipes[1];
} USBD_INTERFACE_INFORMATION, *PUSBD_INTERFACE_INFORMATION;

typedef struct _USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
} USBD_VERSION_INFORMATION, *PUSBD_VERSION_INFORMATION;

// Offset counts from the start of the transfer buffer, and the caller sets it for each packet:
// 192-byte packets start at 0, 192 and 384. For IN transfers the stack writes the received Length;
// the data is not closed up, so short packets leave gaps between offsets.
typedef struct _USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;
    ULONG Length;
    USBD_STATUS Status;
} USBD_ISO_PACKET_DESCRIPTOR, *PUSBD_ISO_PACKET_DESCRIPTOR;

// ---- URB functions ----

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
// The function code tells the stack which member of the URB union to read, so code and member must
// agree; select-interface goes with UrbSelectInterface.
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL 0x0003
#define URB_FUNCTION_RELEASE_FRAME_LENGTH_CONTROL 0x0004
#define URB_FUNCTION_GET_FRAME_LENGTH 0x0005
#define URB_FUNCTION_SET_FRAME_LENGTH 0x0006
#define URB_FUNCTION_GET_CURRENT_FRAME_NUMBER 0x0007
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_ISOCH_TRANSFER 0x000A
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE 0x000C
#define URB_FUNCTION_SET_FEATURE_TO_DEVICE 0x000D
#define URB_FUNCTION_SET_FEATURE_TO_INTERFACE 0x000E
#define URB_FUNCTION_SET_FEATURE_TO_ENDPOINT 0x000F
#define URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE 0x0010
#define URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE 0x0011
#define URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT 0x0012
#define URB_FUNCTION_GET_STATUS_FROM_DEVICE 0x0013
#define URB_FUNCTION_GET_STATUS_FROM_INTERFACE 0x0014
#define URB_FUNCTION_GET_STATUS_FROM_ENDPOINT 0x0015
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_VENDOR_INTERFACE 0x0018
#define URB_FUNCTION_VENDOR_ENDPOINT 0x0019
#define URB_FUNCTION_CLASS_DEVICE 0x001A
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define URB_FUNCTION_CLASS_ENDPOINT 0x001C
// Does both halves of stall recovery: resets the host's side of the pipe and clears the halt on
// the device. 0x0030 and 0x0031 further down do one half each.
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001E
#define URB_FUNCTION_RESET_PIPE URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL
// The codes for "other" recipients do not continue the groups above: here class comes before
// vendor, and clear before set. A code can't be derived by adding a recipient offset to the device
// code.
#define URB_FUNCTION_CLASS_OTHER 0x001F
#define URB_FUNCTION_VENDOR_OTHER 0x0020
#define URB_FUNCTION_GET_STATUS_FROM_OTHER 0x0021
#define URB_FUNCTION_CLEAR_FEATURE_TO_OTHER 0x0022
#define URB_FUNCTION_SET_FEATURE_TO_OTHER 0x0023
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT 0x0024
#define URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT 0x0025
#define URB_FUNCTION_GET_CONFIGURATION 0x0026
#define URB_FUNCTION_GET_INTERFACE 0x0027
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE 0x0028
#define URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE 0x0029
#define URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR 0x002A
#define URB_FUNCTION_SYNC_RESET_PIPE 0x0030
#define URB_FUNCTION_SYNC_CLEAR_STALL 0x0031

// ---- URBs ----

struct _URB;

// The submitter sets Length and Function; the stack writes Status and owns UsbdDeviceHandle and
// UsbdFlags. Length is the size of the structure in use, including any trailing elements, not
// sizeof(URB).
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// Room for the host controller driver's own use while the URB is in flight, 64 bytes with 8-byte
// pointers. The submitter leaves it alone.
struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

// Interface entries follow each other from offset 40, each Length bytes after the one before. On
// success ConfigurationHandle is filled in; keep it, since a select-interface request needs it.
struct _URB_SELECT_CONFIGURATION {
    struct _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor; // none: deconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface; // the first of the interface list
};

// Carries a single interface entry, whose InterfaceNumber and AlternateSetting name the setting
// wanted.
struct _URB_SELECT_INTERFACE {
    struct _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

// Serves the requests that need nothing but a pipe, such as abort and reset.
struct _URB_PIPE_REQUEST {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
    struct _URB_HEADER Hdr;
    ULONG FrameNumber;
};

struct _URB_CONTROL_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    // Goes in as the buffer's size and comes back as the bytes transferred, so set it again before
    // reusing a URB: after a 10-byte answer to a 64-byte read it holds 10.
    ULONG TransferBufferLength;
    // The data is described either by this address or by TransferBufferMDL; the one not used is
    // null.
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    // The setup stage as sent, with 16-bit values low byte first. Reading the 18-byte device
    // descriptor is 80 06 00 01 00 00 12 00: request 0x06, descriptor type 0x01 in the high byte
    // of wValue, length 0x12.
    UCHAR SetupPacket[8];
};

// Same layout as the control transfer up to the setup packet. One function code covers both kinds,
// since the pipe handle already tells which it is.
struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
};

struct _URB_ISOCH_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    // Number of packets that failed. Packets fail one by one, so each IsoPacket Status has to be
    // looked at as well as the header's.
    ULONG ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

// The reserved fields stand where other transfers have PipeHandle and TransferFlags, which keeps
// the buffer fields at common offsets. The last 8 bytes lie like a setup packet: Index and
// DescriptorType are the low and high byte of wValue, so string 2 is 0x0302.
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    // Used for string descriptors, for example 0x0409 for US English; 0 for the others.
    USHORT LanguageId;
    USHORT Reserved2;
};

struct _URB_CONTROL_GET_STATUS_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR Reserved1[4];
    // The interface number or endpoint address asked about, 0 for the device. The answer is two
    // bytes long.
    USHORT Index;
    USHORT Reserved2;
};

// These requests have no data stage, hence the reserved fields where the buffer would be.
// FeatureSelector takes a USB_FEATURE_ value and Index names the interface or endpoint address.
struct _URB_CONTROL_FEATURE_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved2;
    ULONG Reserved3;
    PVOID Reserved4;
    PMDL Reserved5;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    USHORT Reserved0;
    USHORT FeatureSelector;
    USHORT Index;
    USHORT Reserved1;
};

// The function code supplies the request's type and recipient and TransferFlags its direction:
// URB_FUNCTION_CLASS_INTERFACE going out is sent as bmRequestType 0x21, URB_FUNCTION_VENDOR_DEVICE
// coming in as 0xC0.
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

// The answer is one byte, the alternate setting now in use.
struct _URB_CONTROL_GET_INTERFACE_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR Reserved1[4];
    USHORT Interface;
    USHORT Reserved2;
};

// Takes no parameters, so the setup area is wholly reserved. The one-byte answer is 0 while the
// device is unconfigured.
struct _URB_CONTROL_GET_CONFIGURATION_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR Reserved1[8];
};

// Each member begins with the same header, so UrbHeader can be read whatever the request.
// sizeof(URB) covers just one pipe or isochronous packet; larger requests need an allocation sized
// by the macros below.
typedef struct _URB {
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_SELECT_INTERFACE UrbSelectInterface;
        struct _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        struct _URB_PIPE_REQUEST UrbPipeRequest;
        struct _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
        struct _URB_CONTROL_TRANSFER UrbControlTransfer;
        struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        struct _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
        struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        struct _URB_CONTROL_GET_STATUS_REQUEST UrbControlGetStatusRequest;
        struct _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
        struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
        struct _URB_CONTROL_GET_INTERFACE_REQUEST UrbControlGetInterfaceRequest;
        struct _URB_CONTROL_GET_CONFIGURATION_REQUEST UrbControlGetConfigurationRequest;
    };
} URB, *PURB;

// Takes back the pipe already inside the structure. On the 64-bit system no endpoints give 48 + 0
// - 24 = 24, and two give 72.
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                                \
    (sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * (numEndpoints) -   \
     sizeof(USBD_PIPE_INFORMATION))
// Each structure already has one pipe, so only pipes beyond one per interface are added. Two
// interfaces with three pipes: 88 + 48 + 24 = 160, which is 40 bytes of URB, two 24-byte headers
// and three 24-byte pipes.
#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(totalInterfaces, totalPipes)                   \
    (sizeof(struct _URB_SELECT_CONFIGURATION) +                                              \
     ((totalInterfaces) - 1) * sizeof(USBD_INTERFACE_INFORMATION) +                          \
     ((totalPipes) - (totalInterfaces)) * sizeof(USBD_PIPE_INFORMATION))
// Three pipes need 80 + 2 * 24 = 128 bytes.
#define GET_SELECT_INTERFACE_REQUEST_SIZE(totalPipes)                                        \
    (sizeof(struct _URB_SELECT_INTERFACE) + ((totalPipes) - 1) * sizeof(USBD_PIPE_INFORMATION))
// Eight packets need 152 + 8 * 12 - 12 = 236 bytes.
#define GET_ISO_URB_SIZE(packets)                                                            \
    (sizeof(struct _URB_ISOCH_TRANSFER) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * (packets) -   \
     sizeof(USBD_ISO_PACKET_DESCRIPTOR))

// ---- Internal IOCTLs of the hub driver (IRP_MJ_INTERNAL_DEVICE_CONTROL) ----

#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN
#define USB_SUBMIT_URB 0
#define USB_RESET_PORT 1
#define USB_GET_ROOTHUB_PDO 3
#define USB_GET_PORT_STATUS 4
#define USB_ENABLE_PORT 5
#define USB_GET_HUB_COUNT 6
#define USB_CYCLE_PORT 7
#define USB_GET_HUB_NAME 8
#define USB_IDLE_NOTIFICATION 9
#define USB_GET_BUS_INFO 264
#define USB_GET_CONTROLLER_NAME 265
#define USB_GET_BUSGUID_INFO 266
#define USB_GET_PARENT_HUB_INFO 267

// METHOD_NEITHER means the I/O manager makes no copy: the URB's address travels in the stack
// location's Parameters.Others.Argument1, and the URB must stay allocated until the IRP completes.
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_RESET_PORT CTL_CODE(FILE_DEVICE_USB, USB_RESET_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_ROOTHUB_PDO CTL_CODE(FILE_DEVICE_USB, USB_GET_ROOTHUB_PDO, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS CTL_CODE(FILE_DEVICE_USB, USB_GET_PORT_STATUS, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_ENABLE_PORT CTL_CODE(FILE_DEVICE_USB, USB_ENABLE_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_HUB_COUNT CTL_CODE(FILE_DEVICE_USB, USB_GET_HUB_COUNT, METHOD_NEITHER, FILE_ANY_ACCESS)
// Makes the device look unplugged and plugged in again, so its driver stack is taken down and
// built anew; a port reset keeps the stack.
#define IOCTL_INTERNAL_USB_CYCLE_PORT CTL_CODE(FILE_DEVICE_USB, USB_CYCLE_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_HUB_NAME CTL_CODE(FILE_DEVICE_USB, USB_GET_HUB_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
// The hub driver holds this IRP while the device idles, and calls the given callback when the
// device may be suspended.
#define IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION CTL_CODE(FILE_DEVICE_USB, USB_IDLE_NOTIFICATION, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_BUS_INFO CTL_CODE(FILE_DEVICE_USB, USB_GET_BUS_INFO, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_CONTROLLER_NAME CTL_CODE(FILE_DEVICE_USB, USB_GET_CONTROLLER_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_BUSGUID_INFO CTL_CODE(FILE_DEVICE_USB, USB_GET_BUSGUID_INFO, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_PARENT_HUB_INFO CTL_CODE(FILE_DEVICE_USB, USB_GET_PARENT_HUB_INFO, METHOD_BUFFERED, FILE_ANY_ACCESS)

// GET_PORT_STATUS bits
#define USBD_PORT_ENABLED 0x00000001
// Independent of the enabled bit: 3 is a working port, while 2 is a device present on a disabled
// port.
#define USBD_PORT_CONNECTED 0x00000002

typedef void (*USB_IDLE_CALLBACK)(PVOID context);
// Must stay valid as long as the idle request is pending, since the hub driver calls back through
// it.
typedef struct _USB_IDLE_CALLBACK_INFO {
    USB_IDLE_CALLBACK IdleCallback;
    PVOID IdleContext;
} USB_IDLE_CALLBACK_INFO, *PUSB_IDLE_CALLBACK_INFO;

// ---- USBD library routines ----

typedef struct _USBD_INTERFACE_LIST_ENTRY {
    // A null descriptor ends the list, so an array for two interfaces has three entries. The
    // Interface pointers lead into the created URB and dangle once it is freed.
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface; // filled by USBD_CreateConfigurationRequestEx
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// The USB stack's version as the substitute is configured (hkernel::setUsbdVersion).
NTKERNELAPI void NTAPI USBD_GetUSBDIVersion(PUSBD_VERSION_INFORMATION versionInformation);
// The next interface descriptor at or after `startPosition` matching the given values (-1: any),
// or none; never reads past the configuration's total length.
NTKERNELAPI PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor, PVOID startPosition, LONG interfaceNumber,
    LONG alternateSetting, LONG interfaceClass, LONG interfaceSubClass, LONG interfaceProtocol);
// A SELECT_CONFIGURATION URB (pool) for the listed interfaces, each entry's Interface set to its
// place in the URB; free it with ExFreePool.
NTKERNELAPI PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                                         PUSBD_INTERFACE_LIST_ENTRY interfaceList);

#endif

// Layouts that requests and records leaving a driver rely on: the descriptors everywhere, the
// pointer-sized ones as the 64-bit system lays them out (the i386 kernel images check their own
// figures in cmake/kernel-images/Layouts.cpp).
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18 && sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9 &&
                  sizeof(USB_INTERFACE_DESCRIPTOR) == 9 && sizeof(USB_ENDPOINT_DESCRIPTOR) == 7,
              "descriptor sizes");
#if __SIZEOF_POINTER__ == 8
// 2 + 2 + 4 + 8 + 4 is 20 bytes; the pointer's alignment rounds it up to 24, and the fields after
// the header start there.
static_assert(sizeof(struct _URB_HEADER) == 24, "URB header");
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24 && offsetof(USBD_PIPE_INFORMATION, PipeHandle) == 8,
              "USBD_PIPE_INFORMATION");
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24, "USBD_INTERFACE_INFORMATION header");
// 128 bytes shared with the bulk layout plus the 8 setup bytes; a field of the wrong size in any
// of them breaks this sum.
static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_FEATURE_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_GET_STATUS_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_GET_CONFIGURATION_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_GET_INTERFACE_REQUEST) == 0x88 &&
                  sizeof(struct _URB_CONTROL_TRANSFER) == 0x88,
              "control URBs are 136 bytes");
static_assert(sizeof(struct _URB_PIPE_REQUEST) == 40, "pipe request URB");
static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == 88 &&
                  offsetof(struct _URB_SELECT_CONFIGURATION, Interface) == 40,
              "select-configuration URB");
// 56 is the 32 bytes before Interface plus its 24-byte header; the further 24 are the one pipe
// declared.
static_assert(offsetof(struct _URB_SELECT_INTERFACE, Interface) == 32 &&
                  sizeof(struct _URB_SELECT_INTERFACE) == 56 + 24,
              "select-interface URB");
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == 128 &&
                  offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, UrbLink) == 56,
              "bulk or interrupt URB");
// The packets follow ErrorCount directly at 140, and one 12-byte element brings the size to 152, a
// multiple of 8, so no padding is added.
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket) == 140 &&
                  sizeof(struct _URB_ISOCH_TRANSFER) == 0x98,
              "isochronous URB");
static_assert(sizeof(USB_IDLE_CALLBACK_INFO) == 16, "idle callback info");
#endif
// A code is device type << 16 | access << 14 | function << 2 | method. Cycle port is 0x220000 | 7
// << 2 | 3 = 0x22001F; parent hub info, function 267 and buffered, is 0x220000 | 0x42C. A wrong
// function number or transfer method therefore fails here at compile time.
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003 && IOCTL_INTERNAL_USB_RESET_PORT == 0x220007 &&
                  IOCTL_INTERNAL_USB_GET_PORT_STATUS == 0x220013 &&
                  IOCTL_INTERNAL_USB_CYCLE_PORT == 0x22001F &&
                  IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION == 0x220027 &&
                  IOCTL_INTERNAL_USB_GET_HUB_NAME == 0x220020 &&
                  IOCTL_INTERNAL_USB_GET_PARENT_HUB_INFO == 0x22042C,
              "internal USB IOCTL codes");
