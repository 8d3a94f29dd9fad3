/*
 * Tracks live kernel objects by address, each with a reference count and a destroy callback, and
 * keeps the table of open handles. objectRegister starts an object with one reference, and the
 * objectDereference that drops the last one removes it and runs its callback. Handles are separate
 * entries: creating or removing one does not change a count, so the callers balance the
 * references, as ZwClose does for threads. The Ob and Zw routines at the end are the driver-facing
 * layer over these functions. Both tables share one non-recursive mutex.
 */
#include "Objects.h"

#include "FaultReport.h"
#include "Files.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace hkernel::detail {

namespace {

struct ObjectEntry {
    ObjectKind kind;
    LONG_PTR references;
    std::function<void()> destroy;
};

struct ObjectState {
    std::mutex mutex;
    std::unordered_map<const void*, ObjectEntry> objects;
    std::map<ULONG_PTR, HandleEntry> handles;
    // Handle values go up in steps of 4 and are not reissued after a close, so a stale handle is
    // not mistaken for a newer one until objectsReset starts the sequence again.
    ULONG_PTR nextHandle = 0x80000004;
};

ObjectState& state()
{
    static ObjectState* s = new ObjectState;
    return *s;
}

_OBJECT_TYPE deviceType{"Device"};
_OBJECT_TYPE driverType{"Driver"};
_OBJECT_TYPE fileType{"File"};
_OBJECT_TYPE threadType{"Thread"};
_OBJECT_TYPE eventType{"Event"};
// The exported variables at the end of the file hold the addresses of these pointers, since
// drivers pass *IoFileObjectType and the like. Types are compared by address, so there must be one
// instance of each.
POBJECT_TYPE devicePtr = &deviceType;
POBJECT_TYPE driverPtr = &driverType;
POBJECT_TYPE filePtr = &fileType;
POBJECT_TYPE threadPtr = &threadType;
POBJECT_TYPE eventPtr = &eventType;

} // namespace

POBJECT_TYPE objectTypeOf(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Device: return devicePtr;
    case ObjectKind::Driver: return driverPtr;
    case ObjectKind::File: return filePtr;
    case ObjectKind::Thread: return threadPtr;
    }
    return nullptr;
}

void objectRegister(void* object, ObjectKind kind, std::function<void()> destroy)
{
    std::lock_guard lock(state().mutex);
    // The initial reference belongs to the creator. Registering an address again replaces its old
    // entry without running the old callback.
    state().objects[object] = ObjectEntry{kind, 1, std::move(destroy)};
}

bool objectIs(const void* object, ObjectKind kind)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().objects.find(object);
    return it != state().objects.end() && it->second.kind == kind;
}

LONG_PTR objectReference(void* object)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().objects.find(object);
    // An object leaves the table with its last reference, so a missing entry means that it was
    // destroyed or never registered.
    if (it == state().objects.end() || it->second.references <= 0) {
        fault(FaultKind::Object, format("reference taken on %p, which is not a live object", object));
        return 0;
    }
    return ++it->second.references;
}

LONG_PTR objectDereference(void* object)
{
    // The callback is moved out and run after the lock is released, because destroying one object
    // may drop references on others and would lock the same mutex again.
    std::function<void()> destroy;
    LONG_PTR left;
    {
        std::lock_guard lock(state().mutex);
        const auto it = state().objects.find(object);
        if (it == state().objects.end() || it->second.references <= 0) {
            fault(FaultKind::Object,
                  format("reference dropped on %p, which is not a live object (one dereference too many)",
                         object));
            return 0;
        }
        left = --it->second.references;
        if (left == 0) {
            destroy = std::move(it->second.destroy);
            // Erased before the callback runs, so from here on objectIs and objectReference treat
            // the object as gone.
            state().objects.erase(it);
        }
    }
    if (destroy)
        destroy();
    return left;
}

// Returns -1 for an address that is not registered. The count is only a snapshot and may change
// once the lock is released.
LONG_PTR objectReferences(const void* object)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().objects.find(object);
    return it == state().objects.end() ? -1 : it->second.references;
}

HANDLE handleCreate(const HandleEntry& entry)
{
    std::lock_guard lock(state().mutex);
    const ULONG_PTR value = state().nextHandle;
    state().nextHandle += 4;
    state().handles[value] = entry;
    return reinterpret_cast<HANDLE>(value);
}

bool handleLookup(HANDLE handle, HandleEntry& entry)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().handles.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == state().handles.end())
        return false;
    entry = it->second;
    return true;
}

// Lookup and removal happen under one lock, so when two threads close the same handle only one of
// them gets the entry.
bool handleRemove(HANDLE handle, HandleEntry& entry)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().handles.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == state().handles.end())
        return false;
    entry = it->second;
    state().handles.erase(it);
    return true;
}

// Drops everything without running the destroy callbacks.
void objectsReset()
{
    std::lock_guard lock(state().mutex);
    state().objects.clear();
    state().handles.clear();
    state().nextHandle = 0x80000004;
}

// Lists open handles only; objects that still have references are not reported.
std::string objectsLeakReport()
{
    std::lock_guard lock(state().mutex);
    std::string out;
    for (const auto& [value, entry] : state().handles) {
        if (entry.kind == HandleKind::Key)
            out += format("  registry key handle %#lx still open (%s)\n", (unsigned long)value,
                          entry.keyPath.c_str());
        else
            out += format("  %s handle %#lx still open\n",
                          entry.kind == HandleKind::File ? "file" : "thread", (unsigned long)value);
    }
    return out;
}

} // namespace hkernel::detail

using namespace hkernel::detail;

POBJECT_TYPE* IoFileObjectType = &filePtr;
POBJECT_TYPE* IoDeviceObjectType = &devicePtr;
POBJECT_TYPE* IoDriverObjectType = &driverPtr;
POBJECT_TYPE* ExEventObjectType = &eventPtr;
POBJECT_TYPE* PsThreadType = &threadPtr;

LONG_PTR ObfReferenceObject(PVOID object) { return objectReference(object); }

LONG_PTR ObfDereferenceObject(PVOID object) { return objectDereference(object); }

NTSTATUS ObReferenceObjectByPointer(PVOID object, ACCESS_MASK, POBJECT_TYPE type, KPROCESSOR_MODE)
{
    const LONG_PTR refs = objectReferences(object);
    // Covers both an unknown address (-1) and a count that has run out.
    if (refs <= 0) {
        fault(hkernel::FaultKind::Object,
              format("ObReferenceObjectByPointer on %p, which is not a live object", object));
        return STATUS_INVALID_PARAMETER;
    }
    // A null type skips the check. Otherwise the kind belonging to the requested type is looked up
    // and the object must be of that kind.
    if (type) {
        const ObjectKind kinds[] = {ObjectKind::Device, ObjectKind::Driver, ObjectKind::File,
                                    ObjectKind::Thread};
        for (ObjectKind k : kinds)
            if (objectTypeOf(k) == type && !objectIs(object, k))
                return STATUS_OBJECT_TYPE_MISMATCH;
    }
    objectReference(object);
    return STATUS_SUCCESS;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE type, KPROCESSOR_MODE,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION information)
{
    HandleEntry entry;
    if (!handleLookup(handle, entry))
        return STATUS_INVALID_HANDLE;
    // Registry key handles have no object behind them that could be referenced.
    if (entry.kind == HandleKind::Key || entry.object == nullptr)
        return STATUS_OBJECT_TYPE_MISMATCH;
    const ObjectKind kind = entry.kind == HandleKind::File ? ObjectKind::File : ObjectKind::Thread;
    if (type && type != objectTypeOf(kind))
        return STATUS_OBJECT_TYPE_MISMATCH;
    // This reference belongs to the caller, who drops it with ObfDereferenceObject; it keeps the
    // object alive even if the handle is closed meanwhile.
    objectReference(entry.object);
    *object = entry.object;
    if (information) {
        information->HandleAttributes = 0;
        information->GrantedAccess = entry.access;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle)
{
    HandleEntry entry;
    // The handle is removed first, so it is already invalid while the object is being released,
    // and a second close gets STATUS_INVALID_HANDLE.
    if (!handleRemove(handle, entry))
        return STATUS_INVALID_HANDLE;
    // File handles take their own path through fileHandleClosed, a thread handle gives back the
    // reference it held, and a key handle needs nothing beyond its removal.
    if (entry.kind == HandleKind::File)
        fileHandleClosed(static_cast<PFILE_OBJECT>(entry.object));
    else if (entry.kind == HandleKind::Thread)
        objectDereference(entry.object);
    return STATUS_SUCCESS;
}
