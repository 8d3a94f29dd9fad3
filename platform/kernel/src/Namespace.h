#pragma once
// The object namespace: device names and symbolic links, case-insensitive, with the DOS device
// directory under one canonical name ("\??\").
#include "hkernel/Namespace.h"

#include <string>

namespace hkernel::detail {

NTSTATUS nsInsertDevice(const std::u16string& name, PDEVICE_OBJECT device);
void nsRemoveDevice(const std::u16string& name, PDEVICE_OBJECT device);
NTSTATUS nsCreateLink(const std::u16string& link, const std::u16string& target);
// A link straight to a device object (device interfaces of unnamed physical devices).
NTSTATUS nsCreateDeviceLink(const std::u16string& link, PDEVICE_OBJECT device);
NTSTATUS nsDeleteLink(const std::u16string& link);
// The named device a path leads to and what follows its name ("\Tsp"); none when unknown.
// `deviceName` receives the device's own name (after links).
PDEVICE_OBJECT nsResolve(const std::u16string& path, std::u16string& remainder,
                         std::u16string& deviceName);
bool nsExists(const std::u16string& name);
void nsReset();
std::string nsLeakReport(); // links left behind, named devices not deleted
} // namespace hkernel::detail
