// Sizes of the structures whose bytes the drivers exchange with the system, the USB stack and
// user mode, as the platform's own headers lay them out: on the 64-bit system (the first figure)
// and on i386 (the second). The kernel substitute asserts the 64-bit figures for its own layouts.
#include "hkernel/UsbApi.h"

extern "C" {
#include <ntddser.h>
}

namespace {
constexpr unsigned long pick(unsigned long x64, unsigned long i386) { return sizeof(void*) == 8 ? x64 : i386; }
} // namespace

// Control-transfer URBs (descriptor, vendor or class, feature, status, configuration, interface).
static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_CONTROL_FEATURE_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_CONTROL_GET_STATUS_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_CONTROL_GET_CONFIGURATION_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_CONTROL_GET_INTERFACE_REQUEST) == pick(136, 80));
static_assert(sizeof(struct _URB_PIPE_REQUEST) == pick(40, 24));
// SELECT_CONFIGURATION: a header, then an interface entry with one pipe per pipe.
static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == pick(88, 60));
static_assert(offsetof(struct _URB_SELECT_CONFIGURATION, Interface) == pick(40, 24));
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == pick(24, 16));
static_assert(sizeof(USBD_PIPE_INFORMATION) == pick(24, 20));
// SELECT_INTERFACE: a header and an interface entry with one pipe.
static_assert(offsetof(struct _URB_SELECT_INTERFACE, Interface) == pick(32, 20));
static_assert(sizeof(struct _URB_SELECT_INTERFACE) == pick(56 + 24, 56));
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == pick(128, 72));
// Isochronous transfer: a header, then 12 bytes per packet.
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket) == pick(140, 84));
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);
static_assert(sizeof(SERIAL_COMMPROP) == 64);
static_assert(sizeof(USB_IDLE_CALLBACK_INFO) == pick(16, 8));
