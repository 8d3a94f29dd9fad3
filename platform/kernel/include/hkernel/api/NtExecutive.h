/*
 * Declares the kernel services that driver code uses to synchronise, wait, defer work and allocate
 * memory, with struct sizes pinned to x64. Events, mutexes, semaphores and timers begin with the
 * same DISPATCHER_HEADER, so the wait calls can take an untyped pointer and find the kind of
 * object in the header. Work moves down in IRQL: a timer that comes due can queue a DPC, which
 * runs at DISPATCH_LEVEL and hands work that must block to a work item at PASSIVE_LEVEL. The
 * caller provides the storage of these objects and initialises it before first use.
 */
#pragma once
// The executive: interrupt request levels, spin locks, dispatcher objects and waits, timers,
// deferred procedure calls, time, pool and executive work items.

// ---- Interrupt request levels (per thread) ----

#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

NTHALAPI KIRQL NTAPI KeGetCurrentIrql(void);
// The previous level goes to *oldIrql and has to be handed back to KeLowerIrql. Nested raises are
// undone in reverse: 0, 1, 2 comes back as 2, 1, 0.
NTHALAPI void NTAPI KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
NTHALAPI void NTAPI KeLowerIrql(KIRQL newIrql);
NTHALAPI KIRQL NTAPI KeRaiseIrqlToDpcLevel(void);
// Called at the start of pageable code: the caller must run at APC_LEVEL or below.
NTKERNELAPI void NTAPI HxCheckPageable(PCSTR function);
// __func__ expands to the enclosing function's name, so the macro has to stand inside a function
// body, ahead of the code it guards.
#define PAGED_CODE() HxCheckPageable(__func__)

// ---- Spin locks ----

FORCEINLINE void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }
// Returns the IRQL held before the raise to DISPATCH_LEVEL, which KeReleaseSpinLock needs to
// restore it. The lock is not recursive: a holder that takes it again deadlocks. Blocking waits
// are ruled out until the release.
NTKERNELAPI KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock);
#define KeAcquireSpinLock(lock, oldIrql) (*(oldIrql) = KeAcquireSpinLockRaiseToDpc(lock))
NTKERNELAPI void NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql);
// Neither raises nor reports an IRQL, so the caller must already be at DISPATCH_LEVEL, as in a
// DPC. Pair it with KeReleaseSpinLockFromDpcLevel, which has no level to restore.
NTKERNELAPI void NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
NTKERNELAPI void NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);
NTKERNELAPI BOOLEAN NTAPI KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);

// Takes the lock itself, so the caller must not hold it. Returns the entry that was first before,
// or NULL for an empty list, which tells a producer that the consumer may need starting.
NTKERNELAPI PLIST_ENTRY NTAPI ExInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry,
                                                          PKSPIN_LOCK lock);
NTKERNELAPI PLIST_ENTRY NTAPI ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry,
                                                          PKSPIN_LOCK lock);
NTKERNELAPI PLIST_ENTRY NTAPI ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock);

// ---- Dispatcher objects ----

typedef enum _KOBJECTS {
    // The values match the type enums below: events are 0 plus EVENT_TYPE and timers 8 plus
    // TIMER_TYPE, so SynchronizationTimer (1) corresponds to 9. Reordering either enum would break
    // the match.
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    ProcessObject = 3,
    QueueObject = 4,
    SemaphoreObject = 5,
    ThreadObject = 6,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
} KOBJECTS;

typedef struct _DISPATCHER_HEADER {
    UCHAR Type; // KOBJECTS
    UCHAR Signalling;
    UCHAR Size; // in 32-bit words
    UCHAR Reserved1;
    // Above zero means signalled. A semaphore keeps its remaining count here, and a free mutex
    // holds 1.
    LONG SignalState;
    LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;
typedef enum _MODE { KernelMode, UserMode, MaximumMode } MODE;
typedef enum _KWAIT_REASON {
    Executive,
    FreePage,
    PageIn,
    PoolAllocation,
    DelayExecution,
    Suspended,
    UserRequest,
    WrExecutive,
    WrFreePage,
    WrPageIn,
    WrPoolAllocation,
    WrDelayExecution,
    WrSuspended,
    WrUserRequest,
} KWAIT_REASON;

typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KMUTANT {
    DISPATCHER_HEADER Header;
    LIST_ENTRY MutantListEntry;
    struct _KTHREAD* OwnerThread;
    BOOLEAN Abandoned;
    UCHAR ApcDisable;
} KMUTANT, *PKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

typedef struct _KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

typedef struct _KWAIT_BLOCK {
    PVOID Reserved[6];
} KWAIT_BLOCK, *PKWAIT_BLOCK;
// A wait on up to 3 objects may pass NULL for waitBlocks. For 4 to 64, KeWaitForMultipleObjects
// needs an array with one KWAIT_BLOCK per object, kept valid until the wait ends.
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

typedef struct _KTHREAD* PKTHREAD;
typedef struct _KTHREAD* PRKTHREAD;
typedef struct _KTHREAD* PETHREAD;

NTKERNELAPI void NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous signal state. Passing TRUE for wait promises that a KeWait call follows at
// once, so use FALSE otherwise.
NTKERNELAPI LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
NTKERNELAPI LONG NTAPI KeResetEvent(PRKEVENT event);
NTKERNELAPI void NTAPI KeClearEvent(PRKEVENT event);
NTKERNELAPI LONG NTAPI KeReadStateEvent(PRKEVENT event);
NTKERNELAPI LONG NTAPI KePulseEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);

NTKERNELAPI void NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG level);
NTKERNELAPI LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
NTKERNELAPI LONG NTAPI KeReadStateMutex(PRKMUTEX mutex);

NTKERNELAPI void NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
NTKERNELAPI LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment,
                                          LONG adjustment, BOOLEAN wait);
NTKERNELAPI LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore);

// Waits. A time-out is in 100 ns units: negative relative, positive absolute system time, zero
// a poll, none for ever. Only a poll is allowed above PASSIVE_LEVEL.
NTKERNELAPI NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON reason,
                                                 KPROCESSOR_MODE mode, BOOLEAN alertable,
                                                 PLARGE_INTEGER timeout);
// With WaitAny, success is STATUS_WAIT_0 plus the index of the object: index 2 gives status 2.
// STATUS_TIMEOUT is a success code as well, so NT_SUCCESS alone cannot tell a time-out from a
// satisfied wait.
NTKERNELAPI NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE type,
                                                    KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                                    BOOLEAN alertable, PLARGE_INTEGER timeout,
                                                    PKWAIT_BLOCK waitBlocks);
#define KeWaitForMutexObject KeWaitForSingleObject
NTKERNELAPI NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                                  PLARGE_INTEGER interval);

// ---- Fast mutexes (raise to APC_LEVEL while held) ----

typedef struct _FAST_MUTEX {
    LONG Count;
    PVOID Owner;
    ULONG Contention;
    KEVENT Event;
    // ExAcquireFastMutex returns nothing, so the level to restore is kept in the mutex for the
    // release. The struct has no dispatcher header at its front and cannot be passed to the KeWait
    // calls.
    ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;

NTKERNELAPI void NTAPI ExInitializeFastMutex(PFAST_MUTEX mutex);
NTKERNELAPI void NTAPI ExAcquireFastMutex(PFAST_MUTEX mutex);
NTKERNELAPI void NTAPI ExReleaseFastMutex(PFAST_MUTEX mutex);
NTKERNELAPI BOOLEAN NTAPI ExTryToAcquireFastMutex(PFAST_MUTEX mutex);

// ---- Deferred procedure calls and timers ----

struct _KDPC;
// deferredContext is fixed by KeInitializeDpc, while the two system arguments come from the
// KeInsertQueueDpc call that queued the DPC.
typedef void KDEFERRED_ROUTINE(struct _KDPC* dpc, PVOID deferredContext, PVOID systemArgument1,
                               PVOID systemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

typedef enum _KDPC_IMPORTANCE { LowImportance, MediumImportance, HighImportance } KDPC_IMPORTANCE;

typedef struct _KDPC {
    UCHAR Type;
    UCHAR Importance;
    volatile USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile PVOID DpcData;
} KDPC, *PKDPC, *PRKDPC;

typedef struct _KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;
    LIST_ENTRY TimerListEntry;
    struct _KDPC* Dpc;
    ULONG Processor;
    LONG Period;
} KTIMER, *PKTIMER, *PRKTIMER;

NTKERNELAPI void NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// Returns FALSE if the DPC is already queued; the new arguments are then dropped and the routine
// runs once, not twice.
NTKERNELAPI BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1,
                                           PVOID systemArgument2);
NTKERNELAPI BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC dpc);
// KeCancelTimer leaves a DPC that the timer has already queued, so flush after cancelling and
// before freeing memory the routine uses.
NTKERNELAPI void NTAPI KeFlushQueuedDpcs(void);
NTKERNELAPI void NTAPI KeSetTargetProcessorDpc(PRKDPC dpc, CCHAR number);
NTKERNELAPI void NTAPI KeSetImportanceDpc(PRKDPC dpc, KDPC_IMPORTANCE importance);

NTKERNELAPI void NTAPI KeInitializeTimer(PKTIMER timer);
NTKERNELAPI void NTAPI KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// TRUE when the timer was already queued (it is re-queued with the new due time).
NTKERNELAPI BOOLEAN NTAPI KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
// Period in milliseconds, 0 for a one-shot timer.
NTKERNELAPI BOOLEAN NTAPI KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period,
                                       PKDPC dpc);
// TRUE only when the timer was queued and has been removed.
NTKERNELAPI BOOLEAN NTAPI KeCancelTimer(PKTIMER timer);
NTKERNELAPI BOOLEAN NTAPI KeReadStateTimer(PKTIMER timer);

// ---- Time (virtual: it moves only when the test advances it) ----

NTKERNELAPI ULONGLONG NTAPI KeQueryInterruptTime(void);
NTKERNELAPI void NTAPI KeQuerySystemTime(PLARGE_INTEGER currentTime);
NTKERNELAPI void NTAPI KeQueryTickCount(PLARGE_INTEGER tickCount);
// The number of 100 ns units in one tick. Multiply a tick count by it to get time: at 156,250
// units, 64 ticks make 10,000,000, or one second.
NTKERNELAPI ULONG NTAPI KeQueryTimeIncrement(void);
NTKERNELAPI LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER frequency);
NTKERNELAPI ULONG NTAPI KeGetCurrentProcessorNumber(void);
NTKERNELAPI PKTHREAD NTAPI KeGetCurrentThread(void);
#define PsGetCurrentThread() ((PETHREAD)KeGetCurrentThread())

// ---- Pool ----

typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    DontUseThisType = 3,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolCacheAlignedMustS = 6,
    MaxPoolType = 7,
    NonPagedPoolNx = 512,
} POOL_TYPE;
// Ored into the pool type for ExAllocatePoolWithQuotaTag, so that failure gives NULL rather than
// an exception. PagedPool with it is 9, an int that C++ needs cast back to POOL_TYPE.
#define POOL_QUOTA_FAIL_INSTEAD_OF_RAISE 8

NTKERNELAPI PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
NTKERNELAPI PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T size);
NTKERNELAPI PVOID NTAPI ExAllocatePoolWithQuotaTag(POOL_TYPE type, SIZE_T size, ULONG tag);
NTKERNELAPI void NTAPI ExFreePool(PVOID block);
NTKERNELAPI void NTAPI ExFreePoolWithTag(PVOID block, ULONG tag);

// ---- Executive work items (run at PASSIVE_LEVEL in a system worker thread) ----

typedef enum _WORK_QUEUE_TYPE {
    CriticalWorkQueue,
    DelayedWorkQueue,
    HyperCriticalWorkQueue,
    MaximumWorkQueue,
} WORK_QUEUE_TYPE;

typedef void WORKER_THREAD_ROUTINE(PVOID parameter);
typedef WORKER_THREAD_ROUTINE* PWORKER_THREAD_ROUTINE;

typedef struct _WORK_QUEUE_ITEM {
    LIST_ENTRY List;
    PWORKER_THREAD_ROUTINE WorkerRoutine;
    volatile PVOID Parameter;
} WORK_QUEUE_ITEM, *PWORK_QUEUE_ITEM;

// Evaluates item three times, so the argument must have no side effects. Do not run it on an item
// that is still queued: clearing Flink would cut the queue's links.
#define ExInitializeWorkItem(item, routine, parameter)                                       \
    do {                                                                                    \
        (item)->WorkerRoutine = (routine);                                                  \
        (item)->Parameter = (parameter);                                                    \
        (item)->List.Flink = NULL;                                                          \
    } while (0)
NTKERNELAPI void NTAPI ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queueType);

static_assert(sizeof(DISPATCHER_HEADER) == 24 && sizeof(KEVENT) == 24, "x64 event size");
// KTIMER is 24 bytes of header, 8 of due time, 16 of links, 8 of DPC pointer and two 4-byte
// fields: 64. A new field would fail here.
static_assert(sizeof(KTIMER) == 64 && sizeof(KDPC) == 64, "x64 timer and DPC sizes");
static_assert(sizeof(WORK_QUEUE_ITEM) == 32, "x64 work queue item size");
