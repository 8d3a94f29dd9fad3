// An export driver for the loader's tests: other images import its routine by name.
#include "hkernel/KernelApi.h"

extern "C" __attribute__((visibility("default"))) LONG KtestSupportAnswer(void) { return 42; }

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    return STATUS_SUCCESS;
}
