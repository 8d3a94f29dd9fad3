#pragma once
// Counted wide strings built by the library: they keep room for a terminating zero character
// beyond their length. Free them with VexaUSB_FreeCountedString.
#include "hkernel/KernelApi.h"

// Frees the buffer when there is one; length, maximum length and buffer become 0.
NTSTATUS VexaUSB_FreeCountedString(PUNICODE_STRING string);
// A copy of the zero-terminated source (none: an empty string): at most 0xFFFC bytes, maximum
// length = length + 2 ("VUgp"). On failure the string is left empty.
NTSTATUS VexaUSB_CopyCountedString(PUNICODE_STRING string, PCWSTR source);
// a, b and c one after the other, all three required ("VUgz"); on failure the string is left
// empty.
NTSTATUS VexaUSB_ConcatenateStrings(PUNICODE_STRING string, PCWSTR a, PCWSTR b, PCWSTR c);
