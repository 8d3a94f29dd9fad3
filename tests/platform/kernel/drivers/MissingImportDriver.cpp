// A driver image that imports a routine the kernel does not export: it must not load.
#include "hkernel/KernelApi.h"

extern "C" NTSTATUS HxKernelNeverExportsThis(void);

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    return HxKernelNeverExportsThis();
}
