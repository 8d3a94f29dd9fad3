/*
 * Gives kernel tests their session, a scriptable driver and helpers for running a second thread at
 * a chosen moment. Each test gets a session that is checked for leftovers at the end. A TestDriver
 * points its whole dispatch table at one static routine, which finds the owning driver and its
 * handler through a global map from device to driver. One mutex guards that map and the device
 * tables of all TestDrivers, and it is released before any handler or kernel routine is called.
 * race and Aside each make their thread known to the kernel before relying on it.
 */
#include "KernelTest.h"

#include "hkernel/Loader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace hkernel::testing {

namespace {

// Devices of every TestDriver, for the one dispatch routine they share.
std::mutex registryMutex;
// dispatch is static and receives only the device, so this map leads it back to the TestDriver.
std::map<PDEVICE_OBJECT, TestDriver*> owners;

// Leaves the dispatch table empty; the TestDriver constructor fills it once createDriver has
// returned.
NTSTATUS entry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    for (PDRIVER_DISPATCH& d : driver->MajorFunction)
        d = nullptr;
    return STATUS_SUCCESS;
}

} // namespace

void KernelTest::SetUp() { session_.emplace(kernelConfig()); }

void KernelTest::TearDown()
{
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no session.
    if (!session_)
        return;
    const std::string report = session_->finish();
    EXPECT_EQ(report, "") << "the kernel was left with the above at the end of the test";
    session_.reset();
}

Unicode::Unicode(std::string_view ascii) : text_(ascii.begin(), ascii.end())
{
    value_.Buffer = reinterpret_cast<PWCH>(text_.data());
    value_.Length = static_cast<USHORT>(text_.size() * sizeof(WCHAR));
    // Length leaves out the terminator and MaximumLength counts it: 9 characters give 18 and 20
    // bytes.
    value_.MaximumLength = static_cast<USHORT>(value_.Length + sizeof(WCHAR));
}

NTSTATUS completeIrp(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

TestDriver::TestDriver(std::string_view serviceName)
{
    const LoadResult result = createDriver(serviceName, entry);
    driver_ = result.driver;
    if (driver_)
        for (PDRIVER_DISPATCH& d : driver_->MajorFunction)
            d = &TestDriver::dispatch;
}

TestDriver::~TestDriver()
{
    while (true) {
        PDEVICE_OBJECT device;
        {
            // The lock is taken anew on each round and dropped before deleteDevice, which locks
            // the same non-recursive mutex. deleteDevice also removes the entry from created_,
            // which is what ends the loop.
            std::lock_guard lock(registryMutex);
            if (created_.empty())
                break;
            device = created_.back();
        }
        deleteDevice(device);
    }
    if (driver_)
        unloadDriver(driver_);
}

PDEVICE_OBJECT TestDriver::createDevice(const DeviceOptions& options)
{
    Unicode unicode(options.name);
    PDEVICE_OBJECT device = nullptr;
    const NTSTATUS status = IoCreateDevice(driver_, options.extensionSize, options.name.empty() ? nullptr : unicode.get(),
                                           options.type, 0, options.exclusive, &device);
    EXPECT_EQ(status, STATUS_SUCCESS) << "IoCreateDevice " << options.name;
    if (!device)
        return nullptr;
    device->Flags |= options.flags;
    // The I/O manager clears this flag only for devices made during driver entry; this one is made
    // later, so it is cleared here.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    std::lock_guard lock(registryMutex);
    owners[device] = this;
    devices_[device] = Device{};
    created_.push_back(device);
    return device;
}

void TestDriver::attach(PDEVICE_OBJECT device, PDEVICE_OBJECT target)
{
    PDEVICE_OBJECT lowerDevice = IoAttachDeviceToDeviceStack(device, target);
    EXPECT_NE(lowerDevice, nullptr);
    std::lock_guard lock(registryMutex);
    devices_[device].lower = lowerDevice;
}

PDEVICE_OBJECT TestDriver::lower(PDEVICE_OBJECT device) const
{
    std::lock_guard lock(registryMutex);
    const auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second.lower;
}

// Forgets the device first, then detaches and deletes it with the mutex released. An unknown
// device is ignored, so a test may delete one early and the destructor will not meet it again.
void TestDriver::deleteDevice(PDEVICE_OBJECT device)
{
    PDEVICE_OBJECT lowerDevice;
    {
        std::lock_guard lock(registryMutex);
        const auto it = devices_.find(device);
        if (it == devices_.end())
            return;
        // Read before the erase below destroys the record.
        lowerDevice = it->second.lower;
        devices_.erase(it);
        created_.erase(std::find(created_.begin(), created_.end(), device));
        owners.erase(device);
    }
    if (lowerDevice)
        IoDetachDevice(lowerDevice);
    IoDeleteDevice(device);
}

void TestDriver::onRequest(PDEVICE_OBJECT device, UCHAR majorFunction, RequestHandler handler)
{
    std::lock_guard lock(registryMutex);
    // Replaces any earlier handler for this function; an empty one brings back the default
    // completion in dispatch.
    devices_[device].handlers[majorFunction] = std::move(handler);
}

NTSTATUS TestDriver::dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    RequestHandler handler;
    {
        std::lock_guard lock(registryMutex);
        const auto owner = owners.find(device);
        if (owner != owners.end()) {
            const auto& handlers = owner->second->devices_[device].handlers;
            const auto it = handlers.find(IoGetCurrentIrpStackLocation(irp)->MajorFunction);
            if (it != handlers.end())
                handler = it->second;
        }
    }
    if (handler)
        return handler(device, irp);
    return completeIrp(irp, STATUS_SUCCESS);
}

void race(const std::function<void()>& other, const std::function<void()>& here)
{
    std::atomic<bool> ready{false}, go{false};
    std::thread thread([&] {
        KeGetCurrentIrql(); // a kernel thread before the race starts
        ready = true;
        while (!go)
            std::this_thread::yield();
        other();
    });
    // Until the thread is a kernel thread, a kernel wait here would be every client's.
    while (!ready)
        std::this_thread::yield();
    go = true;
    here();
    thread.join();
}

Aside::Aside(std::function<void()> other) : other_(std::move(other))
{
    // Must be ready before the thread starts, as the thread sets it at its end.
    KeInitializeEvent(&ended_, NotificationEvent, FALSE);
    std::atomic<bool> ready{false};
    // `ready` is a local taken by reference; the constructor does not go on until the thread has
    // set it, and the thread does not use it afterwards.
    thread_ = std::thread([this, &ready] {
        KeGetCurrentIrql(); // a kernel thread before the caller waits
        ready = true;
        other_();
        KeSetEvent(&ended_, IO_NO_INCREMENT, FALSE);
    });
    while (!ready)
        std::this_thread::yield();
    // The clock reaches the time-out only once every thread waits and nothing runs: `other`
    // has then ended or waits for the caller.
    LARGE_INTEGER timeout;
    // Negative means relative, in units of 100 ns: the shortest wait there is.
    timeout.QuadPart = -1;
    KeWaitForSingleObject(&ended_, Executive, KernelMode, FALSE, &timeout);
}

Aside::~Aside() { join(); }

// The kernel wait comes first so that the kernel counts the caller as waiting while `other`
// finishes; the plain join then has only the thread's last steps to cover. A second call, such as
// the destructor's, returns at once.
void Aside::join()
{
    if (!thread_.joinable())
        return;
    KeWaitForSingleObject(&ended_, Executive, KernelMode, FALSE, nullptr);
    thread_.join();
}

} // namespace hkernel::testing
