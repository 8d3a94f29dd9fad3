#pragma once
// Registry values of a device, in the key IoOpenDeviceRegistryKey opens for its physical device
// object (the routine comes from the support library). The readers change their out value only
// on success; callers keep their defaults otherwise. PASSIVE_LEVEL only: above it they return
// STATUS_NONCONTINUABLE_EXCEPTION.
#include "hkernel/KernelApi.h"

// From the driver key: a REG_DWORD of at least 4 bytes, or a REG_BINARY of 1 or more bytes read
// as a little-endian number of its first (up to) 4 bytes; any other value STATUS_UNSUCCESSFUL.
NTSTATUS VexaUSB_ReadRegistryDword(PDEVICE_OBJECT physicalDevice, ULONG ignored,
                                   PCWSTR valueName, PULONG value);
// A REG_SZ of the key of the given type (PLUGPLAY_REGKEY_...), returned zero-terminated in a
// block ("VUgz") the caller frees.
NTSTATUS VexaUSB_ReadRegistryValue(PDEVICE_OBJECT physicalDevice, ULONG keyType,
                                   PCWSTR valueName, PWSTR* value);
// In the driver key: writes the value as REG_DWORD, or deletes it when no value is given.
NTSTATUS VexaUSB_WriteRegistryDword(PDEVICE_OBJECT physicalDevice, ULONG ignored,
                                    PCWSTR valueName, const ULONG* value);
