// Routine look-ups: the addresses of kernel routines, handed out at run time so that a driver
// file does not import them directly.
#include "VexaSupport.h"

namespace {

// Both parameters deduce the same Routine type, so a look-up whose out pointer does not match the
// routine's signature and calling convention fails to compile.
template <typename Routine>
NTSTATUS handOut(Routine* address, Routine routine)
{
    if (!address)
        return STATUS_INVALID_PARAMETER;
    *address = routine;
    return STATUS_SUCCESS;
}

} // namespace

// For PoCallDriver this defines VexaWH_FindPoCallDriver, which stores &PoCallDriver. The header's
// list also drives the declarations, so one new X entry there yields the pointer type, the
// prototype and this body.
#define VEXA_SUPPORT_DEFINE_LOOKUP(routine)                                                 \
    VEXA_SUPPORT_API NTSTATUS VexaWH_Find##routine(VEXA_##routine##_ROUTINE* address)       \
    {                                                                                       \
        return handOut(address, &routine);                                                  \
    }
VEXA_SUPPORT_KERNEL_LOOKUPS(VEXA_SUPPORT_DEFINE_LOOKUP)
#undef VEXA_SUPPORT_DEFINE_LOOKUP

VEXA_SUPPORT_API PULONG VexaWH_SetDeviceBusy(PULONG idleCounter)
{
    *idleCounter = 0;
    // The result is the pointer passed in, not the counter's former value.
    return idleCounter;
}

VEXA_SUPPORT_API NTSTATUS VexaWH_FindPoSetDeviceBusy(VEXA_SET_DEVICE_BUSY_ROUTINE* address)
{
    // PoSetDeviceBusy is a macro in the WDK headers and has no address to take, so the local
    // routine stands in for it.
    return handOut(address, &VexaWH_SetDeviceBusy);
}

#if defined(VEXA_SUPPORT_WH)
VEXA_SUPPORT_API NTSTATUS
VexaWH_FindIoGetAttachedDeviceReference(VEXA_IoGetAttachedDeviceReference_ROUTINE* address)
{
    return handOut(address, &IoGetAttachedDeviceReference);
}
#endif

#if defined(VEXA_SUPPORT_CM)
VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoCallDriver(VEXA_PoCallDriver_ROUTINE* address)
{
    // The forwarder adds no check of its own; a null address gets STATUS_INVALID_PARAMETER from
    // handOut.
    return VexaWH_FindPoCallDriver(address);
}

VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoStartNextPowerIrp(VEXA_PoStartNextPowerIrp_ROUTINE* address)
{
    return VexaWH_FindPoStartNextPowerIrp(address);
}

VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoRequestPowerIrp(VEXA_PoRequestPowerIrp_ROUTINE* address)
{
    return VexaWH_FindPoRequestPowerIrp(address);
}

VEXA_SUPPORT_API NTSTATUS
VexaCM_FindIoOpenDeviceRegistryKey(VEXA_IoOpenDeviceRegistryKey_ROUTINE* address)
{
    return VexaWH_FindIoOpenDeviceRegistryKey(address);
}
#endif
