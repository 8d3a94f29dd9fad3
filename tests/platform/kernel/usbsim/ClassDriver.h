#pragma once
// A small class driver for the tests of the simulated USB stack: on START it reads the device
// and configuration descriptors and selects the configuration; reads and writes become bulk
// transfers on the first bulk IN and OUT pipes (the caller's IRP carries the URB); a device
// control resets the IN pipe; it is its device's power policy owner (device IRPs requested with
// PoRequestPowerIrp for each system state).
#include "hkernel/KernelApi.h"

namespace classdriver {

constexpr ULONG kIoctlResetInPipe = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kUrbTag = HX_TAG('T', 'u', 'r', 'b');
constexpr ULONG kDescriptorTag = HX_TAG('T', 'd', 's', 'c');

struct Extension {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT pdo;
    PDEVICE_OBJECT lower;
    PVOID inPipe;
    PVOID outPipe;
    LONG started;
};

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

} // namespace classdriver
