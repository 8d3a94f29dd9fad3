// Driver objects and the system loader.
#include "hkernel/Loader.h"

#include "Devices.h"
#include "hkernel/DriverRegistry.h"
#include "FaultReport.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Session.h"
#include "Text.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// Creates driver objects, runs their DriverEntry, and takes them down again at unload or at the
// end of a session. A driver comes from a shared object or from a function in the process; both
// ways go through createDriverObject, which registers the record, and runDriverEntry, which marks
// it loaded on success. The exported routines find the record again through a table keyed by the
// driver object's address. Releasing the object runs the cleanup that removes the record, while
// image handles stay open until loaderReset.
struct DriverImage {
    // Embedded, so the PDRIVER_OBJECT handed out points into this record and dies with it.
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    // DriverName and ServiceKeyName point into these strings, so they must not change once the
    // driver object is set up.
    std::u16string name;        // "\Driver\<service>"
    std::u16string service;
    std::u16string registryPath;
    void* image = nullptr;      // dlopen handle, none for in-process drivers
    std::map<PVOID, PVOID> clientExtensions;
    bool loaded = false;        // DriverEntry succeeded and not unloaded
};

struct LoaderState {
    std::mutex mutex;
    std::map<PDRIVER_OBJECT, DriverImage*> drivers;
    std::vector<void*> images; // closed at the end of the session
};

LoaderState& state()
{
    static LoaderState* s = new LoaderState;
    return *s;
}

// Looks the address up rather than casting it, so an unknown or already removed driver gives null.
// It takes the mutex itself: calling it with the mutex held would deadlock. The record returned is
// not protected once the lock is gone.
DriverImage* imageOf(PDRIVER_OBJECT driver)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().drivers.find(driver);
    return it == state().drivers.end() ? nullptr : it->second;
}

NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    // The IRP may be gone once completed, so the status is returned as a constant and not read
    // back from it.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Copies no text: the string must outlive s. Lengths are in bytes and MaximumLength counts the
// terminating null, so "abcd" gives Length 8 and MaximumLength 10.
void setString(UNICODE_STRING& s, const std::u16string& text)
{
    s.Buffer = reinterpret_cast<PWCH>(const_cast<char16_t*>(text.c_str()));
    s.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    s.MaximumLength = static_cast<USHORT>(s.Length + sizeof(WCHAR));
}

LoadResult runDriverEntry(PDRIVER_OBJECT driver, PDRIVER_INITIALIZE entry)
{
    DriverImage* image = imageOf(driver);
    UNICODE_STRING registryPath;
    setString(registryPath, image->registryPath);
    ThreadRecord& t = currentThread();
    const KIRQL irql = t.irql;
    const NTSTATUS status = entry(driver, &registryPath);
    if (t.irql != irql)
        fault(FaultKind::Irql, format("DriverEntry returned at IRQL %d", t.irql));
    LoadResult result;
    result.status = status;
    if (!NT_SUCCESS(status)) {
        // May delete the image, so nothing below touches it and the result carries no driver.
        releaseDriverObject(driver);
        return result;
    }
    // Set only now: until DriverEntry has succeeded, unloadDriver refuses the driver and
    // loadedDrivers leaves it out.
    image->loaded = true;
    result.driver = driver;
    return result;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

namespace hkernel::detail {

PDRIVER_OBJECT createDriverObject(const std::u16string& serviceName, PDRIVER_INITIALIZE entry)
{
    auto* image = new DriverImage;
    image->service = serviceName;
    image->name = u"\\Driver\\" + serviceName;
    image->registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName;
    PDRIVER_OBJECT driver = &image->object;
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = &image->extension;
    image->extension.DriverObject = driver;
    setString(image->extension.ServiceKeyName, image->service);
    setString(driver->DriverName, image->name);
    driver->DriverInit = entry;
    // Every entry gets a handler, so a request the driver sets no routine for is completed with an
    // error instead of calling a null pointer.
    for (PDRIVER_DISPATCH& d : driver->MajorFunction)
        d = invalidDeviceRequest;
    // The service key exists before DriverEntry receives its path.
    driverRegistry().createKey(registryStorePath(toUtf8(image->registryPath)));
    {
        std::lock_guard lock(state().mutex);
        state().drivers[driver] = image;
    }
    // The cleanup frees the extension blocks before taking the loader mutex, then removes the
    // table entry before deleting the record, so that a lookup cannot find a deleted one.
    objectRegister(driver, ObjectKind::Driver, [driver, image] {
        for (auto& [id, block] : image->clientExtensions)
            poolFree(block, kTagDriverExtension, true, nullptr);
        std::lock_guard lock(state().mutex);
        state().drivers.erase(driver);
        delete image;
    });
    return driver;
}

void releaseDriverObject(PDRIVER_OBJECT driver)
{
    // Cleared first, because the dereference may delete the image.
    if (DriverImage* image = imageOf(driver))
        image->loaded = false;
    objectDereference(driver);
}

std::u16string driverServiceName(PDRIVER_OBJECT driver)
{
    DriverImage* image = imageOf(driver);
    return image ? image->service : std::u16string();
}

void loaderReset(std::string& report)
{
    std::vector<PDRIVER_OBJECT> left;
    std::vector<void*> images;
    {
        std::lock_guard lock(state().mutex);
        for (auto& [driver, image] : state().drivers)
            if (image->loaded)
                left.push_back(driver);
        // Moves the handles out, which leaves an empty list for the next session and lets dlclose,
        // which can run an image's destructors, work without the mutex.
        images.swap(state().images);
    }
    for (PDRIVER_OBJECT driver : left)
        report += format("  driver %s is still loaded (unloadDriver it)\n",
                         toUtf8(fromUnicode(&driver->DriverName)).c_str());
    {
        std::lock_guard lock(state().mutex);
        for (auto& [driver, image] : state().drivers)
            delete image;
        state().drivers.clear();
    }
    // Images are closed last, after the records that hold pointers to their routines are gone.
    for (void* image : images)
        dlclose(image);
}

} // namespace hkernel::detail

namespace hkernel {

// The same path that createDriverObject builds as the driver's registryPath; the two must stay in
// step.
std::string serviceKeyPath(std::string_view serviceName)
{
    return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::string(serviceName);
}

LoadResult loadDriver(const std::string& path, std::string_view serviceName)
{
    LoadResult result;
    if (!Scheduler::instance().active()) {
        fault(FaultKind::Usage, "loadDriver outside a kernel session");
        return result;
    }
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call, which is what
    // the "undefined symbol" case below relies on. RTLD_LOCAL keeps one driver's symbols from
    // resolving another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once and at once: dlerror clears the message it returns.
        const char* error = dlerror();
        result.message = error ? error : "the image could not be loaded";
        if (!fileExists(path))
            result.status = STATUS_OBJECT_NAME_NOT_FOUND;
        else if (result.message.find("undefined symbol") != std::string::npos)
            result.status = STATUS_DRIVER_ENTRYPOINT_NOT_FOUND;
        else
            result.status = STATUS_DRIVER_UNABLE_TO_LOAD;
        return result;
    }
    {
        std::lock_guard lock(state().mutex);
        // Recorded before DriverEntry is looked up, so the handle is closed at the end of the
        // session even when the load fails from here on.
        state().images.push_back(handle);
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(handle, "DriverEntry"));
    if (!entry) {
        result.status = STATUS_DRIVER_ENTRYPOINT_NOT_FOUND;
        result.message = "the image has no DriverEntry";
        return result;
    }
    PDRIVER_OBJECT driver = createDriverObject(toU16(serviceName), entry);
    // Set before DriverEntry runs, so that driverSymbol already works during it. A driver made by
    // createDriver keeps a null handle and has no symbols to look up.
    imageOf(driver)->image = handle;
    return runDriverEntry(driver, entry);
}

LoadResult createDriver(std::string_view serviceName, PDRIVER_INITIALIZE driverEntry)
{
    if (!Scheduler::instance().active()) {
        fault(FaultKind::Usage, "createDriver outside a kernel session");
        return {};
    }
    PDRIVER_OBJECT driver = createDriverObject(toU16(serviceName), driverEntry);
    return runDriverEntry(driver, driverEntry);
}

void unloadDriver(PDRIVER_OBJECT driver)
{
    DriverImage* image = imageOf(driver);
    if (!image || !image->loaded) {
        fault(FaultKind::Usage, "unloadDriver of a driver that is not loaded");
        return;
    }
    // The order matters: the driver's own unload runs first, then the work it queued, and only
    // then are leftover devices checked, so that a device deleted by that work is not reported.
    // The record still counts as loaded until the release.
    if (driver->DriverUnload)
        driver->DriverUnload(driver);
    Scheduler::instance().advance(0); // let what the unload queued finish
    if (driver->DeviceObject)
        fault(FaultKind::Io, format("driver %s unloaded with device %s left",
                                    toUtf8(image->name).c_str(),
                                    describeDevice(driver->DeviceObject).c_str()));
    releaseDriverObject(driver);
}

void* driverSymbol(PDRIVER_OBJECT driver, const char* name)
{
    DriverImage* image = imageOf(driver);
    return image && image->image ? dlsym(image->image, name) : nullptr;
}

std::vector<PDRIVER_OBJECT> loadedDrivers()
{
    // The result is ordered by address, not by load order.
    std::lock_guard lock(state().mutex);
    std::vector<PDRIVER_OBJECT> out;
    for (auto& [driver, image] : state().drivers)
        if (image->loaded)
            out.push_back(driver);
    return out;
}

} // namespace hkernel

NTSTATUS IoAllocateDriverObjectExtension(PDRIVER_OBJECT driver, PVOID clientId, ULONG size,
                                         PVOID* extension)
{
    *extension = nullptr;
    DriverImage* image = imageOf(driver);
    if (!image)
        return STATUS_INVALID_PARAMETER;
    {
        // A client id names one block per driver, and a second request for it is refused. The
        // block stays until the driver object's cleanup frees it.
        std::lock_guard lock(state().mutex);
        if (image->clientExtensions.count(clientId))
            return STATUS_OBJECT_NAME_COLLISION;
    }
    void* block = poolAllocate(size, kTagDriverExtension, Injectable::Yes, true,
                               __builtin_return_address(0));
    if (!block)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::lock_guard lock(state().mutex);
    image->clientExtensions[clientId] = block;
    *extension = block;
    return STATUS_SUCCESS;
}

PVOID IoGetDriverObjectExtension(PDRIVER_OBJECT driver, PVOID clientId)
{
    DriverImage* image = imageOf(driver);
    if (!image)
        return nullptr;
    std::lock_guard lock(state().mutex);
    const auto it = image->clientExtensions.find(clientId);
    return it == image->clientExtensions.end() ? nullptr : it->second;
}
