// The IRP entry points and the pass-down default. Each entry point counts its request in the
// request gate; CREATE, READ and WRITE wait in the hold queue while the gate holds them (before
// the first start, while stopping or leaving D0) and are refused once the device is going away.
#include "usblib/DriverEntry.h"

#include "usblib/CallDriver.h"
#include "usblib/DeviceExtension.h"
#include "usblib/RequestGate.h"

namespace {

typedef PDRIVER_DISPATCH ClassDriverDescriptor::*Slot;

BOOLEAN inHoldMask(const UsbDeviceExtension* x, UCHAR major)
{
    return major < 32 && (x->HoldMask & (1u << major)) != 0;
}

// The class handler of the slot behind the gate; `self` is the entry point a held request runs
// again when it is replayed.
NTSTATUS gated(PDEVICE_OBJECT device, PIRP irp, PDRIVER_DISPATCH handler, PVEXA_HELD_ROUTINE self)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    VexaUSB_IoAcquire(x);
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    const LONG hold = InterlockedCompareExchange(&x->HoldState, 0, 0);
    NTSTATUS status;
    if (hold == VEXA_HOLD_REQUESTS && inHoldMask(x, major))
        status = VexaUSB_HoldRequest(device, irp, self);
    else if (hold == VEXA_HOLD_REMOVING && inHoldMask(x, major))
        status = VexaUSB_CompleteIrp(irp, STATUS_DELETE_PENDING); // the device is going away
    else
        status = handler(device, irp);
    VexaUSB_IoRelease(x);
    return status;
}

template <Slot S> PDRIVER_DISPATCH classSlot(PDEVICE_OBJECT device)
{
    const UsbDeviceExtension* x = VexaUSB_Extension(device);
    return x && x->Descriptor ? x->Descriptor->*S : NULL;
}

// The PnP and power entry points hand the request on ungated: their handlers keep their own count.
template <Slot S> NTSTATUS toClassSlot(PDEVICE_OBJECT device, PIRP irp)
{
    const PDRIVER_DISPATCH handler = classSlot<S>(device);
    return handler ? handler(device, irp) : VexaUSB_PassDown(device, irp);
}

} // namespace

NTSTATUS VexaUSB_PassDown(PDEVICE_OBJECT device, PIRP irp)
{
    const UsbDeviceExtension* extension = VexaUSB_Extension(device);
    if (!extension || !extension->LowerDeviceObject)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->LowerDeviceObject, irp);
}

#define VEXA_GATED_ENTRY_POINT(slot)                                                        \
    NTSTATUS VexaUSB_Entry##slot(PDEVICE_OBJECT device, PIRP irp)                           \
    {                                                                                       \
        const PDRIVER_DISPATCH handler = classSlot<&ClassDriverDescriptor::slot>(device);   \
        if (!handler)                                                                       \
            return VexaUSB_PassDown(device, irp);                                           \
        return gated(device, irp, handler, &VexaUSB_Entry##slot);                           \
    }
VEXA_GATED_ENTRY_POINT(Close)
VEXA_GATED_ENTRY_POINT(Cleanup)
VEXA_GATED_ENTRY_POINT(DeviceControl)
VEXA_GATED_ENTRY_POINT(InternalDeviceControl)
VEXA_GATED_ENTRY_POINT(Read)
VEXA_GATED_ENTRY_POINT(Write)
VEXA_GATED_ENTRY_POINT(QueryInformation)
VEXA_GATED_ENTRY_POINT(SetInformation)
VEXA_GATED_ENTRY_POINT(SystemControl)
VEXA_GATED_ENTRY_POINT(FlushBuffers)
#undef VEXA_GATED_ENTRY_POINT

// The PnP handler counts its request itself: the idle waits of the queries and the removal drain
// must see the count fall back to the device's own reference.
NTSTATUS VexaUSB_EntryPnp(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::Pnp>(device, irp);
}

NTSTATUS VexaUSB_EntryPnpLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::PnpLegacy>(device, irp);
}

NTSTATUS VexaUSB_EntryPower(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::Power>(device, irp);
}

NTSTATUS VexaUSB_EntryPowerLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::PowerLegacy>(device, irp);
}

// One open at a time: a CREATE past a taken gate is refused. The class handler runs with the
// gate taken.
NTSTATUS VexaUSB_EntryCreate(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return VexaUSB_PassDown(device, irp);
    const PDRIVER_DISPATCH handler = classSlot<&ClassDriverDescriptor::Create>(device);
    if (InterlockedIncrement(&x->OpenGate) > 1 || !handler) {
        InterlockedDecrement(&x->OpenGate);
        return VexaUSB_CompleteIrp(irp, STATUS_ACCESS_DENIED);
    }
    InterlockedIncrement(&x->SsOpenCount);
    const NTSTATUS status = gated(device, irp, handler, &VexaUSB_EntryCreate);
    InterlockedDecrement(&x->OpenGate);
    return status;
}
