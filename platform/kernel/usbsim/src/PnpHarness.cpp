/*
 * Plays the part of the PnP and power managers for one driver and one device object: it calls the
 * driver's AddDevice and sends IRPs, waiting for each to complete. pnp and sendPower build an IRP
 * sized for the current top of the stack and pass it to call, which sends it, waits and frees it.
 * addDevice has to come first if later requests are to pass through the driver.
 */
#include "usbsim/PnpHarness.h"

namespace usbsim {

namespace {

// Stops completion here, so the IRP still belongs to the harness and call can read its status and
// free it after the event is set.
NTSTATUS signal(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS PnpHarness::addDevice()
{
    if (!driver_->DriverExtension || !driver_->DriverExtension->AddDevice)
        return STATUS_NOT_SUPPORTED;
    return driver_->DriverExtension->AddDevice(driver_, pdo_);
}

// Sends the IRP to the top of the PDO's stack and waits for it (the harness's own IRP, freed here).
NTSTATUS PnpHarness::call(PIRP irp, bool power, ULONG_PTR* information)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo_);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &signal, &done, TRUE, TRUE, TRUE);
    const NTSTATUS sent = power ? PoCallDriver(top, irp) : IoCallDriver(top, irp);
    if (sent == STATUS_PENDING) {
        HX_WAIT_LABEL("PnpHarness");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    const NTSTATUS status = irp->IoStatus.Status;
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

NTSTATUS PnpHarness::pnp(UCHAR minor, PVOID argument, ULONG_PTR* information)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo_);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    ObDereferenceObject(top);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Drivers leave the status of a PnP request they do not handle untouched, so this preset value
    // is what comes back then.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = minor;
    next->Parameters.Others.Argument1 = argument;
    if (minor == IRP_MN_QUERY_DEVICE_TEXT) {
        // The text type and the locale id are two fields: the locale id is the high half of
        // the argument.
        const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(argument);
        // An argument of 0x0000040900000000 gives text type 0 and locale 0x0409; the shift needs a
        // 64-bit ULONG_PTR.
        next->Parameters.QueryDeviceText.DeviceTextType = DEVICE_TEXT_TYPE(value & 0xFFFFFFFFu);
        next->Parameters.QueryDeviceText.LocaleId = LCID(value >> 32);
    }
    return call(irp, false, information);
}

NTSTATUS PnpHarness::queryCapabilities(DEVICE_CAPABILITIES& capabilities)
{
    capabilities = DEVICE_CAPABILITIES{};
    capabilities.Size = sizeof(DEVICE_CAPABILITIES);
    capabilities.Version = 1;
    // All bits set marks both fields as unknown until a driver fills them in.
    capabilities.Address = static_cast<ULONG>(-1);
    capabilities.UINumber = static_cast<ULONG>(-1);
    return pnp(IRP_MN_QUERY_CAPABILITIES, &capabilities);
}

NTSTATUS PnpHarness::sendPower(UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state, POWER_ACTION action)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo_);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    ObDereferenceObject(top);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    next->Parameters.Power.Type = type;
    next->Parameters.Power.State = state;
    next->Parameters.Power.ShutdownType = action;
    return call(irp, true);
}

NTSTATUS PnpHarness::systemPower(SYSTEM_POWER_STATE state, POWER_ACTION action)
{
    POWER_STATE s;
    s.SystemState = state;
    // Any state but working is queried first, and a refusal is returned without the set being
    // sent. The return to working is set directly, with PowerActionNone.
    if (state != PowerSystemWorking) {
        const NTSTATUS query = sendPower(IRP_MN_QUERY_POWER, SystemPowerState, s, action);
        if (!NT_SUCCESS(query))
            return query;
    }
    return sendPower(IRP_MN_SET_POWER, SystemPowerState, s, state == PowerSystemWorking ? PowerActionNone : action);
}

} // namespace usbsim
