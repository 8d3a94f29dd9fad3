#pragma once
// The object manager: reference-counted kernel objects (devices, drivers, files, threads) and
// the kernel handle table (files, registry keys, threads).
#include "hkernel/KernelApi.h"

#include <functional>
#include <string>

struct _OBJECT_TYPE {
    const char* name;
};

namespace hkernel::detail {

enum class ObjectKind { Device, Driver, File, Thread };

// Registers an object with one reference; `destroy` runs when the last reference goes.
void objectRegister(void* object, ObjectKind kind, std::function<void()> destroy);
bool objectIs(const void* object, ObjectKind kind);
LONG_PTR objectReference(void* object);
LONG_PTR objectDereference(void* object);
LONG_PTR objectReferences(const void* object); // -1 when not an object
POBJECT_TYPE objectTypeOf(ObjectKind kind);

enum class HandleKind { File, Key, Thread };
struct HandleEntry {
    HandleKind kind = HandleKind::File;
    void* object = nullptr;  // file or thread
    std::string keyPath;     // registry key, store path
    ACCESS_MASK access = 0;
};
HANDLE handleCreate(const HandleEntry& entry);
bool handleLookup(HANDLE handle, HandleEntry& entry);
bool handleRemove(HANDLE handle, HandleEntry& entry);

void objectsReset();
std::string objectsLeakReport(); // open handles
} // namespace hkernel::detail
