#pragma once
// The modem class driver: its ClassDriverDescriptor binds the serial framework to the USB driver
// library, and its entry points hand the descriptor to the library's.
#include "usblib/ClassDriver.h"

const ClassDriverDescriptor* VexaMODEM_Descriptor();
// The functions the driver serves and their protocols; the image sets it before its entry runs.
VOID VexaMODEM_SetFunctionMatchList(const FunctionMatchEntry* list);
NTSTATUS VexaMODEM_DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS NTAPI VexaMODEM_AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
