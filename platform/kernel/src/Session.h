#pragma once
// Resets of the kernel's parts between sessions.
#include "hkernel/KernelApi.h"

#include <string>

namespace hkernel::detail {
void loaderReset(std::string& report);
void registryReset();
void pnpReset();
std::string pnpLeakReport();
void pnpIrpFreed(PIRP irp);
std::string threadsLeakReport(); // system threads still running
void threadsReset();             // after the executive has stopped // forgets the IRP's PoStartNextPowerIrp count
} // namespace hkernel::detail
