// The IRP entry points and the pass-down default. Each entry point counts its request in the
// request gate; CREATE, READ and WRITE wait in the hold queue while the gate holds them (before
// the first start, while stopping or leaving D0) and are refused once the device is going away.
#include "usblib/DriverEntry.h"

#include "usblib/BuildVariant.h"
#include "usblib/CallDriver.h"
#include "usblib/DeviceExtension.h"
#include "usblib/Power.h"
#include "usblib/RequestGate.h"

namespace {

typedef PDRIVER_DISPATCH ClassDriverDescriptor::*Slot;

BOOLEAN inHoldMask(const UsbDeviceExtension* x, UCHAR major)
{
    return major < 32 && (x->HoldMask & (1u << major)) != 0;
}

// The serial requests that bring a suspended device back; every other device control skips the
// power steps.
BOOLEAN resumesDevice(PIRP irp)
{
    static const ULONG kCodes[] = {
        0x1B0004, // SET_BAUD_RATE
        0x1B000C, // SET_LINE_CONTROL
        0x1B0010, // SET_BREAK_ON
        0x1B0014, // SET_BREAK_OFF
        0x1B0018, // IMMEDIATE_CHAR
        0x1B0024, // SET_DTR
        0x1B0030, // SET_RTS
        0x1B0038, // SET_XOFF
        0x1B003C, // SET_XON
        0x1B0064, // SET_HANDFLOW
        0x1B007C, // LSRMST_INSERT
    };
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    for (ULONG i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i)
        if (kCodes[i] == code)
            return TRUE;
    return FALSE;
}

enum PowerSteps { kNoPowerSteps, kPowerSteps, kPowerStepsEndResumeAfter };

// The class handler of the slot behind the gate; `self` is the entry point a held request runs
// again when it is replayed. With the power steps a suspended device is brought back to D0
// first and an owed wake is run before the handler, and the idle timer is armed again after a
// resumed request.
NTSTATUS gated(PDEVICE_OBJECT device, PIRP irp, PDRIVER_DISPATCH handler, PVEXA_HELD_ROUTINE self,
               PowerSteps steps = kPowerSteps)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    const BOOLEAN resumed = steps != kNoPowerSteps && VexaUSB_SsResume(device);
    VexaUSB_IoAcquire(x);
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    const LONG hold = InterlockedCompareExchange(&x->HoldState, 0, 0);
    NTSTATUS status;
    if (hold == VEXA_HOLD_REQUESTS && inHoldMask(x, major) && !InterlockedCompareExchange(&x->DeferredWake, 0, 0)) {
        status = VexaUSB_HoldRequest(device, irp, self);
    } else if (hold == VEXA_HOLD_REMOVING && inHoldMask(x, major)) {
        status = VexaUSB_CompleteIrp(irp, STATUS_DELETE_PENDING); // the device is going away
    } else {
        if (steps != kNoPowerSteps)
            VexaUSB_SsRunDeferredWake(device);
        if (resumed && steps == kPowerSteps)
            VexaUSB_SsEndResume(x);
        status = handler(device, irp);
        if (resumed && steps == kPowerStepsEndResumeAfter)
            VexaUSB_SsEndResume(x);
    }
    VexaUSB_IoRelease(x);
    if (resumed)
        VexaUSB_SsRearm(x);
    return status;
}

template <Slot S> PDRIVER_DISPATCH classSlot(PDEVICE_OBJECT device)
{
    const UsbDeviceExtension* x = VexaUSB_Extension(device);
    return x && x->Descriptor ? x->Descriptor->*S : NULL;
}

// The PnP entry points hand the request on ungated: their handlers keep their own count.
template <Slot S> NTSTATUS toClassSlot(PDEVICE_OBJECT device, PIRP irp)
{
    const PDRIVER_DISPATCH handler = classSlot<S>(device);
    return handler ? handler(device, irp) : VexaUSB_PassDown(device, irp);
}

} // namespace

NTSTATUS NTAPI VexaUSB_PassDown(PDEVICE_OBJECT device, PIRP irp)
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
#define VEXA_GATED_ENTRY_POINT_WITHOUT_POWER_STEPS(slot)                                    \
    NTSTATUS VexaUSB_Entry##slot(PDEVICE_OBJECT device, PIRP irp)                           \
    {                                                                                       \
        const PDRIVER_DISPATCH handler = classSlot<&ClassDriverDescriptor::slot>(device);   \
        if (!handler)                                                                       \
            return VexaUSB_PassDown(device, irp);                                           \
        return gated(device, irp, handler, &VexaUSB_Entry##slot, kNoPowerSteps);            \
    }
VEXA_GATED_ENTRY_POINT(Close)
VEXA_GATED_ENTRY_POINT(Cleanup)
VEXA_GATED_ENTRY_POINT(InternalDeviceControl)
VEXA_GATED_ENTRY_POINT(Read)
VEXA_GATED_ENTRY_POINT(Write)
VEXA_GATED_ENTRY_POINT(SystemControl)
VEXA_GATED_ENTRY_POINT(FlushBuffers)
VEXA_GATED_ENTRY_POINT_WITHOUT_POWER_STEPS(QueryInformation)
VEXA_GATED_ENTRY_POINT_WITHOUT_POWER_STEPS(SetInformation)
VEXA_GATED_ENTRY_POINT_WITHOUT_POWER_STEPS(PowerLegacy)
#undef VEXA_GATED_ENTRY_POINT
#undef VEXA_GATED_ENTRY_POINT_WITHOUT_POWER_STEPS

// Only the serial requests that change the line wake a suspended device.
NTSTATUS NTAPI VexaUSB_EntryDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    const PDRIVER_DISPATCH handler = classSlot<&ClassDriverDescriptor::DeviceControl>(device);
    if (!handler)
        return VexaUSB_PassDown(device, irp);
    return gated(device, irp, handler, &VexaUSB_EntryDeviceControl, resumesDevice(irp) ? kPowerSteps : kNoPowerSteps);
}

// The PnP handler counts its request itself: the idle waits of the queries and the removal drain
// must see the count fall back to the device's own reference.
NTSTATUS NTAPI VexaUSB_EntryPnp(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::Pnp>(device, irp);
}

NTSTATUS NTAPI VexaUSB_EntryPnpLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    return toClassSlot<&ClassDriverDescriptor::PnpLegacy>(device, irp);
}

// The power handler gives back the I/O reference and the power-IRP count taken here. A power
// request other than a set or a wait-wake that finds the device suspended brings it back first.
NTSTATUS NTAPI VexaUSB_EntryPower(PDEVICE_OBJECT device, PIRP irp)
{
    const PDRIVER_DISPATCH handler = classSlot<&ClassDriverDescriptor::Power>(device);
    if (!handler)
        return VexaUSB_PassDown(device, irp);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // A wait-wake is meant to stay pending while the device sleeps: it resumes nothing.
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    const BOOLEAN set = minor == IRP_MN_SET_POWER || minor == IRP_MN_WAIT_WAKE;
    const LONG flags = InterlockedCompareExchange(&x->SsFlags, 0, 0);
    const BOOLEAN suspended = VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState;
    const BOOLEAN resumes = flags != 0 && !set && suspended && !(flags & VEXA_SS_RESUMING);
    // From V4.44 on bit 0x800 marks this resume: a following system query waits for D0, and the
    // return to D0 ends the resume (Power.cpp). The older generations have no such mark and end
    // it once the request has been handled, the D0 request being on its way.
    const BOOLEAN marked = VexaUSB_BuildHas(VEXA_V4_44);
    if (resumes) {
        InterlockedOr(&x->SsFlags, marked ? VEXA_SS_RESUMING | VEXA_SS_POWER_RESUME : VEXA_SS_RESUMING);
        VexaUSB_PowerUp(x);
    }
    VexaUSB_AcquirePowerIrp(x);
    const NTSTATUS status = handler(device, irp);
    if (flags != 0 && !set && !suspended) {
        VexaUSB_SsRunDeferredWake(device);
        VexaUSB_SsEndResume(x);
    } else if (resumes && !marked) {
        VexaUSB_SsEndResume(x);
    }
    return status;
}

// One open at a time: a CREATE past a taken gate is refused. The class handler runs with the
// gate taken.
NTSTATUS NTAPI VexaUSB_EntryCreate(PDEVICE_OBJECT device, PIRP irp)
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
    const NTSTATUS status = gated(device, irp, handler, &VexaUSB_EntryCreate, kPowerStepsEndResumeAfter);
    InterlockedDecrement(&x->OpenGate);
    return status;
}
