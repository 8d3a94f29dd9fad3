// The modem class driver's descriptor and entry points.
#include "serial/ModemDriver.h"

#include "serial/Protocol.h"
#include "serial/RequestQueues.h"
#include "serial/SerialExtension.h"
#include "usblib/AddDevice.h"
#include "usblib/DriverEntry.h"
#include "usblib/PnpDispatch.h"
#include "usblib/Power.h"

namespace {

// Fills one static descriptor with the modem functions and hands it to the shared USB layer, both
// when the driver loads and when a device is added. Each route goes through VexaMODEM_Descriptor,
// which fills the structure on the first call and returns the same object afterwards. The function
// match list is stored separately, so it can be set before or after that first fill.
NTSTATUS removeLinks(PDEVICE_OBJECT device)
{
    return VexaMODEM_RemoveSymbolicLinks(device);
}

// Filled at the driver entry: no global constructors run in a kernel image.
ClassDriverDescriptor modemDescriptor;

} // namespace

const ClassDriverDescriptor* VexaMODEM_Descriptor()
{
    ClassDriverDescriptor& d = modemDescriptor;
    // The static descriptor starts zeroed, so a matching tag means an earlier call has filled it.
    // No lock is taken: the first call must be over before others can run in parallel.
    if (d.Tag == VEXA_CLASS_DESCRIPTOR_TAG)
        return &d;
    d.AddDevice = &VexaMODEM_AddDevice;
    d.DeviceInit = &VexaMODEM_InitSerialDevice;
    d.DeviceTeardown = &VexaMODEM_TeardownDevice;
    d.StartDevice = &VexaMODEM_StartDevice;
    d.StopDevice = &VexaMODEM_StopDevice;
    d.SurpriseRemoval = &VexaMODEM_SurpriseRemoval;
    d.Wake = &VexaMODEM_Wake;
    d.QueryPower = &VexaMODEM_QueryPower;
    d.PreDelete = &VexaMODEM_PreDelete;
    d.QueryDeviceRelations = &VexaMODEM_QueryDeviceRelations;
    d.SetPowerNotice = &VexaMODEM_SetPowerSeen;
    d.InternalDeviceControl = &VexaMODEM_InternalDeviceControl;
    d.CreateSymbolicLink = &VexaMODEM_CreateSymbolicLink;
    d.RemoveSymbolicLinks = &removeLinks;
    d.SymbolicLinkTemplate = HX_WTEXT("\\DosDevices\\sulvarmdm###");
    d.DeviceNameTemplate = HX_WTEXT("\\Device\\sulvarmdm###");
    d.DeviceType = FILE_DEVICE_SERIAL_PORT;
    d.Read = &VexaMODEM_Read;
    d.Write = &VexaMODEM_Write;
    d.FlushBuffers = &VexaMODEM_Flush;
    d.Create = &VexaMODEM_Create;
    d.Close = &VexaMODEM_Close;
    d.Cleanup = &VexaMODEM_Cleanup;
    d.DeviceControl = &VexaMODEM_DeviceControl;
    d.QueryInformation = &VexaMODEM_QueryInformation;
    d.Pnp = &VexaUSB_DispatchPnp;
    d.PnpLegacy = &VexaUSB_DispatchPnpLegacy;
    d.Power = &VexaUSB_DispatchPower;
    d.PowerLegacy = &VexaUSB_DispatchPowerLegacy;
    d.SystemControl = &VexaUSB_DispatchSystemControl;
    d.SetInformation = &VexaMODEM_SetInformation;
    d.Reserved51 = 1;
    // The tag goes in last because it marks the descriptor as complete for the test at the top.
    d.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    return &d;
}

VOID VexaMODEM_SetFunctionMatchList(const FunctionMatchEntry* list)
{
    // The cast is legal because the object behind the pointer is not const; the fill leaves this
    // field alone.
    const_cast<ClassDriverDescriptor*>(VexaMODEM_Descriptor())->FunctionMatchList = list;
}

NTSTATUS VexaMODEM_DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return VexaUSB_DriverEntry(VexaMODEM_Descriptor(), driver, registryPath);
}

NTSTATUS NTAPI VexaMODEM_AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice)
{
    return VexaUSB_AddDevice(VexaMODEM_Descriptor(), driver, physicalDevice);
}
