// Deconfiguration and deletion of a library device.
#include "usblib/DeviceDeletion.h"
#include "usblib/Power.h"

#include "usblib/AddDevice.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/CountedString.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/PnpDispatch.h"
#include "usblib/UsbRequests.h"

namespace {

VOID freeWorkItem(PIO_WORKITEM* item)
{
    // The exchange hands the pointer to one taker only, so two callers cannot both free the item.
    const PIO_WORKITEM taken =
        static_cast<PIO_WORKITEM>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(item), NULL));
    if (taken)
        IoFreeWorkItem(taken);
}

VOID freeBlock(PDEVICE_CAPABILITIES* block)
{
    if (*block)
        ExFreePool(*block);
    *block = NULL;
}

// Out of the record's list; the driver's last device gives the driver object back.
VOID leaveRecord(UsbDeviceExtension* x)
{
    DriverRecord* record = x->DriverRecord;
    if (!record)
        return;
    // Undoes what VexaUSB_CreateDeviceObject did: the list entry first, then the count. Both need
    // the record, which the last decrement may free, so nothing may touch it after that.
    RemoveEntryList(&x->DeviceListEntry);
    x->DriverRecord = NULL;
    if (InterlockedDecrement(&record->DeviceCount) == 0)
        VexaUSB_ReleaseDriverRecord(x->Descriptor, record, TRUE);
}

} // namespace

NTSTATUS VexaUSB_Deconfigure(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    // A new device is created with Stopped set, so one that was never started skips the stop
    // steps, and a second call does not repeat them.
    if (!x->Stopped) {
        if (x->Descriptor && x->Descriptor->StopDevice)
            status = x->Descriptor->StopDevice(device);
        if (x->MatchedOps)
            VexaUSB_DestroyInterface(device);
        if (x->MatchedEntry && x->MatchedEntry->Detach)
            x->MatchedEntry->Detach(x);
        x->Stopped = 1;
    }
    if (x->ConfigurationHandle) {
        // The handle is cleared whether or not the request below can be sent, so the device is
        // deselected once at most.
        x->ConfigurationHandle = NULL;
        if (x->ConfigurationTree)
            x->ConfigurationTree->CurrentConfiguration = NULL;
        if (!x->RejectUrbs) {
            // The zeroed request carries a NULL configuration descriptor, which asks the bus
            // driver to put the device in its unconfigured state. From here on the returned status
            // is that of the allocation or the request, in place of the one from StopDevice.
            auto* urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(
                &status, sizeof(struct _URB_SELECT_CONFIGURATION), VEXA_USB_TAG_ZEROED));
            if (urb) {
                urb->UrbHeader.Length = sizeof(struct _URB_SELECT_CONFIGURATION);
                urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
                status = VexaUSB_CallUSBD_UnStall(device, urb);
                ExFreePool(urb);
            }
        }
    }
    return status;
}

NTSTATUS VexaUSB_DeconfigureAndUnlink(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    // Deconfiguring has to come before RejectUrbs is set, because VexaUSB_Deconfigure skips the
    // select-configuration request once that flag is up.
    VexaUSB_Deconfigure(device);
    x->RejectUrbs = 1;
    VexaUSB_RemoveSymbolicLinks(x);
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_DeleteDevice(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    // An open device is deleted by its last close.
    const LONG gate = InterlockedIncrement(&x->OpenGate);
    // A gate above 1 means a CREATE is running. In that case, or with the device in use, the
    // increment is taken back and the deletion is only noted, so success here does not mean that
    // the device is gone. Otherwise the gate stays taken, and VexaUSB_EntryCreate refuses any
    // later CREATE.
    if (x->InUseCount != 0 || gate > 1) {
        InterlockedDecrement(&x->OpenGate);
        x->DeletePending = 1;
        return STATUS_SUCCESS;
    }

    // Pending delays, wait-wake and suspend work are ended first, while the lower device and the
    // extension's fields they may need are still in place.
    VexaUSB_CancelChildDelay(x);
    VexaUSB_CancelWaitWake(x);
    VexaUSB_SsTeardown(x);
    const ClassDriverDescriptor* descriptor = x->Descriptor;
    if (descriptor && descriptor->PreDelete)
        descriptor->PreDelete(device);
    if (x->LowerDeviceObject)
        IoDetachDevice(x->LowerDeviceObject);
    x->LowerDeviceObject = NULL;
    x->PhysicalDeviceObject = NULL;
    // The tree owns the configuration copies (the selected one among them); the device
    // descriptor copy is the extension's.
    VexaUSB_FreeConfigurationTree(device, x->ConfigurationTree);
    x->ConfigurationTree = NULL;
    // This points into a copy the tree has just freed, so it is cleared and not freed again.
    x->ConfigurationDescriptor = NULL;
    if (x->DeviceDescriptor)
        ExFreePool(x->DeviceDescriptor);
    x->DeviceDescriptor = NULL;
    if (descriptor && descriptor->DeviceTeardown)
        descriptor->DeviceTeardown(device);

    // The list entry lies inside the extension, so the device must leave the list before
    // IoDeleteDevice. Doing it after DeviceTeardown lets that hook still reach the record.
    leaveRecord(x);

    freeBlock(&x->Capabilities);
    freeBlock(&x->LegacyCapabilities);
    freeWorkItem(&x->ChildDelayWorkItem);
    freeWorkItem(&x->RemoveWorkItem);
    VexaUSB_FreeDeviceInterfaces(x);
    VexaUSB_FreeCountedString(&x->DeviceName);
    VexaUSB_FreeCountedString(&x->SymbolicLinkName);
    VexaUSB_FreeCountedString(&x->SecondLinkName);
    VexaUSB_FreeCountedString(&x->InterfaceLinkName);
    // The extension goes with the device object, so whatever it owns has to be released above this
    // call, and x is invalid after it.
    IoDeleteDevice(device);
    return STATUS_SUCCESS;
}

// Registers and enables every device interface the class descriptor lists, on the physical
// device object; the list hangs in the library extension, which disables them at removal.
NTSTATUS VexaUSB_RegisterDeviceInterfaces(UsbDeviceExtension* x)
{
    const InterfaceGuidBlock* block = x->Descriptor ? x->Descriptor->InterfaceGuids : NULL;
    const InterfaceGuidList* guids = block ? block->Interfaces : NULL;
    if (!guids || guids->Count == 0 || !guids->Guids)
        return STATUS_SUCCESS;
    VEXA_IoRegisterDeviceInterface_ROUTINE registerInterface = NULL;
    VEXA_IoSetDeviceInterfaceState_ROUTINE setState = NULL;
    // A system that lacks either routine simply gets no device interfaces; that does not fail the
    // caller.
    if (!NT_SUCCESS(VexaWH_FindIoRegisterDeviceInterface(&registerInterface)) ||
        !NT_SUCCESS(VexaWH_FindIoSetDeviceInterfaceState(&setState)))
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    // DeviceInterfaceList already has room for one name, so three GUIDs add two more. Count is not
    // 0 here, so the subtraction cannot wrap.
    const SIZE_T size = sizeof(DeviceInterfaceList) + (guids->Count - 1) * sizeof(UNICODE_STRING);
    DeviceInterfaceList* list =
        static_cast<DeviceInterfaceList*>(VexaUSB_AllocateZeroedPool(&status, size, VEXA_USB_TAG_ZEROED));
    if (!list)
        return status;
    list->Count = guids->Count;
    // The list is attached before the loop, so if a registration fails halfway the names made so
    // far stay reachable from the extension. The names not reached are still zeroed.
    x->DeviceInterfaces = list;
    for (ULONG i = 0; i < guids->Count; ++i) {
        status = registerInterface(x->PhysicalDeviceObject, guids->Guids[i], NULL, &list->LinkNames[i]);
        if (!NT_SUCCESS(status))
            return status;
        status = setState(&list->LinkNames[i], TRUE);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}
