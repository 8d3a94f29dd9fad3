#pragma once
// The system loader. A driver (or support library) is a shared object loaded with
// dlopen(RTLD_NOW | RTLD_LOCAL): its globals are its own, as with separate kernel images, and
// an import that nothing exports stops the load, as a missing export does on Windows. The
// loader then creates the driver object, the service key
// "\Registry\Machine\System\CurrentControlSet\Services\<service>" and calls DriverEntry with
// both. Images stay mapped until the session ends, so that leak reports can name their code.
#include "hkernel/KernelApi.h"

#include <string>
#include <string_view>
#include <vector>

namespace hkernel {

struct LoadResult {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver = nullptr; // set when DriverEntry succeeded
    std::string message;             // the dynamic loader's reason when the image did not load
};

// STATUS_DRIVER_ENTRYPOINT_NOT_FOUND for an unresolved import or a missing DriverEntry,
// STATUS_OBJECT_NAME_NOT_FOUND for a missing file, STATUS_DRIVER_UNABLE_TO_LOAD otherwise;
// the DriverEntry status when it fails (the driver object is then deleted).
LoadResult loadDriver(const std::string& path, std::string_view serviceName);

// A driver whose code lives in the test program itself (the simulated USB stack, test
// drivers): a driver object for `serviceName`, with DriverEntry called as for a loaded image.
LoadResult createDriver(std::string_view serviceName, PDRIVER_INITIALIZE driverEntry);

// Calls DriverUnload and deletes the driver object. Devices the driver still owns are a fault.
void unloadDriver(PDRIVER_OBJECT driver);

// A symbol of the driver's own image (its per-image globals), or none.
void* driverSymbol(PDRIVER_OBJECT driver, const char* name);

std::vector<PDRIVER_OBJECT> loadedDrivers();

// The registry path handed to DriverEntry, UTF-8.
std::string serviceKeyPath(std::string_view serviceName);

} // namespace hkernel
