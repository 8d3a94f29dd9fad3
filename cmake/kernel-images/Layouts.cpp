// Sizes of the structures whose bytes the drivers exchange with the system, the USB stack and
// user mode, as the platform's own headers lay them out on the 64-bit system. The kernel
// substitute asserts the same figures for its own layouts.
#include "hkernel/UsbApi.h"

extern "C" {
#include <ntddser.h>
}

// Control-transfer URBs (descriptor, vendor or class, feature, status, configuration, interface).
static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(sizeof(struct _URB_CONTROL_FEATURE_REQUEST) == 136);
static_assert(sizeof(struct _URB_CONTROL_GET_STATUS_REQUEST) == 136);
static_assert(sizeof(struct _URB_CONTROL_GET_CONFIGURATION_REQUEST) == 136);
static_assert(sizeof(struct _URB_CONTROL_GET_INTERFACE_REQUEST) == 136);
static_assert(sizeof(struct _URB_PIPE_REQUEST) == 40);
// SELECT_CONFIGURATION: 40 bytes, then 24 per interface and 24 per pipe.
static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == 88);
static_assert(offsetof(struct _URB_SELECT_CONFIGURATION, Interface) == 40);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);
// SELECT_INTERFACE: 56 + 24 per pipe.
static_assert(offsetof(struct _URB_SELECT_INTERFACE, Interface) == 32);
static_assert(sizeof(struct _URB_SELECT_INTERFACE) == 56 + 24);
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == 128);
// Isochronous transfer: 140 + 12 per packet.
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket) == 140);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);
static_assert(sizeof(SERIAL_COMMPROP) == 64);
static_assert(sizeof(USB_IDLE_CALLBACK_INFO) == 16);
