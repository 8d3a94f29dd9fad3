// Delayed dereference: an object stays referenced until 20 ms after its item has been picked up
// by a system worker thread and the item's routine has run.
#include "VexaSupport.h"

#define VEXA_SUPPORT_TAG HX_TAG('d', 'H', 'W', 'V')

// One item serves one submission: the worker frees it, so a caller must neither submit it twice
// nor free it afterwards.
struct DelayedDereferenceItem {
    WORK_QUEUE_ITEM WorkItem; // parameter: the item itself
    PVOID Object;
    PVEXA_DELAYED_DEREFERENCE_ROUTINE Routine;
    PVOID Context;
};

VEXA_SUPPORT_API DelayedDereferenceItem*
VexaWH_CreateDelayedDereferenceItem(PVOID object, PVEXA_DELAYED_DEREFERENCE_ROUTINE routine,
                                    PVOID context)
{
    if (!object || !routine)
        return NULL;
    auto* item = static_cast<DelayedDereferenceItem*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(DelayedDereferenceItem), VEXA_SUPPORT_TAG));
    if (!item)
        return NULL;
    // The item passes itself as the worker's parameter. No reference is taken here, so the caller
    // must keep the object alive until submission.
    ExInitializeWorkItem(&item->WorkItem, VexaWH_DelayedDereferenceWorker, item);
    item->Object = object;
    item->Routine = routine;
    item->Context = context;
    return item;
}

VEXA_SUPPORT_API NTSTATUS VexaWH_SubmitDelayedDereferenceItem(DelayedDereferenceItem* item,
                                                              WORK_QUEUE_TYPE queueType)
{
    if (!item)
        return STATUS_INVALID_PARAMETER;
    // The reference must come before the queueing: the worker may run, free the item and drop this
    // reference before ExQueueWorkItem returns. For the same reason the item is not touched after
    // that call.
    ObfReferenceObject(item->Object);
    ExQueueWorkItem(&item->WorkItem, queueType);
    return STATUS_SUCCESS;
}

VEXA_SUPPORT_API VOID VexaWH_DelayedDereferenceWorker(PVOID parameter)
{
    auto* item = static_cast<DelayedDereferenceItem*>(parameter);
    // The fields are copied out because the item goes back to the pool before the wait.
    const PVOID object = item->Object;
    const PVEXA_DELAYED_DEREFERENCE_ROUTINE routine = item->Routine;
    const PVOID context = item->Context;
    ExFreePoolWithTag(item, VEXA_SUPPORT_TAG);

    LARGE_INTEGER delay;
    // A negative value counts from now in 100 ns units: 200000 * 100 ns = 20 ms.
    delay.QuadPart = -200000; // 20 ms, relative
    HX_WAIT_LABEL("VexaWH_DelayedDereferenceWorker");
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    routine(context);
    ObfDereferenceObject(object);
}
