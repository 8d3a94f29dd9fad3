// Driver entry and unload: the entry points a descriptor's handler slots give the driver object,
// by the system version index.
#include "usblib/DriverEntry.h"

#include "VexaSupport.h"
#include "usblib/DeviceDeletion.h"

namespace {

// The entry point of a slot pair that differs on index 1 (IRP_MJ_PNP, IRP_MJ_POWER): there a
// legacy slot of its own selects the legacy entry, one equal to the normal slot the normal entry,
// an empty one nothing; on the other indexes the normal slot decides.
PDRIVER_DISPATCH pairedEntry(ULONG index, PDRIVER_DISPATCH normalSlot, PDRIVER_DISPATCH legacySlot,
                             PDRIVER_DISPATCH normalEntry, PDRIVER_DISPATCH legacyEntry)
{
    if (index == 1) {
        if (!legacySlot)
            return NULL;
        return legacySlot == normalSlot ? normalEntry : legacyEntry;
    }
    return normalSlot ? normalEntry : NULL;
}

// SYSTEM_CONTROL exists from index 2 on; the library knows the generations up to index 7.
bool hasSystemControl(ULONG index) { return index >= 2 && index <= 7; }

void install(PDRIVER_OBJECT driver, UCHAR major, PDRIVER_DISPATCH entry)
{
    if (entry)
        driver->MajorFunction[major] = entry;
}

} // namespace

NTSTATUS VexaUSB_DriverEntry(const ClassDriverDescriptor* descriptor, PDRIVER_OBJECT driver,
                             PUNICODE_STRING registryPath)
{
    if (!descriptor || !driver)
        return STATUS_INVALID_PARAMETER;
    SystemVersionIndex index = 0;
    const NTSTATUS status = VexaWH_QuerySystemVersion(&index);
    if (!NT_SUCCESS(status))
        return status;

    for (PDRIVER_DISPATCH& entry : driver->MajorFunction)
        entry = &VexaUSB_PassDown;
    driver->DriverUnload = &VexaUSB_Unload;
    driver->DriverExtension->AddDevice = descriptor->AddDevice;

    const ClassDriverDescriptor& d = *descriptor;
    const struct {
        UCHAR major;
        PDRIVER_DISPATCH slot;
        PDRIVER_DISPATCH entry;
    } simple[] = {
        {IRP_MJ_CREATE, d.Create, &VexaUSB_EntryCreate},
        {IRP_MJ_CLOSE, d.Close, &VexaUSB_EntryClose},
        {IRP_MJ_CLEANUP, d.Cleanup, &VexaUSB_EntryCleanup},
        {IRP_MJ_DEVICE_CONTROL, d.DeviceControl, &VexaUSB_EntryDeviceControl},
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, d.InternalDeviceControl,
         &VexaUSB_EntryInternalDeviceControl},
        {IRP_MJ_READ, d.Read, &VexaUSB_EntryRead},
        {IRP_MJ_WRITE, d.Write, &VexaUSB_EntryWrite},
        {IRP_MJ_QUERY_INFORMATION, d.QueryInformation, &VexaUSB_EntryQueryInformation},
        {IRP_MJ_SET_INFORMATION, d.SetInformation, &VexaUSB_EntrySetInformation},
        {IRP_MJ_FLUSH_BUFFERS, d.FlushBuffers, &VexaUSB_EntryFlushBuffers},
    };
    for (const auto& s : simple)
        if (s.slot)
            install(driver, s.major, s.entry);
    install(driver, IRP_MJ_POWER,
            pairedEntry(index, d.Power, d.PowerLegacy, &VexaUSB_EntryPower, &VexaUSB_EntryPowerLegacy));
    install(driver, IRP_MJ_PNP,
            pairedEntry(index, d.Pnp, d.PnpLegacy, &VexaUSB_EntryPnp, &VexaUSB_EntryPnpLegacy));
    if (d.SystemControl && hasSystemControl(index))
        install(driver, IRP_MJ_SYSTEM_CONTROL, &VexaUSB_EntrySystemControl);

    return d.DriverEntryHook ? d.DriverEntryHook(driver, registryPath) : STATUS_SUCCESS;
}

VOID NTAPI VexaUSB_Unload(PDRIVER_OBJECT driver)
{
    PDEVICE_OBJECT device = driver ? driver->DeviceObject : NULL;
    while (device) {
        const PDEVICE_OBJECT next = device->NextDevice;
        VexaUSB_DeconfigureAndUnlink(device);
        VexaUSB_DeleteDevice(device);
        device = next;
    }
}
