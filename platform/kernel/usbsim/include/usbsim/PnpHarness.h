#pragma once
// Plays the Plug and Play manager and the power manager on one driver stack built over a PDO:
// AddDevice, the PnP requests (each sent to the top of the stack and waited for), and system
// power sequences whose device IRPs the power policy owner requests with PoRequestPowerIrp.
#include "hkernel/KernelApi.h"

namespace usbsim {

class PnpHarness {
public:
    PnpHarness(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) : driver_(driver), pdo_(pdo) {}

    NTSTATUS addDevice();
    NTSTATUS start() { return pnp(IRP_MN_START_DEVICE); }
    NTSTATUS queryStop() { return pnp(IRP_MN_QUERY_STOP_DEVICE); }
    NTSTATUS stop() { return pnp(IRP_MN_STOP_DEVICE); }
    NTSTATUS cancelStop() { return pnp(IRP_MN_CANCEL_STOP_DEVICE); }
    NTSTATUS queryRemove() { return pnp(IRP_MN_QUERY_REMOVE_DEVICE); }
    NTSTATUS cancelRemove() { return pnp(IRP_MN_CANCEL_REMOVE_DEVICE); }
    NTSTATUS surpriseRemoval() { return pnp(IRP_MN_SURPRISE_REMOVAL); }
    NTSTATUS remove() { return pnp(IRP_MN_REMOVE_DEVICE); }
    // Any PnP request (STATUS_NOT_SUPPORTED until a driver answers it); `argument` goes into
    // Parameters.Others.Argument1 (the capabilities record of QUERY_CAPABILITIES, for example;
    // the id type of QUERY_ID, the relation type of QUERY_DEVICE_RELATIONS; for QUERY_DEVICE_TEXT
    // the text type in the low and the locale id in the high 32 bits). `information`
    // (optional) gets IoStatus.Information: the answer of a query, which the caller then owns.
    NTSTATUS pnp(UCHAR minor, PVOID argument = nullptr, ULONG_PTR* information = nullptr);
    NTSTATUS queryCapabilities(DEVICE_CAPABILITIES& capabilities);

    // System power: QUERY_POWER then SET_POWER for the state; a failed query stops the sequence
    // (the query's status is returned). Back to S0 is only a SET_POWER.
    NTSTATUS systemPower(SYSTEM_POWER_STATE state, POWER_ACTION action = PowerActionSleep);
    NTSTATUS sendPower(UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state, POWER_ACTION action);
    NTSTATUS sleep(SYSTEM_POWER_STATE state = PowerSystemSleeping3) { return systemPower(state); }
    NTSTATUS hibernate() { return systemPower(PowerSystemHibernate, PowerActionHibernate); }
    NTSTATUS shutdown() { return systemPower(PowerSystemShutdown, PowerActionShutdown); }
    NTSTATUS resume() { return systemPower(PowerSystemWorking); }

private:
    NTSTATUS call(PIRP irp, bool power, ULONG_PTR* information = nullptr);
    PDRIVER_OBJECT driver_;
    PDEVICE_OBJECT pdo_;
};

} // namespace usbsim
