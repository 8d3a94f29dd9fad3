#pragma once
// File objects: opens of devices by name, their handles and their end.
#include "hkernel/KernelApi.h"

#include <string>

namespace hkernel {
struct Requestor;
}

namespace hkernel::detail {

struct OpenRequest {
    std::u16string name;
    ACCESS_MASK desiredAccess = 0;
    ULONG shareAccess = 0;
    ULONG createOptions = 0;
    ULONG disposition = FILE_OPEN;
    ULONG fileAttributes = 0;
    KPROCESSOR_MODE mode = KernelMode;
    bool forceAccessCheck = false;
    const Requestor* requestor = nullptr; // checked when forceAccessCheck
};

// Opens the named device: CREATE to the top of its stack. On success the file object has one
// reference and one handle (the caller's).
NTSTATUS openFile(const OpenRequest& request, PFILE_OBJECT* file);
// The caller's handle on the file object is gone: CLEANUP, then the handle's reference.
void fileHandleClosed(PFILE_OBJECT file);

} // namespace hkernel::detail
