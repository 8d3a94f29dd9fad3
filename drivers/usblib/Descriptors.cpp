// Descriptor walk inside a configuration descriptor. Positions are offsets from its start, so
// that no length from the device can move the walk outside the total length.
#include "usblib/Descriptors.h"

PUSB_COMMON_DESCRIPTOR VexaUSB_FindDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                              PVOID start, LONG type, LONG subtype)
{
    if (!configuration || !start)
        return NULL;
    const PUCHAR base = reinterpret_cast<PUCHAR>(configuration);
    const ULONG_PTR end = configuration->wTotalLength;
    const ULONG_PTR startAddress = reinterpret_cast<ULONG_PTR>(start);
    const ULONG_PTR baseAddress = reinterpret_cast<ULONG_PTR>(base);
    if (startAddress < baseAddress || startAddress - baseAddress + 2 > end)
        return NULL;
    ULONG_PTR at = startAddress - baseAddress;
    if (base[at] < 2 || at + base[at] > end)
        return NULL;
    for (at += base[at]; at + 2 <= end; at += base[at]) {
        const UCHAR length = base[at];
        if (length < 2 || at + length > end)
            return NULL;
        const auto* descriptor = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(base + at);
        if (descriptor->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE)
            return NULL;
        if (type != -1 && descriptor->bDescriptorType != type)
            continue;
        if (subtype != -1 && (length < 3 || base[at + 2] != subtype))
            continue;
        return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(base + at);
    }
    return NULL;
}
