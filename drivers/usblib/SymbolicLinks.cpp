// Removal of a device's symbolic links and device interfaces.
#include "usblib/AddDevice.h"
#include "usblib/DeviceDeletion.h"

#include "VexaSupport.h"
#include "usblib/CountedString.h"

namespace {

// A null Buffer means there is no link to remove. The delete comes before the free because
// IoDeleteSymbolicLink still needs the name.
VOID deleteLink(PUNICODE_STRING link)
{
    if (!link->Buffer)
        return;
    IoDeleteSymbolicLink(link);
    VexaUSB_FreeCountedString(link);
}

} // namespace

NTSTATUS VexaUSB_RemoveSymbolicLinks(UsbDeviceExtension* x)
{
    const ClassDriverDescriptor* descriptor = x->Descriptor;
    // The descriptor's own removal routine takes precedence. The two stored names are deleted only
    // when there is no descriptor or it has neither routine; with CreateSymbolicLink alone, they
    // are left untouched.
    if (descriptor && descriptor->RemoveSymbolicLinks) {
        descriptor->RemoveSymbolicLinks(x->DeviceObject);
    } else if (!descriptor || !descriptor->CreateSymbolicLink) {
        deleteLink(&x->SymbolicLinkName);
        deleteLink(&x->SecondLinkName);
    }
    VexaUSB_DisableDeviceInterfaces(x->DeviceObject);
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_DisableDeviceInterfaces(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    DeviceInterfaceList* list = x->DeviceInterfaces;
    if (!list)
        return STATUS_SUCCESS;
    VEXA_IoSetDeviceInterfaceState_ROUTINE setState = NULL;
    if (!NT_SUCCESS(VexaWH_FindIoSetDeviceInterfaceState(&setState)))
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < list->Count; ++i) {
        PUNICODE_STRING link = &list->LinkNames[i];
        if (!link->Buffer)
            continue;
        status = setState(link, FALSE);
        if (!NT_SUCCESS(status))
            break;
        // RtlFreeUnicodeString clears the Buffer, so the second pass in
        // VexaUSB_FreeDeviceInterfaces does not free this name twice.
        RtlFreeUnicodeString(link);
    }
    VexaUSB_FreeDeviceInterfaces(x);
    return status;
}

// Names already freed have a null Buffer and are passed over. With the pointer cleared, a repeated
// call returns at the null check.
VOID VexaUSB_FreeDeviceInterfaces(UsbDeviceExtension* x)
{
    DeviceInterfaceList* list = x->DeviceInterfaces;
    if (!list)
        return;
    for (ULONG i = 0; i < list->Count; ++i)
        RtlFreeUnicodeString(&list->LinkNames[i]);
    x->DeviceInterfaces = NULL;
    ExFreePool(list);
}
