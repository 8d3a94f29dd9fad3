#pragma once
// Conversion between the store's typed values and the wire form drivers read and write.
#include "hkernel/DriverRegistry.h"

namespace hkernel::detail {

constexpr std::uint32_t kExactTypeBit = 0x40000000;

RegistryValue toWire(const hregistry::Value& value);
hregistry::Value fromWire(ULONG type, const void* data, ULONG size);
// STATUS_SUCCESS, or the status a driver's read of the value must fail with (injected).
NTSTATUS injectedValueFailure(std::string_view name);
std::string storeStatusText(hregistry::Status status);

} // namespace hkernel::detail

namespace hkernel::detail {
// A key handle for a key of the store (it must exist).
HANDLE openKeyHandle(const std::string& storePath, ACCESS_MASK access);
} // namespace hkernel::detail
