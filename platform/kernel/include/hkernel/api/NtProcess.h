#pragma once
// System threads: created by a driver, run at PASSIVE_LEVEL until their start routine returns
// or they call PsTerminateSystemThread. A thread object is a dispatcher object that is signalled
// once the thread has ended, so that the creator can wait for it.

typedef void KSTART_ROUTINE(PVOID startContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)

#define LOW_PRIORITY 0
#define LOW_REALTIME_PRIORITY 16
#define HIGH_PRIORITY 31
#define MAXIMUM_PRIORITY 32

// The handle owns one reference on the thread object (ZwClose drops it); with no process handle
// the thread belongs to the system process.
NTKERNELAPI NTSTATUS NTAPI PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess,
                                                POBJECT_ATTRIBUTES objectAttributes,
                                                HANDLE processHandle, PCLIENT_ID clientId,
                                                PKSTART_ROUTINE startRoutine, PVOID startContext);
// Ends the calling system thread; it does not return.
NTKERNELAPI NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS exitStatus);
// Returns the previous priority.
NTKERNELAPI KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
NTKERNELAPI KPRIORITY NTAPI KeQueryPriorityThread(PKTHREAD thread);

static_assert(sizeof(CLIENT_ID) == 16, "x64 client id");
