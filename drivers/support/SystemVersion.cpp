// The Windows generation index and the consumer-release query.
#include "VexaSupport.h"

VEXA_SUPPORT_API NTSTATUS VexaWH_QuerySystemVersion(SystemVersionIndex* index)
{
    if (!index)
        return STATUS_INVALID_PARAMETER;
    // The newest version is tested first because the call also succeeds for versions below the
    // running one: with WDM 1.30 both tests would pass, and asking for 1.20 first would give 5.
    if (IoIsWdmVersionAvailable(1, 0x30))
        *index = 6;
    else if (IoIsWdmVersionAvailable(1, 0x20))
        *index = 5;
    else
        *index = 4;
    return STATUS_SUCCESS;
}

VEXA_SUPPORT_API NTSTATUS VexaWH_QuerySystem98Gold(void) { return STATUS_UNSUCCESSFUL; }

#if defined(VEXA_SUPPORT_CM)
VEXA_SUPPORT_API NTSTATUS VexaCM_QuerySystemVersion(SystemVersionIndex* index)
{
    return VexaWH_QuerySystemVersion(index);
}
#endif
