// Driver entry of both support libraries: they keep no state, so there is nothing to set up.
#include "VexaSupport.h"

VEXA_SUPPORT_ENTRY NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }
