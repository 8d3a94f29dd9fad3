#pragma once
// The library's own string formatter (no run-time library is linked into the drivers).
//
// Conversions: %d %u %o %x %X %p %c %C %s %S %b %B, "%:" (a nested format and a pointer to its
// va_list), "%%"; flags "-0+ #", width and precision as digits or "*", the size mark "l" (wide
// strings for s and b). Floating-point conversions print "no floats yet"; a missing string
// pointer prints "{NULL}"; an unknown conversion character c prints "%c".
#include "hkernel/KernelApi.h"

#include <stdarg.h>

// Takes `count` characters; returns how many it stored.
typedef ULONG VEXA_FORMAT_OUTPUT(PVOID context, PCWCH characters, ULONG count);
typedef VEXA_FORMAT_OUTPUT* PVEXA_FORMAT_OUTPUT;

// The number of characters produced, or -1 when the output stores fewer than given or the format
// ends inside a conversion.
LONG VexaUSB_FormatEngine(PVEXA_FORMAT_OUTPUT output, PVOID context, PCWSTR format, va_list& args);

// Appends to the counted string, keeping room for its terminating zero. With `mayGrow` the buffer
// is reallocated ("VUgz", at most 32766 characters); text that does not fit is cut and gives
// STATUS_BUFFER_TOO_SMALL. STATUS_SUCCESS only when the string's length equals the formatted
// count (callers pass an empty string).
NTSTATUS VexaUSB_FormatString(PUNICODE_STRING string, BOOLEAN mayGrow, PCWSTR format, ...);
