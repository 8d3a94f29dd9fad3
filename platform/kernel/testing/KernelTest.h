#pragma once
// GoogleTest support for tests that run drivers on the kernel substitute.
//
// KernelTest gives each test a fresh kernel Session and fails the test when the session ends
// with something left behind (pool blocks, handles, links, pending timers ...). TestDriver is
// a driver written in the test itself: its devices hand each request to a handler the test
// sets (by default a request is completed with STATUS_SUCCESS).
#include "hkernel/Kernel.h"
#include "hkernel/KernelApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hkernel::testing {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to run the test on another kernel configuration.
    virtual KernelConfig kernelConfig() const { return {}; }

    std::optional<Session> session_;
};

// A due time `ms` milliseconds from now, as the kernel's timers and waits take a relative one.
inline LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    return due;
}

// A counted string over its own buffer, for the kernel routines that take one.
class Unicode {
public:
    explicit Unicode(std::string_view ascii);
    Unicode(const Unicode&) = delete;
    Unicode& operator=(const Unicode&) = delete;
    PUNICODE_STRING get() { return &value_; }
    operator PUNICODE_STRING() { return &value_; }
    PCWSTR c_str() const { return reinterpret_cast<PCWSTR>(text_.c_str()); }

private:
    std::u16string text_;
    UNICODE_STRING value_{};
};

using RequestHandler = std::function<NTSTATUS(PDEVICE_OBJECT device, PIRP irp)>;

// Sets the IRP's status and information and completes it; returns the status.
NTSTATUS completeIrp(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

// Runs `other` on a kernel thread of its own and `here` on the caller together: the thread is
// made a kernel thread and waits at a start line, so the two start as close as they can.
// Returns once both have ended.
void race(const std::function<void()>& other, const std::function<void()>& here);

// Runs `other` on a kernel thread of its own and returns once `other` has ended or waits for
// something that only the caller (or a later time) can give: started at a point of a driver's
// path (by atNextAllocation or a hook the driver calls), it puts another thread's work exactly
// there and lets the path go on even when that work waits for the path. join() waits for
// `other` to end; the destructor joins.
class Aside {
public:
    explicit Aside(std::function<void()> other);
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    void join();

private:
    std::function<void()> other_;
    KEVENT ended_;
    std::thread thread_;
};

class TestDriver {
public:
    explicit TestDriver(std::string_view serviceName = "testdriver");
    ~TestDriver(); // deletes the devices left (detached) and unloads the driver
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    PDRIVER_OBJECT object() const { return driver_; }

    struct DeviceOptions {
        std::string name;        // "\Device\x", empty for none
        ULONG flags = 0;         // DO_ flags to set (DO_DEVICE_INITIALIZING is cleared)
        bool exclusive = false;
        DEVICE_TYPE type = FILE_DEVICE_UNKNOWN;
        ULONG extensionSize = 0;
    };
    PDEVICE_OBJECT createDevice(const DeviceOptions& options);
    PDEVICE_OBJECT createDevice() { return createDevice(DeviceOptions{}); }
    // Attaches `device` on top of `target`'s stack; the device below is remembered as lower().
    void attach(PDEVICE_OBJECT device, PDEVICE_OBJECT target);
    PDEVICE_OBJECT lower(PDEVICE_OBJECT device) const;
    void deleteDevice(PDEVICE_OBJECT device); // detaches it first

    void onRequest(PDEVICE_OBJECT device, UCHAR majorFunction, RequestHandler handler);

private:
    static NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp);
    PDRIVER_OBJECT driver_ = nullptr;
    struct Device {
        PDEVICE_OBJECT lower = nullptr;
        std::map<UCHAR, RequestHandler> handlers;
    };
    std::map<PDEVICE_OBJECT, Device> devices_;
    std::vector<PDEVICE_OBJECT> created_; // deleted newest first, as stacks come apart
};

} // namespace hkernel::testing
