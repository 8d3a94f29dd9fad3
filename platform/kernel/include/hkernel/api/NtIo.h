/*
 * Declares the objects and calls through which drivers create devices, stack them and pass I/O
 * requests between them. A request is an IRP followed by an array of stack locations, one per
 * driver; IoCallDriver steps down that array, and completion climbs back up through the completion
 * routines stored in it. The inline helpers only edit the current or next location, so their order
 * relative to IoCallDriver decides what the lower driver sees. Device objects link upward through
 * AttachedDevice, while file objects tie an open to the device it named. References, cancel
 * routines and pending marks settle who may touch an object at a given moment.
 */
#pragma once
// The I/O manager and object manager: objects and references, MDLs, IRPs and their stack
// locations, device, driver and file objects, names and symbolic links, cancellation and I/O
// work items.

// ---- Access rights, object attributes and the object manager ----

#define DELETE 0x00010000
#define READ_CONTROL 0x00020000
#define WRITE_DAC 0x00040000
#define WRITE_OWNER 0x00080000
#define SYNCHRONIZE 0x00100000
// The four rights from DELETE to WRITE_OWNER, 0x10000 to 0x80000, add up to 0xF0000.
// STANDARD_RIGHTS_ALL adds SYNCHRONIZE to reach 0x1F0000.
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_ALL 0x10000000
#define MAXIMUM_ALLOWED 0x02000000

#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
// Works out to 0x1F01FF. The 0x1FF part covers nine file-specific bits, including 0x40, which has
// no name in the list above.
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
// Works out to 0x120089, and FILE_GENERIC_WRITE to 0x120116. Both contain READ_CONTROL and
// SYNCHRONIZE, so testing for a shared bit does not tell read from write; test FILE_READ_DATA or
// FILE_WRITE_DATA.
#define FILE_GENERIC_READ                                                                   \
    (STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE)
#define FILE_GENERIC_WRITE                                                                  \
    (STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |      \
     FILE_APPEND_DATA | SYNCHRONIZE)

#define OBJ_INHERIT 0x00000002
#define OBJ_PERMANENT 0x00000010
#define OBJ_EXCLUSIVE 0x00000020
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_OPENIF 0x00000080
#define OBJ_OPENLINK 0x00000100
#define OBJ_KERNEL_HANDLE 0x00000200
#define OBJ_FORCE_ACCESS_CHECK 0x00000400

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// Stores the pointers without copying what they refer to, so the name string and security
// descriptor must outlive the call that uses the attributes. The argument p is evaluated six
// times. With a root directory handle the name is relative to it; with NULL it must be a full
// path.
#define InitializeObjectAttributes(p, n, a, r, s)                                           \
    do {                                                                                    \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);                                            \
        (p)->RootDirectory = (r);                                                           \
        (p)->Attributes = (a);                                                              \
        (p)->ObjectName = (n);                                                              \
        (p)->SecurityDescriptor = (s);                                                      \
        (p)->SecurityQualityOfService = NULL;                                               \
    } while (0)

typedef struct _OBJECT_TYPE* POBJECT_TYPE;
// In the single-declaration form, extern "C" also makes these declarations rather than
// definitions, so the variables need a definition in one source file. They point to a variable
// that holds the type, so callers pass *IoFileObjectType, not IoFileObjectType, to the ObReference
// calls.
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE* IoFileObjectType;
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE* IoDeviceObjectType;
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE* IoDriverObjectType;
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE* ExEventObjectType;
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE* PsThreadType;

typedef struct _OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

// Sound only while something already keeps the object alive, such as a reference held by the
// caller. Each call needs a matching ObfDereferenceObject, and the object may be gone as soon as
// the caller's last reference is dropped.
NTKERNELAPI LONG_PTR FASTCALL ObfReferenceObject(PVOID object);
NTKERNELAPI LONG_PTR FASTCALL ObfDereferenceObject(PVOID object);
#define ObReferenceObject(o) ObfReferenceObject(o)
#define ObDereferenceObject(o) ObfDereferenceObject(o)
NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByPointer(PVOID object, ACCESS_MASK desiredAccess,
                                                      POBJECT_TYPE objectType,
                                                      KPROCESSOR_MODE accessMode);
// On success *object carries a reference that the caller must drop with ObDereferenceObject;
// closing the handle does not drop it. Pass the requestor's mode for a handle from user mode:
// KernelMode skips the check of desiredAccess against the granted rights.
NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                                     POBJECT_TYPE objectType,
                                                     KPROCESSOR_MODE accessMode, PVOID* object,
                                                     POBJECT_HANDLE_INFORMATION handleInformation);
NTSYSAPI NTSTATUS NTAPI ZwClose(HANDLE handle);

typedef struct _IO_STATUS_BLOCK {
    union {
        // Shares its storage with the 8-byte Pointer, so writing Status sets the low 4 bytes and
        // leaves the upper half as it was.
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// ---- Memory descriptor lists ----

#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12
// Splits an address together with BYTE_OFFSET: 0x12345 gives page 0x12000 and offset 0x345. The
// mask works because PAGE_SIZE is a power of two.
#define PAGE_ALIGN(va) ((PVOID)((ULONG_PTR)(va) & ~(ULONG_PTR)(PAGE_SIZE - 1)))
#define BYTE_OFFSET(va) ((ULONG)((ULONG_PTR)(va) & (PAGE_SIZE - 1)))

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_ALLOCATED_FIXED_SIZE 0x0008
#define MDL_PARTIAL 0x0010
#define MDL_PARTIAL_HAS_BEEN_MAPPED 0x0020
#define MDL_IO_PAGE_READ 0x0040
#define MDL_WRITE_OPERATION 0x0080

typedef struct _MDL {
    struct _MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    struct _EPROCESS* Process;
    PVOID MappedSystemVa;
    // The page-aligned start of the buffer; ByteOffset holds the rest, below PAGE_SIZE.
    // MmGetMdlVirtualAddress adds the two again. The result is an address in the context of the
    // buffer's owner, so use the system address to reach the data from an arbitrary thread.
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;

typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;
typedef enum _MEMORY_CACHING_TYPE { MmNonCached, MmCached, MmWriteCombined } MEMORY_CACHING_TYPE;
typedef enum _MM_PAGE_PRIORITY {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
} MM_PAGE_PRIORITY;

#define MmGetMdlVirtualAddress(mdl) ((PVOID)((PCHAR)(mdl)->StartVa + (mdl)->ByteOffset))
#define MmGetMdlByteCount(mdl) ((mdl)->ByteCount)
#define MmGetMdlByteOffset(mdl) ((mdl)->ByteOffset)

NTKERNELAPI PMDL NTAPI IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer,
                                     BOOLEAN chargeQuota, struct _IRP* irp);
NTKERNELAPI void NTAPI IoFreeMdl(PMDL mdl);
// targetMdl must be allocated beforehand and be large enough for the range, which has to lie
// inside sourceMdl. A length of 0 means from virtualAddress to the end of the source.
NTKERNELAPI void NTAPI IoBuildPartialMdl(PMDL sourceMdl, PMDL targetMdl, PVOID virtualAddress,
                                         ULONG length);
NTKERNELAPI void NTAPI MmBuildMdlForNonPagedPool(PMDL mdl);
// Has no status to return: failure to lock is raised as an exception, so callers need a handler
// around it. Pages locked here are released with MmUnlockPages before IoFreeMdl.
NTKERNELAPI void NTAPI MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode,
                                           LOCK_OPERATION operation);
NTKERNELAPI void NTAPI MmUnlockPages(PMDL mdl);
NTKERNELAPI PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode,
                                                     MEMORY_CACHING_TYPE cacheType,
                                                     PVOID requestedAddress, ULONG bugCheckOnFailure,
                                                     ULONG priority);
NTKERNELAPI SIZE_T NTAPI MmSizeOfMdl(PVOID base, SIZE_T length);

FORCEINLINE PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority)
{
    // Either flag means MappedSystemVa is already valid, so a repeated call returns the same
    // address without mapping again. The flags are read straight from mdl, which therefore must
    // not be NULL.
    if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))
        return mdl->MappedSystemVa;
    // FALSE for bugCheckOnFailure makes a failed mapping return NULL, so callers must check the
    // result. The pages have to be locked before this path is taken.
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, NULL, FALSE, priority);
}

// ---- Major functions, stack-location control bits, device flags and types ----

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CREATE_NAMED_PIPE 0x01
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_QUERY_INFORMATION 0x05
#define IRP_MJ_SET_INFORMATION 0x06
#define IRP_MJ_QUERY_EA 0x07
#define IRP_MJ_SET_EA 0x08
#define IRP_MJ_FLUSH_BUFFERS 0x09
#define IRP_MJ_QUERY_VOLUME_INFORMATION 0x0A
#define IRP_MJ_SET_VOLUME_INFORMATION 0x0B
#define IRP_MJ_DIRECTORY_CONTROL 0x0C
#define IRP_MJ_FILE_SYSTEM_CONTROL 0x0D
#define IRP_MJ_DEVICE_CONTROL 0x0E
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0F
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_LOCK_CONTROL 0x11
// Sent when the last handle to the file object is closed, while IRP_MJ_CLOSE follows once its last
// reference is gone. Requests still queued for that file object are therefore cancelled at
// cleanup.
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_CREATE_MAILSLOT 0x13
#define IRP_MJ_QUERY_SECURITY 0x14
#define IRP_MJ_SET_SECURITY 0x15
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_DEVICE_CHANGE 0x18
#define IRP_MJ_QUERY_QUOTA 0x19
#define IRP_MJ_SET_QUOTA 0x1A
#define IRP_MJ_PNP 0x1B
// The highest valid index, not a count: MajorFunction has 0x1B + 1 = 28 entries, and loops over it
// must include this value.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1B
// An alias of 0x0F, so a switch cannot hold a case for both names.
#define IRP_MJ_SCSI IRP_MJ_INTERNAL_DEVICE_CONTROL

// IO_STACK_LOCATION.Control
#define SL_PENDING_RETURNED 0x01
#define SL_ERROR_RETURNED 0x02
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80
// IO_STACK_LOCATION.Flags of a create
#define SL_FORCE_ACCESS_CHECK 0x01
#define SL_OPEN_PAGING_FILE 0x02
#define SL_OPEN_TARGET_DIRECTORY 0x04
#define SL_CASE_SENSITIVE 0x80

#define DO_VERIFY_VOLUME 0x00000002
// Decides how read and write data arrive: through AssociatedIrp.SystemBuffer with this bit,
// through MdlAddress with DO_DIRECT_IO, and as a plain UserBuffer address with neither. A filter
// device must copy these bits from the device below, or the lower driver looks for the data in the
// wrong place. Control requests follow their METHOD bits instead.
#define DO_BUFFERED_IO 0x00000004
#define DO_EXCLUSIVE 0x00000008
#define DO_DIRECT_IO 0x00000010
#define DO_MAP_IO_BUFFER 0x00000020
#define DO_DEVICE_HAS_NAME 0x00000040
// IoCreateDevice sets this bit. A driver that creates a device in its AddDevice routine clears it
// once the device is ready, since opens and attaches are refused until then.
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_SYSTEM_BOOT_PARTITION 0x00000100
#define DO_LONG_TERM_REQUESTS 0x00000200
#define DO_NEVER_LAST_DEVICE 0x00000400
#define DO_SHUTDOWN_REGISTERED 0x00000800
#define DO_BUS_ENUMERATED_DEVICE 0x00001000
#define DO_POWER_PAGABLE 0x00002000
#define DO_POWER_INRUSH 0x00004000

#define FILE_REMOVABLE_MEDIA 0x00000001
#define FILE_READ_ONLY_DEVICE 0x00000002
#define FILE_REMOTE_DEVICE 0x00000010
#define FILE_DEVICE_IS_MOUNTED 0x00000020
#define FILE_VIRTUAL_VOLUME 0x00000040
#define FILE_AUTOGENERATED_DEVICE_NAME 0x00000080
#define FILE_DEVICE_SECURE_OPEN 0x00000100

#define FILE_DEVICE_CONTROLLER 0x00000004
#define FILE_DEVICE_NULL 0x00000015
#define FILE_DEVICE_SERIAL_PORT 0x0000001B
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_BUS_EXTENDER 0x0000002A
#define FILE_DEVICE_MODEM 0x0000002B

// ---- Device I/O control codes ----

#define CTL_CODE(deviceType, function, method, access)                                      \
    (((ULONG)(deviceType) << 16) | ((ULONG)(access) << 14) | ((ULONG)(function) << 2) |     \
     (ULONG)(method))
#define DEVICE_TYPE_FROM_CTL_CODE(code) (((ULONG)(code) & 0xFFFF0000) >> 16)
#define METHOD_FROM_CTL_CODE(code) ((ULONG)((code) & 3))
// Buffered requests use one SystemBuffer for input and output, so read the input before writing
// the output. The two direct methods keep input in SystemBuffer and describe the output buffer by
// MdlAddress. METHOD_NEITHER passes the caller's own addresses in Type3InputBuffer and UserBuffer,
// which need probing and are meaningful only in the caller's context.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_SPECIAL_ACCESS FILE_ANY_ACCESS
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

// ---- Create options and file information ----

#define FILE_SUPERSEDE 0x00000000
#define FILE_OPEN 0x00000001
#define FILE_CREATE 0x00000002
#define FILE_OPEN_IF 0x00000003
#define FILE_OVERWRITE 0x00000004
#define FILE_OVERWRITE_IF 0x00000005

#define FILE_DIRECTORY_FILE 0x00000001
#define FILE_WRITE_THROUGH 0x00000002
#define FILE_SEQUENTIAL_ONLY 0x00000004
// This option and the next need SYNCHRONIZE in the desired access, because the I/O manager waits
// on the file object.
#define FILE_SYNCHRONOUS_IO_ALERT 0x00000010
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE 0x00000040

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// These are results, returned in the Information field of the status block after a successful
// create. They overlap numerically with the dispositions above but answer a different question.
#define FILE_SUPERSEDED 0x00000000
#define FILE_OPENED 0x00000001
#define FILE_CREATED 0x00000002

typedef enum _FILE_INFORMATION_CLASS {
    FileDirectoryInformation = 1,
    FileBasicInformation = 4,
    FileStandardInformation = 5,
    FilePositionInformation = 14,
    FileAllocationInformation = 19,
    FileEndOfFileInformation = 20,
} FILE_INFORMATION_CLASS, *PFILE_INFORMATION_CLASS;

typedef struct _FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
} FILE_STANDARD_INFORMATION, *PFILE_STANDARD_INFORMATION;

typedef struct _FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
} FILE_POSITION_INFORMATION, *PFILE_POSITION_INFORMATION;

typedef struct _FILE_END_OF_FILE_INFORMATION {
    LARGE_INTEGER EndOfFile;
} FILE_END_OF_FILE_INFORMATION, *PFILE_END_OF_FILE_INFORMATION;

typedef struct _IO_SECURITY_CONTEXT {
    PVOID SecurityQos;
    PVOID AccessState;
    ACCESS_MASK DesiredAccess;
    ULONG FullCreateOptions;
} IO_SECURITY_CONTEXT, *PIO_SECURITY_CONTEXT;

// ---- Callback types ----

struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;
struct _FILE_OBJECT;

// The callbacks are declared as function types with a separate pointer type, so a driver can
// declare its routine as DRIVER_INITIALIZE DriverEntry and have the compiler check the definition
// against it.
typedef NTSTATUS DRIVER_INITIALIZE(struct _DRIVER_OBJECT* driverObject,
                                   PUNICODE_STRING registryPath);
typedef DRIVER_INITIALIZE* PDRIVER_INITIALIZE;
typedef NTSTATUS DRIVER_ADD_DEVICE(struct _DRIVER_OBJECT* driverObject,
                                   struct _DEVICE_OBJECT* physicalDeviceObject);
typedef DRIVER_ADD_DEVICE* PDRIVER_ADD_DEVICE;
typedef void DRIVER_UNLOAD(struct _DRIVER_OBJECT* driverObject);
typedef DRIVER_UNLOAD* PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT* deviceObject, struct _IRP* irp);
typedef DRIVER_DISPATCH* PDRIVER_DISPATCH;
typedef void DRIVER_STARTIO(struct _DEVICE_OBJECT* deviceObject, struct _IRP* irp);
typedef DRIVER_STARTIO* PDRIVER_STARTIO;
// Entered with the cancel spin lock held. The routine must release it with irp->CancelIrql before
// completing the IRP, or the thread stays at raised IRQL.
typedef void DRIVER_CANCEL(struct _DEVICE_OBJECT* deviceObject, struct _IRP* irp);
typedef DRIVER_CANCEL* PDRIVER_CANCEL;
// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion and leaves the IRP with the driver,
// which must later complete or free it. Other values let completion continue upward. It can run at
// DISPATCH_LEVEL, so it must neither block nor touch pageable data.
typedef NTSTATUS IO_COMPLETION_ROUTINE(struct _DEVICE_OBJECT* deviceObject, struct _IRP* irp,
                                       PVOID context);
typedef IO_COMPLETION_ROUTINE* PIO_COMPLETION_ROUTINE;
typedef void IO_WORKITEM_ROUTINE(struct _DEVICE_OBJECT* deviceObject, PVOID context);
typedef IO_WORKITEM_ROUTINE* PIO_WORKITEM_ROUTINE;

// ---- Objects of the I/O manager ----

#define IO_TYPE_DRIVER 4
#define IO_TYPE_FILE 5
#define IO_TYPE_IRP 6
#define IO_TYPE_DEVICE 3

typedef struct _DRIVER_EXTENSION {
    struct _DRIVER_OBJECT* DriverObject;
    // Set by DriverEntry here rather than in the driver object itself, unlike DriverUnload and the
    // MajorFunction table.
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

typedef struct _DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    struct _DEVICE_OBJECT* DeviceObject; // head of the driver's device list, through NextDevice
    ULONG Flags;
    PVOID DriverStart;
    ULONG DriverSize;
    PVOID DriverSection;
    PDRIVER_EXTENSION DriverExtension;
    UNICODE_STRING DriverName;
    PUNICODE_STRING HardwareDatabase;
    PVOID FastIoDispatch;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_STARTIO DriverStartIo;
    PDRIVER_UNLOAD DriverUnload;
    // Indexed directly by an IRP_MJ_ code, with valid indexes 0 to 0x1B.
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

typedef struct _KDEVICE_QUEUE {
    CSHORT Type;
    CSHORT Size;
    LIST_ENTRY DeviceListHead;
    KSPIN_LOCK Lock;
    BOOLEAN Busy;
} KDEVICE_QUEUE;

struct _DEVOBJ_EXTENSION;

typedef struct _DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount; // open file objects on this device
    struct _DRIVER_OBJECT* DriverObject;
    // Links the devices of one driver, starting at DriverObject->DeviceObject. It says nothing
    // about stacking, which runs through AttachedDevice and usually crosses drivers.
    struct _DEVICE_OBJECT* NextDevice;
    struct _DEVICE_OBJECT* AttachedDevice; // the device attached directly above
    struct _IRP* CurrentIrp;
    PVOID Timer;
    ULONG Flags;
    ULONG Characteristics;
    PVOID Vpb;
    // The driver's own per-device memory, of the size passed to IoCreateDevice. The struct has no
    // public link to the device below, so drivers keep the result of IoAttachDeviceToDeviceStack
    // here.
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    // The number of stack locations an IRP needs when sent to this device. Attaching sets it to
    // the lower device's value plus one: on top of a device with 2 it becomes 3. An IRP allocated
    // with fewer locations would run out on the way down.
    CCHAR StackSize;
    union {
        LIST_ENTRY ListEntry;
        PVOID Wcb[9];
    } Queue;
    ULONG AlignmentRequirement;
    KDEVICE_QUEUE DeviceQueue;
    KDPC Dpc;
    ULONG ActiveThreadCount;
    PVOID SecurityDescriptor;
    KEVENT DeviceLock;
    USHORT SectorSize;
    USHORT Spare1;
    struct _DEVOBJ_EXTENSION* DeviceObjectExtension;
    PVOID Reserved;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

typedef struct _FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject; // the device named in the open
    PVOID Vpb;
    // Free for the driver that handles the open to hang its per-open state on; whatever is stored
    // must be released by IRP_MJ_CLOSE at the latest.
    PVOID FsContext;
    PVOID FsContext2;
    PVOID SectionObjectPointer;
    PVOID PrivateCacheMap;
    NTSTATUS FinalStatus;
    struct _FILE_OBJECT* RelatedFileObject;
    BOOLEAN LockOperation;
    BOOLEAN DeletePending;
    BOOLEAN ReadAccess;
    BOOLEAN WriteAccess;
    BOOLEAN DeleteAccess;
    BOOLEAN SharedRead;
    BOOLEAN SharedWrite;
    BOOLEAN SharedDelete;
    ULONG Flags;
    UNICODE_STRING FileName; // what follows the device name ("\Tsp"), or empty
    LARGE_INTEGER CurrentByteOffset;
    volatile ULONG Waiters;
    volatile ULONG Busy;
    PVOID LastLock;
    KEVENT Lock;
    KEVENT Event;
    PVOID CompletionContext;
    KSPIN_LOCK IrpListLock;
    LIST_ENTRY IrpList;
    volatile PVOID FileObjectExtension;
} FILE_OBJECT, *PFILE_OBJECT;

// ---- IRP and stack locations ----

typedef struct _KAPC {
    // Opaque, but its size matters: at 88 bytes it is larger than the 80-byte Tail.Overlay and so
    // fixes the size of Tail, and with it the 0xD0 bytes of an IRP.
    UCHAR Reserved[88];
} KAPC;

typedef struct _IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        struct _IRP* MasterIrp;
        volatile LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    LIST_ENTRY ThreadListEntry;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    // Copied from the SL_PENDING_RETURNED bit of the location just completed, so that a completion
    // routine can see whether the driver below marked the IRP pending.
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation; // 1-based; StackCount + 1 before the first IoCallDriver
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    CCHAR ApcEnvironment;
    UCHAR AllocationFlags;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    union {
        struct {
            PVOID UserApcRoutine;
            PVOID UserApcContext;
        } AsynchronousParameters;
        LARGE_INTEGER AllocationSize;
    } Overlay;
    volatile PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    union {
        struct {
            union {
                PVOID DeviceQueueEntry[3];
                struct {
                    // Scratch space for the driver that currently holds the IRP; it does not
                    // survive a pass to another driver. The first three pointers overlap
                    // DeviceQueueEntry, so they are taken while the IRP sits in a device queue.
                    PVOID DriverContext[4];
                };
            };
            PETHREAD Thread;
            PCHAR AuxiliaryBuffer;
            struct {
                // Lets the holding driver link the IRP into its own queue without allocating.
                // Recover the IRP from an entry with CONTAINING_RECORD on Tail.Overlay.ListEntry.
                LIST_ENTRY ListEntry;
                union {
                    struct _IO_STACK_LOCATION* CurrentStackLocation;
                    ULONG PacketType;
                };
            };
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
        KAPC Apc;
        PVOID CompletionKey;
    } Tail;
} IRP, *PIRP;

#define IRP_NOCACHE 0x00000001
#define IRP_PAGING_IO 0x00000002
#define IRP_SYNCHRONOUS_API 0x00000004
#define IRP_BUFFERED_IO 0x00000010
#define IRP_DEALLOCATE_BUFFER 0x00000020
#define IRP_INPUT_OPERATION 0x00000040

typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    // Which member is valid depends on MajorFunction, and on MinorFunction for PnP and power
    // requests. The largest members take 32 bytes, for example the four pointers of Others. A
    // member beyond that would shift DeviceObject and the fields after it and fail the size check
    // at the end.
    union {
        struct {
            PIO_SECURITY_CONTEXT SecurityContext;
            ULONG Options;
            USHORT POINTER_ALIGNMENT FileAttributes;
            USHORT ShareAccess;
            ULONG POINTER_ALIGNMENT EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG POINTER_ALIGNMENT Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG POINTER_ALIGNMENT Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG Length;
            FILE_INFORMATION_CLASS POINTER_ALIGNMENT FileInformationClass;
        } QueryFile;
        struct {
            ULONG Length;
            FILE_INFORMATION_CLASS POINTER_ALIGNMENT FileInformationClass;
            PFILE_OBJECT FileObject;
            union {
                struct {
                    BOOLEAN ReplaceIfExists;
                    BOOLEAN AdvanceOnly;
                };
                ULONG ClusterCount;
                HANDLE DeleteHandle;
            };
        } SetFile;
        struct {
            ULONG OutputBufferLength;
            ULONG POINTER_ALIGNMENT InputBufferLength;
            // The alignment macro pads each length to 8 bytes, which puts this field at 8 + 16 =
            // 24 in the location. Packed as plain ULONGs it would land at 16.
            ULONG POINTER_ALIGNMENT IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            const GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            PINTERFACE Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            PVOID IoResourceRequirementList;
        } FilterResourceRequirements;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_TEXT_TYPE DeviceTextType;
            LCID POINTER_ALIGNMENT LocaleId;
        } QueryDeviceText;
        struct {
            BOOLEAN InPath;
            BOOLEAN Reserved[3];
            DEVICE_USAGE_NOTIFICATION_TYPE POINTER_ALIGNMENT Type;
        } UsageNotification;
        struct {
            SYSTEM_POWER_STATE PowerState;
        } WaitWake;
        struct {
            PPOWER_SEQUENCE PowerSequence;
        } PowerSequence;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE POINTER_ALIGNMENT Type;
            POWER_STATE POINTER_ALIGNMENT State;
            POWER_ACTION POINTER_ALIGNMENT ShutdownType;
        } Power;
        struct {
            PVOID AllocatedResources;
            PVOID AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

#define IO_NO_INCREMENT 0
#define IO_SERIAL_INCREMENT 2
#define IO_KEYBOARD_INCREMENT 6

// The locations follow the IRP directly in memory. For 3 of them that is 208 + 3 * 72 = 424 bytes,
// the packetSize that IoInitializeIrp expects for storage the driver supplies itself.
#define IoSizeOfIrp(stackSize) ((USHORT)(sizeof(IRP) + (stackSize) * sizeof(IO_STACK_LOCATION)))

FORCEINLINE PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp)
{
    // Before the first IoCallDriver this points one past the last location, so whoever allocated
    // the IRP must not use it unless it first calls IoSetNextIrpStackLocation.
    return irp->Tail.Overlay.CurrentStackLocation;
}
FORCEINLINE PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp)
{
    // Locations are used from the highest address down, so the next driver's is one lower. At
    // CurrentLocation 1 there is none left, and the result would lie inside the IRP itself.
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
FORCEINLINE void IoSkipCurrentIrpStackLocation(PIRP irp)
{
    // Cancels out the step IoCallDriver is about to take: location 2 becomes 3 here and 2 again in
    // the call, so the lower driver sees the same location. Do not set a completion routine after
    // this, because the next location is now the driver's own and holds the routine of the driver
    // above.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}
FORCEINLINE void IoSetNextIrpStackLocation(PIRP irp)
{
    // Gives the creator of an IRP a location of its own, for which it allocates one more than the
    // target's StackSize. Counter and pointer must move together, since the one is the number of
    // the location the other addresses.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
}
// Copies everything but the completion routine and its context; the next location gets none.
FORCEINLINE void IoCopyCurrentIrpStackLocationToNext(PIRP irp)
{
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // Copies the first 56 of 72 bytes. The completion routine belongs to the driver above; copied
    // along, it would run twice for one request.
    memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // The copy brought along the upper driver's invoke bits and possibly a pending mark, neither
    // of which applies to the location below.
    next->Control = 0;
    next->CompletionRoutine = NULL;
    next->Context = NULL;
}
FORCEINLINE void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                                        BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                        BOOLEAN invokeOnCancel)
{
    // The routine goes into the next location because the current one already holds that of the
    // driver above. Call this after IoCopyCurrentIrpStackLocationToNext, which would otherwise
    // erase it.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    // Starts from zero so that old invoke bits cannot linger. With three TRUE arguments the byte
    // becomes 0x40 + 0x80 + 0x20 = 0xE0; with three FALSE ones the routine is stored but not
    // called.
    next->Control = 0;
    if (invokeOnSuccess)
        next->Control = SL_INVOKE_ON_SUCCESS;
    if (invokeOnError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}
FORCEINLINE void IoMarkIrpPending(PIRP irp)
{
    // Ors the bit in because this Control byte also holds the invoke bits of the driver above; a
    // plain assignment would lose its completion routine. Mark the IRP before queueing it or
    // passing it on, as another thread may complete it straight away, and then return
    // STATUS_PENDING from the dispatch routine.
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
// One atomic exchange: whoever swaps a routine out owns the cancellation of the IRP.
FORCEINLINE PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine)
{
    // Pass NULL to withdraw the routine before completing. A non-NULL result means the caller won
    // and may complete the IRP; NULL, where a routine had been set, means cancellation has claimed
    // it and the caller must leave it alone.
    return (PDRIVER_CANCEL)InterlockedExchangePointer((PVOID volatile*)&irp->CancelRoutine,
                                                      (PVOID)routine);
}
// Keeps the driver's image loaded until the routine has run (no image is unloaded mid-call here).
NTKERNELAPI NTSTATUS NTAPI IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                    PIO_COMPLETION_ROUTINE routine, PVOID context,
                                                    BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                                    BOOLEAN invokeOnCancel);

// Returns NULL when memory runs out. Pass at least the StackSize of the device the IRP will be
// sent to; such an IRP is freed by its creator with IoFreeIrp, typically from a completion routine
// that halts completion.
NTKERNELAPI PIRP NTAPI IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
NTKERNELAPI void NTAPI IoFreeIrp(PIRP irp);
NTKERNELAPI void NTAPI IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize);
// Resets an IRP from IoAllocateIrp for another trip, with status as its initial IoStatus.Status.
// The next location and completion routine must be filled in again.
NTKERNELAPI void NTAPI IoReuseIrp(PIRP irp, NTSTATUS status);
// Moves to the next location and calls the device's driver through MajorFunction. The IRP may
// already be completed and freed on return, so the caller must not touch it unless its completion
// routine kept hold of it.
NTKERNELAPI NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
#define IoCallDriver(deviceObject, irp) IofCallDriver(deviceObject, irp)
// Fill in IoStatus before the call and clear any cancel routine; afterwards the IRP no longer
// belongs to the driver.
NTKERNELAPI void FASTCALL IofCompleteRequest(PIRP irp, CCHAR priorityBoost);
#define IoCompleteRequest(irp, boost) IofCompleteRequest(irp, boost)
// TRUE when a cancel routine was found and called.
NTKERNELAPI BOOLEAN NTAPI IoCancelIrp(PIRP irp);
NTKERNELAPI void NTAPI IoAcquireCancelSpinLock(PKIRQL irql);
NTKERNELAPI void NTAPI IoReleaseCancelSpinLock(KIRQL irql);

// Threaded IRPs: completed by the kernel, which signals the event and fills the status block.
NTKERNELAPI PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG ioControlCode,
                                                     PDEVICE_OBJECT deviceObject,
                                                     PVOID inputBuffer, ULONG inputBufferLength,
                                                     PVOID outputBuffer, ULONG outputBufferLength,
                                                     BOOLEAN internalDeviceIoControl,
                                                     PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock);
// The kernel frees this IRP, so the caller must not call IoFreeIrp on it. If IoCallDriver returns
// STATUS_PENDING, wait on the event before leaving the function: the event and status block are
// often on its stack and are written at completion. The final status is then in the block, not in
// the call's return value.
NTKERNELAPI PIRP NTAPI IoBuildSynchronousFsdRequest(ULONG majorFunction,
                                                    PDEVICE_OBJECT deviceObject, PVOID buffer,
                                                    ULONG length, PLARGE_INTEGER startingOffset,
                                                    PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock);

// ---- Device objects, stacks and names ----

NTKERNELAPI NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                                          PUNICODE_STRING deviceName, DEVICE_TYPE deviceType,
                                          ULONG deviceCharacteristics, BOOLEAN exclusive,
                                          PDEVICE_OBJECT* deviceObject);
NTKERNELAPI void NTAPI IoDeleteDevice(PDEVICE_OBJECT deviceObject);
// Returns the device it attached to (the former top of the target's stack), or none.
NTKERNELAPI PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice,
                                                             PDEVICE_OBJECT targetDevice);
// Takes the lower device, the one IoAttachDeviceToDeviceStack returned, not the caller's own.
// Detach before IoDeleteDevice, or the device below keeps pointing to a deleted one.
NTKERNELAPI void NTAPI IoDetachDevice(PDEVICE_OBJECT targetDevice);
// Adds no reference, so the result is valid only while the stack cannot change; the variant below
// is the one to use otherwise.
NTKERNELAPI PDEVICE_OBJECT NTAPI IoGetAttachedDevice(PDEVICE_OBJECT deviceObject);
// The top of the device's stack, referenced for the caller.
NTKERNELAPI PDEVICE_OBJECT NTAPI IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject);
// The device directly below, referenced for the caller.
NTKERNELAPI PDEVICE_OBJECT NTAPI IoGetLowerDeviceObject(PDEVICE_OBJECT deviceObject);
NTKERNELAPI PDEVICE_OBJECT NTAPI IoGetRelatedDeviceObject(PFILE_OBJECT fileObject);

NTKERNELAPI NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING symbolicLinkName,
                                                PUNICODE_STRING deviceName);
NTKERNELAPI NTSTATUS NTAPI IoCreateUnprotectedSymbolicLink(PUNICODE_STRING symbolicLinkName,
                                                           PUNICODE_STRING deviceName);
NTKERNELAPI NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING symbolicLinkName);
// Opens the named device (CREATE, then CLEANUP as its handle closes); the caller owns a
// reference on the file object and gets the top of the named device's stack.
NTKERNELAPI NTSTATUS NTAPI IoGetDeviceObjectPointer(PUNICODE_STRING objectName,
                                                    ACCESS_MASK desiredAccess,
                                                    PFILE_OBJECT* fileObject,
                                                    PDEVICE_OBJECT* deviceObject);
// Opens a device by name; OBJ_FORCE_ACCESS_CHECK checks the rights of the requestor whose
// request the calling thread is serving.
NTSYSAPI NTSTATUS NTAPI ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess,
                                     POBJECT_ATTRIBUTES objectAttributes,
                                     PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER allocationSize,
                                     ULONG fileAttributes, ULONG shareAccess,
                                     ULONG createDisposition, ULONG createOptions, PVOID eaBuffer,
                                     ULONG eaLength);

// The client address serves as a lookup key for IoGetDriverObjectExtension and must be unique
// within the driver, such as the address of one of its own variables. The memory goes away with
// the driver object and is not freed by the driver.
NTKERNELAPI NTSTATUS NTAPI IoAllocateDriverObjectExtension(PDRIVER_OBJECT driverObject,
                                                           PVOID clientIdentificationAddress,
                                                           ULONG driverObjectExtensionSize,
                                                           PVOID* driverObjectExtension);
NTKERNELAPI PVOID NTAPI IoGetDriverObjectExtension(PDRIVER_OBJECT driverObject,
                                                   PVOID clientIdentificationAddress);

// ---- I/O work items (run at PASSIVE_LEVEL; the device stays referenced meanwhile) ----

typedef struct _IO_WORKITEM* PIO_WORKITEM;
NTKERNELAPI PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT deviceObject);
NTKERNELAPI void NTAPI IoFreeWorkItem(PIO_WORKITEM ioWorkItem);
// The routine receives the device and context but not the work item, so context has to carry the
// item if the routine is to free it. An item must not be queued again or freed while it is still
// waiting to run.
NTKERNELAPI void NTAPI IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE routine,
                                       WORK_QUEUE_TYPE queueType, PVOID context);

// IRP fields up to Tail take 120 bytes and Tail takes 88, which makes 208 or 0xD0. Together with
// the next check this fixes what IoSizeOfIrp computes.
static_assert(sizeof(IRP) == 0xD0, "x64 IRP size");
static_assert(sizeof(IO_STACK_LOCATION) == 0x48, "x64 stack location size");
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode) == 24,
              "x64 DeviceIoControl layout");
static_assert(sizeof(MDL) == 48 && sizeof(IO_STATUS_BLOCK) == 16, "x64 MDL and status block");
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48, "x64 object attributes");
