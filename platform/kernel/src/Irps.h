#pragma once
// Internal side of the I/O manager's IRPs: IRPs that the kernel itself issued are completed
// past their top location by a routine of the kernel (the user-side client, threaded IRPs,
// power requests); any other IRP reaching its top is a driver's fault.
#include "hkernel/KernelApi.h"

#include <functional>

namespace hkernel::detail {

using TopCompletion = std::function<void(PIRP)>;

// An IRP of the kernel's own (not counted as a driver allocation, never failed on purpose).
PIRP allocateKernelIrp(CCHAR stackSize);
// Registers the routine that receives the IRP when its completion passes the top location.
void setTopCompletion(PIRP irp, TopCompletion completion);
// Frees an IRP without the checks of IoFreeIrp (the kernel's own IRPs).
void freeKernelIrp(PIRP irp);

// Builds an MDL over caller memory, locked and mapped (user buffers of the client).
PMDL buildMappedMdl(PVOID buffer, ULONG length);
void freeMappedMdl(PMDL mdl);

// Sends an IRP whose next location is set up and waits for it (PASSIVE_LEVEL).
NTSTATUS callAndWait(PDEVICE_OBJECT device, PIRP irp, const char* label, ULONG_PTR* information);

} // namespace hkernel::detail
