#pragma once
// The modem driver loaded on the kernel substitute, its devices added above simulated phones.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"

#include <cstring>
#include "serial/ModemDriver.h"
#include "serial/RequestQueues.h"
#include "serial/SerialExtension.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace serialtest {

// A request handed to a framework handler as the I/O manager would: buffered, with `length`
// bytes of system buffer (the read length, or both device-control lengths). It must have ended
// by the time it goes.
struct SerialRequest {
    std::vector<UCHAR> buffer;
    PIRP irp = nullptr;
    bool completed = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    NTSTATUS returned = STATUS_PENDING;

    SerialRequest(PDEVICE_OBJECT device, UCHAR major, ULONG code, ULONG length,
                  NTSTATUS (*handler)(PDEVICE_OBJECT, PIRP), const void* input = nullptr)
        : buffer(length)
    {
        if (input)
            std::memcpy(buffer.data(), input, length);
        irp = IoAllocateIrp(device->StackSize, FALSE); // room for the request to go down
        irp->AssociatedIrp.SystemBuffer = buffer.data();
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->DeviceObject = device;
        if (major == IRP_MJ_READ) {
            next->Parameters.Read.Length = length;
        } else if (major == IRP_MJ_WRITE) {
            next->Parameters.Write.Length = length;
        } else {
            next->Parameters.DeviceIoControl.IoControlCode = code;
            next->Parameters.DeviceIoControl.InputBufferLength = length;
            next->Parameters.DeviceIoControl.OutputBufferLength = length;
        }
        IoSetCompletionRoutine(irp, &SerialRequest::done, this, TRUE, TRUE, TRUE);
        IoSetNextIrpStackLocation(irp);
        returned = handler(device, irp);
    }
    ~SerialRequest()
    {
        if (!completed)
            ADD_FAILURE() << "a request was left behind";
        else
            IoFreeIrp(irp);
    }
    SerialRequest(const SerialRequest&) = delete;
    SerialRequest& operator=(const SerialRequest&) = delete;
    void cancel() { IoCancelIrp(irp); }
    ULONG word() const
    {
        ULONG value = 0;
        std::memcpy(&value, buffer.data(), sizeof(value));
        return value;
    }
    static NTSTATUS done(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        auto* r = static_cast<SerialRequest*>(context);
        r->status = irp->IoStatus.Status;
        r->information = irp->IoStatus.Information;
        r->completed = true;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

class ModemTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        scriptedsupport::reset();
    }
    void TearDown() override
    {
        for (PDEVICE_OBJECT device : added_)
            removeDevice(device);
        added_.clear();
        scriptedsupport::reset();
        UsbLibTest::TearDown();
    }
    // Loads the modem driver (once per test) on the given system version index.
    PDRIVER_OBJECT driver(ULONG index = 5)
    {
        if (!driver_) {
            scriptedsupport::reportSystemVersion(index);
            driver_ = loadClass(*VexaMODEM_Descriptor());
        }
        return driver_;
    }
    // A phone whose driver key the test seeds in `seed` before the modem's AddDevice runs.
    template <typename Seed>
    SerialExtension* add(Seed seed, ULONG index = 5, NTSTATUS expected = STATUS_SUCCESS)
    {
        PDRIVER_OBJECT d = driver(index);
        PDEVICE_OBJECT pdo = configuration_ ? plugPhone(*configuration_) : plugPhone();
        seed(pdo);
        EXPECT_EQ(addDevice(d, pdo), expected);
        if (expected != STATUS_SUCCESS)
            return nullptr;
        added_.push_back(deviceAbove(pdo));
        return VexaMODEM_Extension(deviceAbove(pdo));
    }
    SerialExtension* add(ULONG index = 5)
    {
        return add([](PDEVICE_OBJECT) {}, index);
    }
    void remove(SerialExtension* s)
    {
        PDEVICE_OBJECT device = s->DeviceObject;
        std::erase(added_, device);
        removeDevice(device);
    }
    void setHardwareString(PDEVICE_OBJECT pdo, const char* name, const std::string& value)
    {
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), name, value);
    }

    PDRIVER_OBJECT driver_ = nullptr;
    std::vector<PDEVICE_OBJECT> added_;
    std::optional<usbsim::ConfigurationInfo> configuration_; // the phones add() plugs, when set
};

} // namespace serialtest
