#pragma once
// Internal side of the fault reports (see hkernel/Faults.h).
#include "hkernel/Faults.h"

namespace hkernel::detail {

// Reports a fault. Captured: recorded, returns false. Not captured and fatal: printed, then the
// process aborts. Not captured and not fatal (leaks): printed, returns true.
bool fault(FaultKind kind, std::string message, bool fatal = true);
bool faultsCaptured();
// Describes a code address: "symbol+0x12 (image)" when it can be named.
std::string describeAddress(const void* address);
// Formats like printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace hkernel::detail
