#pragma once
// The kernel programming interface the drivers are written against.
//
// Driver sources include this header and nothing else of the kernel. On Linux it declares the
// user-mode kernel substitute (libhkernel) with the Windows names, types, field names, callback
// signatures and constant values. Built with HALVEX_REAL_DDK defined (the Windows cross-check),
// it takes the platform's own kernel headers instead, so that the same sources compile there.
//
// Driver code stays kernel-safe C++: no exceptions, RTTI, global constructors, standard library
// or operator new. Wide literals go through HX_WTEXT("..."), pool tags through HX_TAG('V','U','g','z'),
// and a wait that should be named in a deadlock report is preceded by HX_WAIT_LABEL("Routine").

#if defined(HALVEX_REAL_DDK)

// The platform headers' intrinsics clash with the compiler's in C++ unless these are predefined.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
extern "C" {
#include <ddk/ntddk.h>
// Exported by the kernel but missing from the platform headers.
NTKERNELAPI NTSTATUS NTAPI PoRegisterDeviceNotify(PDEVICE_OBJECT deviceObject, ULONG notificationType,
                                                  ULONG flags, PVOID callback, PVOID context,
                                                  PVOID* notifyHandle);
NTKERNELAPI NTSTATUS NTAPI PoCancelDeviceNotify(PVOID notifyHandle);
}
#define HX_WTEXT(s) L##s
#define HX_WAIT_LABEL(text) ((void)0)

#else

#include "api/NtTypes.h"
#include "api/NtStatus.h"
#include "api/NtRuntime.h"
#include "api/NtExecutive.h"
#include "api/NtPnpPower.h"
#include "api/NtIo.h"
#include "api/NtProcess.h"
#include "api/NtRegistry.h"

#define HX_WTEXT(s) u##s
// Names the calling thread's next blocking wait; the substitute lists it in a deadlock report.
#define HX_WAIT_LABEL(text) HxSetWaitLabel(text)

#endif

// A pool tag from its four characters, in the byte order the pool stores it.
#define HX_TAG(a, b, c, d)                                                                  \
    ((ULONG)(unsigned char)(a) | ((ULONG)(unsigned char)(b) << 8) |                         \
     ((ULONG)(unsigned char)(c) << 16) | ((ULONG)(unsigned char)(d) << 24))
