// File objects: opens by name, handles, CLEANUP and CLOSE, IoGetDeviceObjectPointer and
// ZwCreateFile.
#include "Files.h"

#include "Devices.h"
#include "FaultReport.h"
#include "Irps.h"
#include "Namespace.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Text.h"
#include "hkernel/UserClient.h"

#include <mutex>
#include <unordered_map>

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// Kept beside the FILE_OBJECT, keyed by its address. The handle count reaching zero triggers
// CLEANUP; the end of the last reference triggers CLOSE, which may come much later.
struct FileRecord {
    int handles = 0;
    bool opened = false; // CREATE succeeded: CLOSE is owed at the end
};

struct FileState {
    std::mutex mutex;
    std::unordered_map<PFILE_OBJECT, FileRecord> files;
};

FileState& state()
{
    static FileState* s = new FileState;
    return *s;
}

// Returns false only when the fault was captured, since an uncaptured one aborts here. Callers
// then refuse the open or skip the request.
bool requirePassive(const char* routine)
{
    const KIRQL irql = currentThread().irql;
    if (irql == PASSIVE_LEVEL)
        return true;
    fault(FaultKind::Irql, format("%s at IRQL %d (only PASSIVE_LEVEL)", routine, irql));
    return false;
}

NTSTATUS sendFileRequest(PFILE_OBJECT file, UCHAR major, const char* label)
{
    PDEVICE_OBJECT top = IoGetRelatedDeviceObject(file);
    // The IRP needs one stack location for each device it may pass, which is what the top device's
    // StackSize counts.
    PIRP irp = allocateKernelIrp(top->StackSize);
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = major;
    sp->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    irp->Flags = IRP_SYNCHRONOUS_API;
    return callAndWait(top, irp, label, nullptr);
}

// Undoes what openFile set up: the device's open count, the record, the name buffer, the file
// object and the device reference.
void releaseFile(PFILE_OBJECT file)
{
    // Read first, because the device is still needed after the file's memory is gone.
    PDEVICE_OBJECT device = file->DeviceObject;
    {
        std::lock_guard lock(stackLock());
        --device->ReferenceCount;
    }
    {
        // The record goes before the memory does: a new file object could be given the same
        // address, and a late erase would remove its record.
        std::lock_guard lock(state().mutex);
        state().files.erase(file);
    }
    if (file->FileName.Buffer)
        poolFree(file->FileName.Buffer, kTagKernel, true, nullptr);
    poolFree(file, kTagKernel, true, nullptr);
    objectDereference(device);
}

// The last reference is gone: CLOSE (from a worker when it went at a raised IRQL), then free.
void fileDestroyed(PFILE_OBJECT file)
{
    bool opened;
    {
        // The flag is copied out and the lock dropped at once, because releaseFile takes the same
        // mutex, which is not recursive.
        std::lock_guard lock(state().mutex);
        opened = state().files[file].opened;
    }
    if (!opened) {
        releaseFile(file);
        return;
    }
    if (currentThread().irql == PASSIVE_LEVEL) {
        sendFileRequest(file, IRP_MJ_CLOSE, "IRP_MJ_CLOSE");
        releaseFile(file);
        return;
    }
    // CLOSE must reach drivers at PASSIVE_LEVEL, so at a raised IRQL a worker sends it. The file
    // has no references left by now, but its memory stays valid until the queued function calls
    // releaseFile.
    WorkEntry entry;
    entry.item = file;
    entry.label = "IRP_MJ_CLOSE of a file object";
    entry.run = [file] {
        sendFileRequest(file, IRP_MJ_CLOSE, "IRP_MJ_CLOSE");
        releaseFile(file);
    };
    Scheduler::instance().queueWork(DelayedWorkQueue, std::move(entry));
}

} // namespace

namespace hkernel {

// A deny list: a device that matches no entry may be opened.
bool Requestor::mayOpen(std::string_view deviceName) const
{
    const std::u16string name = toU16(deviceName);
    for (const std::string& denied : deniedDevices)
        if (sameText(toU16(denied), name))
            return false;
    return true;
}

} // namespace hkernel

namespace hkernel::detail {

NTSTATUS openFile(const OpenRequest& request, PFILE_OBJECT* out)
{
    if (!requirePassive("opening a device"))
        return STATUS_INVALID_DEVICE_STATE;
    std::u16string remainder, deviceName;
    PDEVICE_OBJECT device = nsResolve(request.name, remainder, deviceName);
    if (!device)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // The deny list counts only for opens that force the access check and carry a requestor; other
    // opens pass it by.
    if (request.forceAccessCheck && request.requestor && !request.requestor->mayOpen(toUtf8(deviceName)))
        return STATUS_ACCESS_DENIED;
    {
        // The checks and the increment share one hold of the lock. Otherwise two opens of an
        // exclusive device could both see a count of 0 and both succeed.
        std::lock_guard lock(stackLock());
        if (deviceRecord(device)->deleted)
            return STATUS_DELETE_PENDING;
        if (device->Flags & DO_DEVICE_INITIALIZING)
            return STATUS_NO_SUCH_DEVICE;
        if ((device->Flags & DO_EXCLUSIVE) && device->ReferenceCount > 0)
            return STATUS_ACCESS_DENIED;
        ++device->ReferenceCount;
    }
    // Keeps the device object alive as long as the file points to it; releaseFile drops this
    // reference.
    objectReference(device);

    auto* file = static_cast<PFILE_OBJECT>(
        poolAllocate(sizeof(FILE_OBJECT), kTagKernel, Injectable::No, true, nullptr));
    file->Type = IO_TYPE_FILE;
    file->Size = sizeof(FILE_OBJECT);
    file->DeviceObject = device;
    file->ReadAccess = (request.desiredAccess & (GENERIC_READ | FILE_READ_DATA)) != 0;
    file->WriteAccess = (request.desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
    file->SharedRead = (request.shareAccess & FILE_SHARE_READ) != 0;
    file->SharedWrite = (request.shareAccess & FILE_SHARE_WRITE) != 0;
    KeInitializeEvent(&file->Lock, SynchronizationEvent, FALSE);
    KeInitializeEvent(&file->Event, NotificationEvent, FALSE);
    InitializeListHead(&file->IrpList);
    if (!remainder.empty()) {
        // One extra character leaves room for a terminator that Length does not count. A remainder
        // of 4 characters takes 10 bytes, with Length 8 and MaximumLength 10.
        auto* name = static_cast<PWCH>(poolAllocate((remainder.size() + 1) * sizeof(WCHAR), kTagKernel,
                                                    Injectable::No, true, nullptr));
        remainder.copy(reinterpret_cast<char16_t*>(name), remainder.size());
        file->FileName.Buffer = name;
        file->FileName.Length = static_cast<USHORT>(remainder.size() * sizeof(WCHAR));
        file->FileName.MaximumLength = static_cast<USHORT>(file->FileName.Length + sizeof(WCHAR));
    }
    {
        std::lock_guard lock(state().mutex);
        // The record starts with opened false and must exist before CREATE is sent, so that a
        // failed open ends in fileDestroyed without a CLOSE.
        state().files[file] = FileRecord{};
    }
    objectRegister(file, ObjectKind::File, [file] { fileDestroyed(file); });

    // Lives on this stack frame while the IRP points to it, so this function must not return
    // before callAndWait does.
    IO_SECURITY_CONTEXT security{};
    security.DesiredAccess = request.desiredAccess;
    security.FullCreateOptions = request.createOptions;
    PDEVICE_OBJECT top = topOfStack(device);
    PIRP irp = allocateKernelIrp(top->StackSize);
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_CREATE;
    sp->Flags = request.forceAccessCheck ? SL_FORCE_ACCESS_CHECK : 0;
    sp->Parameters.Create.SecurityContext = &security;
    // The disposition takes the top 8 bits and the create options the lower 24. FILE_OPEN (1) with
    // options 0x20 gives 0x01000020.
    sp->Parameters.Create.Options = (request.disposition << 24) | (request.createOptions & 0x00FFFFFF);
    sp->Parameters.Create.FileAttributes = static_cast<USHORT>(request.fileAttributes);
    sp->Parameters.Create.ShareAccess = static_cast<USHORT>(request.shareAccess);
    sp->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    irp->RequestorMode = request.mode;
    irp->Flags = IRP_SYNCHRONOUS_API;
    const NTSTATUS status = callAndWait(top, irp, "IRP_MJ_CREATE", nullptr);
    if (!NT_SUCCESS(status)) {
        // Dropping the only reference runs fileDestroyed, which gives back the open count and the
        // device reference taken above.
        objectDereference(file); // no CLOSE for a failed open
        return status;
    }
    {
        std::lock_guard lock(state().mutex);
        // From here on the file owes the driver a CLOSE, and its single handle belongs to the
        // caller.
        state().files[file] = FileRecord{1, true};
    }
    *out = file;
    return status;
}

void fileHandleClosed(PFILE_OBJECT file)
{
    bool last;
    {
        std::lock_guard lock(state().mutex);
        FileRecord& record = state().files[file];
        last = --record.handles == 0;
    }
    // CLEANUP goes out before the reference is dropped, since that drop may destroy the file. At a
    // raised IRQL with the fault captured, CLEANUP is skipped but the reference still goes.
    if (last && requirePassive("closing a handle"))
        sendFileRequest(file, IRP_MJ_CLEANUP, "IRP_MJ_CLEANUP");
    objectDereference(file);
}

} // namespace hkernel::detail

NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING name, ACCESS_MASK access, PFILE_OBJECT* fileObject,
                                  PDEVICE_OBJECT* deviceObject)
{
    if (!name || !name->Buffer)
        return STATUS_OBJECT_NAME_INVALID;
    // The file's references go from 1 after the open to 2, then back to 1 when the handle closes.
    // CLEANUP is therefore sent before this returns, while CLOSE waits until the caller drops the
    // file object.
    OpenRequest request;
    request.name = fromUnicode(name);
    request.desiredAccess = access;
    PFILE_OBJECT file = nullptr;
    const NTSTATUS status = openFile(request, &file);
    if (!NT_SUCCESS(status))
        return status;
    // The handle opened here is closed at once; the caller keeps a reference on the file.
    objectReference(file);
    fileHandleClosed(file);
    *fileObject = file;
    *deviceObject = IoGetRelatedDeviceObject(file);
    return STATUS_SUCCESS;
}

NTSTATUS ZwCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                      PIO_STATUS_BLOCK iosb, PLARGE_INTEGER, ULONG fileAttributes, ULONG shareAccess,
                      ULONG disposition, ULONG createOptions, PVOID, ULONG)
{
    if (!handle || !attributes || !attributes->ObjectName || !iosb)
        return STATUS_INVALID_PARAMETER;
    if (attributes->RootDirectory)
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    OpenRequest request;
    request.name = fromUnicode(attributes->ObjectName);
    request.desiredAccess = access;
    request.shareAccess = shareAccess;
    request.createOptions = createOptions;
    request.disposition = disposition;
    request.fileAttributes = fileAttributes;
    request.forceAccessCheck = (attributes->Attributes & OBJ_FORCE_ACCESS_CHECK) != 0;
    // The requestor comes from the calling thread, so the same name can be refused on one thread
    // and opened on another.
    request.requestor = static_cast<const Requestor*>(currentThread().requestor);
    request.mode = request.forceAccessCheck ? UserMode : KernelMode;
    PFILE_OBJECT file = nullptr;
    const NTSTATUS status = openFile(request, &file);
    // The status block is filled for failed opens too, but the parameter checks above return
    // without touching it.
    iosb->Status = status;
    iosb->Information = NT_SUCCESS(status) ? FILE_OPENED : 0;
    if (!NT_SUCCESS(status))
        return status;
    // No further reference is taken: the handle owns the one openFile returned, and
    // fileHandleClosed gives it up.
    HandleEntry entry;
    entry.kind = HandleKind::File;
    entry.object = file;
    entry.access = access;
    *handle = handleCreate(entry);
    return status;
}
