#pragma once
// The two-pipe vendor bridge protocol of the modem driver: an interface of vendor-specific or
// zero class codes with one bulk IN and one bulk OUT pipe; line settings, control lines, flow
// control, special characters, purges and status are vendor requests, and the bridge reports
// its own serial properties.
#include "serial/Protocol.h"
#include "usblib/ClassDriver.h"

// The first-generation bridges (this vendor id, bcdDevice 0x0100 or less) skip the reset,
// modem-status and line-control requests.
#define VEXA_VENDOR_LEGACY_VENDOR_ID 0x0F5Au
#define VEXA_VENDOR_BLOCK_LENGTH 576u
#define VEXA_VENDOR_FAILED_RATES 8u

struct VendorContext {
    ULONG RateLimitPurgeMS;
    ULONG TimeIncrement;
    LONGLONG LastPurge; // 100-ns units
    LONGLONG NextPurge;
    ULONG FailedBitmap;
    ULONG FailedCount;
    ULONG FailedRates[VEXA_VENDOR_FAILED_RATES]; // oldest first
    UCHAR CommProp[VEXA_VENDOR_BLOCK_LENGTH];    // the bridge's SERIAL_COMMPROP, read at open
    ULONG SuppressDevicePurge;
    ULONG SendRequestForCommStatus;
    UCHAR Legacy;
};

// The failed-rate cache's bit of a rate: ((r x 31413) mod 65536) >> 11.
ULONG VexaMODEM_VendorRateHash(ULONG rate);
// The baud divisor of a rate: ((7372800 / rate) + 1) >> 1.
ULONG VexaMODEM_VendorDivisor(ULONG rate);
// Enters a rate the bridge refused; with eight entries the oldest goes.
VOID VexaMODEM_VendorRememberFailedRate(VendorContext* context, ULONG rate);
BOOLEAN VexaMODEM_VendorRateFailedBefore(const VendorContext* context, ULONG rate);

NTSTATUS VexaMODEM_VendorProbe(UsbDeviceExtension* extension, const FunctionMatchEntry* entry, SettingNode* setting);
NTSTATUS VexaMODEM_VendorAttach(UsbDeviceExtension* extension, const FunctionMatchEntry* entry, SettingNode* setting);
VOID VexaMODEM_VendorDetach(UsbDeviceExtension* extension);
NTSTATUS VexaMODEM_VendorStart(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_VendorOpen(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_VendorClose(PDEVICE_OBJECT device, PIRP irp);

extern const SerialProtocolDescriptor VexaMODEM_VendorProtocol;
