// The USBD library routines of the USB stack.
#include "hkernel/Kernel.h"
#include "hkernel/UsbApi.h"

#include "FaultReport.h"
#include "Pool.h"

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// A function-local static, so the pair exists from its first use; setUsbdVersion replaces it and
// USBD_GetUSBDIVersion copies it out.
USBD_VERSION_INFORMATION& version()
{
    static USBD_VERSION_INFORMATION v{0x600, 0x200};
    return v;
}

// The descriptor at `at` when it lies wholly inside [begin, end) with a usable length.
const USB_COMMON_DESCRIPTOR* descriptorAt(const UCHAR* at, const UCHAR* end)
{
    // Both bLength and bDescriptorType must lie inside the range before either is read.
    if (at + 2 > end)
        return nullptr;
    const auto* d = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(at);
    // A length below 2 would not even cover these two fields, and 0 would hold the caller's walk
    // on the same byte for ever. With 5 bytes left, a bLength of 7 is refused as well.
    if (d->bLength < 2 || at + d->bLength > end)
        return nullptr;
    return d;
}

} // namespace

namespace hkernel {

void setUsbdVersion(ULONG usbdiVersion, ULONG supportedUsbVersion)
{
    version() = {usbdiVersion, supportedUsbVersion};
}

} // namespace hkernel

void USBD_GetUSBDIVersion(PUSBD_VERSION_INFORMATION versionInformation)
{
    if (versionInformation)
        *versionInformation = version();
}

// Walks the descriptors from `start` by their bLength and returns the first interface that meets
// every criterion, as a pointer into the caller's configuration. To look for a further match, pass
// a `start` beyond the one returned; passing the match itself finds it again.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                              PVOID start, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol)
{
    if (!configuration || configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return nullptr;
    const auto* begin = reinterpret_cast<const UCHAR*>(configuration);
    // The end comes from wTotalLength alone, so the caller's buffer must really hold that many
    // bytes.
    const UCHAR* end = begin + configuration->wTotalLength;
    // Without `start` the walk begins at the configuration descriptor itself, which the type check
    // below passes over.
    const UCHAR* at = start ? static_cast<const UCHAR*>(start) : begin;
    if (at < begin || at >= end)
        return nullptr;
    const auto matches = [](LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; };
    // `at` moves on by the old descriptor's length before `d` is loaded anew; `continue` takes the
    // same step.
    for (const USB_COMMON_DESCRIPTOR* d = descriptorAt(at, end); d; at += d->bLength, d = descriptorAt(at, end)) {
        if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
            continue;
        auto* i = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(const_cast<UCHAR*>(at));
        if (matches(interfaceNumber, i->bInterfaceNumber) && matches(alternateSetting, i->bAlternateSetting) &&
            matches(interfaceClass, i->bInterfaceClass) && matches(interfaceSubClass, i->bInterfaceSubClass) &&
            matches(interfaceProtocol, i->bInterfaceProtocol))
            return i;
    }
    return nullptr;
}

// The first pass over the list sizes the block and the second fills it, so both must count
// interfaces and pipes alike. The list ends at the entry whose InterfaceDescriptor is null. The
// caller owns the returned URB; null means the allocation failed.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                       PUSBD_INTERFACE_LIST_ENTRY list)
{
    ULONG interfaces = 0, pipes = 0;
    for (PUSBD_INTERFACE_LIST_ENTRY e = list; e->InterfaceDescriptor; ++e) {
        ++interfaces;
        pipes += e->InterfaceDescriptor->bNumEndpoints;
    }
    // The header, then each interface's 24 bytes and 24 per pipe (an empty list keeps the
    // one interface entry of the structure).
    SIZE_T size = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
    // Two interfaces with 2 and 3 endpoints need 2 * 24 + 5 * 24 = 168 bytes after the header.
    size += interfaces ? interfaces * offsetof(USBD_INTERFACE_INFORMATION, Pipes) + pipes * sizeof(USBD_PIPE_INFORMATION)
                       : sizeof(USBD_INTERFACE_INFORMATION);
    auto* urb = static_cast<PURB>(poolAllocate(size, HX_TAG('U', 's', 'b', 'd'), Injectable::Yes, true,
                                               __builtin_return_address(0)));
    if (!urb)
        return nullptr;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
    auto* at = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY e = list; e->InterfaceDescriptor; ++e) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
        const ULONG n = e->InterfaceDescriptor->bNumEndpoints;
        // Length is also the step to the next entry, so it has to agree with the sum made above.
        info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(n));
        info->InterfaceNumber = e->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = e->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = n;
        for (ULONG p = 0; p < n; ++p)
            info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // Points into the URB, so the list entry's pointer is good only as long as the URB is.
        e->Interface = info;
        at += info->Length;
    }
    return urb;
}
