#pragma once
// The CDC ACM serial driver's driver-wide state: the service key path, the service parameters,
// the device count, the next instance index and the operating-system version code, and the
// driver's own COM number allocation from its private copy of the system's COM port bitmap.
#include "hkernel/KernelApi.h"

// Every allocation of the driver carries this tag.
#define ACM_POOL_TAG HX_TAG('C', 'O', 'M', 'X')

#define ACM_DRIVER_API extern "C" __attribute__((visibility("default")))

struct AcmDriverDefaults {
    ULONG ForceFifoEnable;
    ULONG DebugLevel;
    ULONG BreakOnEntry;
    ULONG RxFIFO;
    ULONG TxFIFO;
    ULONG PermitShare;
    ULONG LogFifo;
    PDRIVER_OBJECT DriverObject;
};

struct AcmDriverState {
    UNICODE_STRING ServiceKeyPath; // nonpaged copy, NUL-terminated
    AcmDriverDefaults Defaults;
    UCHAR DeviceCount;
    UCHAR NextInstance;
    ULONG OsVersionCode; // 50, 51 or 60; 0 when unknown
};

extern AcmDriverState AcmDriver;

// The prefix of every name the driver gives ("DIV_Uzerez" or "KWT_2GMDM_").
extern const WCHAR AcmNamePrefix[];

// A COM number newly marked taken in the private bitmap, or -1.
LONG AcmClaimComNumber();
// Clears a number's bit in the private bitmap (numbers it does not hold are ignored).
void AcmReleaseComNumber(LONG number);

ACM_DRIVER_API NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
