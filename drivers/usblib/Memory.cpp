// Pool allocation and bounded copying.
#include "usblib/Memory.h"

namespace {

// A size of 0 is refused before the pool is asked. NULL comes back for either failure, and the
// optional status tells them apart.
PVOID allocate(PNTSTATUS status, SIZE_T size, ULONG tag, bool zero)
{
    NTSTATUS result = STATUS_SUCCESS;
    PVOID block = NULL;
    if (size == 0) {
        result = STATUS_INVALID_PARAMETER;
    } else {
        block = ExAllocatePoolWithTag(NonPagedPool, size, tag);
        if (!block)
            result = STATUS_INSUFFICIENT_RESOURCES;
        else if (zero)
            RtlZeroMemory(block, size);
    }
    if (status)
        *status = result;
    return block;
}

} // namespace

PVOID VexaUSB_AllocateZeroedPool(PNTSTATUS status, SIZE_T size, ULONG tag)
{
    return allocate(status, size, tag, true);
}

PVOID VexaUSB_AllocatePool(PNTSTATUS status, SIZE_T size)
{
    return allocate(status, size, VEXA_USB_TAG_PLAIN, false);
}

// Returns the number of bytes that fit, even when a null destination means nothing is written; a
// null source writes zeros. With size 10, offset 8 and count 5 the result is 2. Comparing with
// size - offset avoids the overflow that offset + count could have.
ULONG VexaUSB_CopyToBuffer(PVOID destination, ULONG size, ULONG offset, const void* source,
                           ULONG count)
{
    if (offset >= size)
        return 0;
    const ULONG fits = size - offset < count ? size - offset : count;
    if (fits != 0 && destination) {
        PUCHAR target = static_cast<PUCHAR>(destination) + offset;
        if (source)
            RtlCopyMemory(target, source, fits);
        else
            RtlZeroMemory(target, fits);
    }
    return fits;
}
