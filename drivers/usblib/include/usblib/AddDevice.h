#pragma once
// Device creation: the library's AddDevice with the device object, its instance number, names
// and link, the attach, the capabilities and the library's registry values.
#include "usblib/DeviceExtension.h"
#include "usblib/DriverRecord.h"

// Instance numbers the library hands out: 0 to 1023. A stored SavedInstanceNumber outside that
// range is treated as absent.
#define VEXA_INSTANCE_NUMBERS 1024u
// The longest PublishedDeviceName taken, in characters; a longer one (or one holding "\") falls
// back to the descriptor's templates.
#define VEXA_PUBLISHED_NAME_MAX 64u

// Called by the driver's AddDevice with its descriptor.
NTSTATUS VexaUSB_AddDevice(const ClassDriverDescriptor* descriptor, PDRIVER_OBJECT driver,
                           PDEVICE_OBJECT physicalDevice);
// Chooses the instance number (SavedInstanceNumber, else the lowest free one), builds the device
// and link names, creates the device, enters it in the record and makes its link. On a failure
// after the device was made, *device is set and the caller deletes it.
NTSTATUS VexaUSB_CreateDeviceObject(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice,
                                    PDEVICE_OBJECT* device, DriverRecord* record,
                                    const ClassDriverDescriptor* descriptor);
// Writes the number into the string's "###" (as 1 to 3 digits) or over its last three characters
// (three zero-padded digits, only the three lowest ever written); returns the new length in
// characters, 0 without a string.
ULONG VexaUSB_FormatInstanceNumber(PUNICODE_STRING string, ULONG number);
// IRP_MN_QUERY_CAPABILITIES sent to the lower device into the 64-byte record and waited for.
NTSTATUS VexaUSB_QueryCapabilities(PDEVICE_OBJECT device, PDEVICE_CAPABILITIES capabilities);
// System version index 1: the same query into LegacyCapabilities, as the older 32-byte record.
NTSTATUS VexaUSB_QueryLegacyCapabilities(UsbDeviceExtension* extension);
// The descriptor's RemoveSymbolicLinks, or (unless the descriptor makes its own links) the
// deletion of the links the library made; then the device interfaces are disabled.
NTSTATUS VexaUSB_RemoveSymbolicLinks(UsbDeviceExtension* extension);
// The suspend state from the capabilities: the device state of the last of S1-S3 below D3, or D2
// unless that gives D1 or deeper.
DEVICE_POWER_STATE VexaUSB_SuspendStateOf(const DEVICE_CAPABILITIES& capabilities);
