#pragma once
// The drivers' registry: an in-memory instance of the project's registry store, reached by the
// kernel routines (IoOpenDeviceRegistryKey, Zw..., Rtl...Registry...) under the kernel's paths
// "\Registry\Machine\..." (the store's HKEY_LOCAL_MACHINE) and "\Registry\User\..." (HKEY_USERS).
// Tests seed it before a driver reads it and inspect what a driver wrote, in the form a driver
// sees: a type code and the raw bytes (REG_SZ as UTF-16 with its terminator, REG_DWORD as four
// little-endian bytes). Values the store's typed form cannot hold exactly (a REG_DWORD of other
// than four bytes, a REG_SZ without terminator ...) are kept as raw data with bit 0x40000000
// added to the type code in the store.
#include "hkernel/KernelApi.h"

#include <RegistryStore.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hkernel {

hregistry::Store& driverRegistry();

// "\Registry\Machine\X" -> "HKEY_LOCAL_MACHINE\X"; empty when the path is outside the registry.
std::string registryStorePath(std::string_view kernelPath);

struct RegistryValue {
    ULONG type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Kernel paths; the key and the keys above it are created.
void setRegistryValue(std::string_view keyPath, std::string_view name, ULONG type,
                      std::vector<std::uint8_t> data);
void setRegistryDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
void setRegistryString(std::string_view keyPath, std::string_view name, std::string_view text,
                       ULONG type = REG_SZ);
std::optional<RegistryValue> registryValue(std::string_view keyPath, std::string_view name);
std::optional<std::uint32_t> registryDword(std::string_view keyPath, std::string_view name);
std::optional<std::string> registryString(std::string_view keyPath, std::string_view name);

// The next `count` reads of the value `name` (in any key) fail with `status`.
void failRegistryValue(std::string_view name, NTSTATUS status, std::size_t count = 1);

} // namespace hkernel
