#pragma once
// Non-paged allocation with the library's pool tags, and bounded copying.
#include "hkernel/KernelApi.h"

#define VEXA_USB_TAG_ZEROED HX_TAG('V', 'U', 'g', 'z')
#define VEXA_USB_TAG_PLAIN HX_TAG('V', 'U', 'g', 'p')

// A zero-filled block, or none. The status goes to `status` when given: STATUS_INVALID_PARAMETER
// for size 0, STATUS_INSUFFICIENT_RESOURCES when the pool has none.
PVOID VexaUSB_AllocateZeroedPool(PNTSTATUS status, SIZE_T size, ULONG tag);
// The same with the tag "VUgp" and no zero-fill.
PVOID VexaUSB_AllocatePool(PNTSTATUS status, SIZE_T size);

// How many of `count` bytes fit at `offset` of a `size`-byte destination (0 when offset >= size);
// copies them from `source`, or zero-fills without one. Without a destination it only counts.
ULONG VexaUSB_CopyToBuffer(PVOID destination, ULONG size, ULONG offset, const void* source,
                           ULONG count);
