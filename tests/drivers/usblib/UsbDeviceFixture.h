#pragma once
// A started-looking library device over a phone with one vendor interface (bulk IN 0x81, bulk OUT
// 0x02), for the tests of USB requests and bulk streams; optionally a filter device sits between
// the library device and the hub and sees every request going down.
#include "TestClassDriver.h"
#include "usblib/DeviceExtension.h"
#include "usblib/UsbRequests.h"

#include <atomic>
#include <functional>
#include <optional>

namespace testclass {

// A function match list binding every interface to the library's generic interface operations.
extern const FunctionMatchEntry kGenericFunctions[];

class UsbDeviceTest : public UsbLibTest {
protected:
    void TearDown() override;
    // Loads the test class and adds the library device above a new phone (and the filter).
    void attach(bool withFilter = false);
    // The same with the given class descriptor and raw configuration descriptors.
    void attach(const ClassDriverDescriptor& descriptor, std::vector<usbsim::Bytes> configurations,
                bool withFilter = false);
    // The phone's configuration: one vendor interface with bulk IN 0x81 and bulk OUT 0x02.
    static usbsim::ConfigurationInfo vendorConfiguration();
    // The pipe information the configuration would report for an endpoint of the phone.
    USBD_PIPE_INFORMATION pipe(UCHAR address);
    // Requests the filter sees (IRP_MJ_INTERNAL_DEVICE_CONTROL), before passing them down.
    std::function<void(PIRP irp)> filterSees;

    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
    UsbDeviceExtension* x_ = nullptr;
    std::optional<hkernel::testing::TestDriver> filter_;
};

// What an asynchronous request's completion routine was called with; `done` is set each time.
struct AsyncResult {
    std::atomic<int> calls{0};
    IO_STATUS_BLOCK ioStatus{};
    UCHAR fromIrp = 0xFF;
    std::size_t logSize = 0; // requests the phone had seen when the routine ran
    const usbsim::UsbDevice* phone = nullptr;
    KEVENT done;

    AsyncResult() { KeInitializeEvent(&done, NotificationEvent, FALSE); }
    static NTSTATUS routine(PDEVICE_OBJECT, PURB, PVOID context, PIO_STATUS_BLOCK ioStatus, UCHAR fromIrp);
    // Waits (on the virtual clock) until the routine has run.
    void wait();
};

// A request sent to the top of the device's stack and kept until the test looks at it.
struct Request {
    PIRP irp = nullptr;
    NTSTATUS status = STATUS_PENDING;
    NTSTATUS returned = STATUS_PENDING;

    Request(PDEVICE_OBJECT device, UCHAR major, ULONG code = 0, UCHAR minor = 0)
    {
        irp = IoAllocateIrp(device->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->MinorFunction = minor;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        IoSetCompletionRoutine(irp, &Request::done, this, TRUE, TRUE, TRUE);
        returned = IoCallDriver(device, irp);
    }
    ~Request() { IoFreeIrp(irp); }
    static NTSTATUS done(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        static_cast<Request*>(context)->status = irp->IoStatus.Status;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

// A vendor device-to-host request (0xC0) with the given request code into `buffer`.
URB vendorIn(UCHAR request, void* buffer, ULONG length);

} // namespace testclass
