#pragma once
// The support library as the library tests see it: by default every routine is the real class
// drivers' support library (linked into the test program); a test can make it report another
// system version index (the indexes 1-3 of the consumer generations, or 7 and above), fail the
// version query, or hand out none of the power routines or the interface-state routine.
//
// The routines are interposed: the test program defines them, so the library's calls land here,
// and each forwards to the real export unless scripted otherwise.
#include "hkernel/KernelApi.h"

namespace scriptedsupport {

// Back to the real support library for everything.
void reset();
void reportSystemVersion(ULONG index);
// Every version query fails with the status.
void failSystemVersion(NTSTATUS status);
// The four power look-ups fail (the driver record keeps none of the routines).
void withholdPowerRoutines();
// The IoSetDeviceInterfaceState look-up fails.
void withholdInterfaceState();
// Version queries answered since the last reset.
unsigned versionQueries();

} // namespace scriptedsupport
