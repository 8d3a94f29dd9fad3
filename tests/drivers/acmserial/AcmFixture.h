#pragma once
// The CDC ACM serial driver over simulated phones on the simulated hub: the driver linked into
// the test (its state is the test's), phones plugged with an optional PortName, the driver's
// extension of a phone's stack, and a power request left pending.
#include "AcmPort.h"

#include "KernelTest.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/Pnp.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"

#include <memory>
#include <vector>

namespace acmtest {

using namespace hkernel;
using hkernel::testing::KernelTest;
using usbsim::PnpHarness;

// A power request sent without waiting for it: a system SET_POWER for the working state, or a
// device SET_POWER for `device`.
struct PowerRequest {
    PIRP irp = nullptr;
    NTSTATUS status = STATUS_PENDING;
    static NTSTATUS done(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        static_cast<PowerRequest*>(context)->status = irp->IoStatus.Status;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    explicit PowerRequest(PDEVICE_OBJECT top, DEVICE_POWER_STATE device = PowerDeviceUnspecified)
    {
        irp = IoAllocateIrp(top->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_POWER;
        next->MinorFunction = IRP_MN_SET_POWER;
        if (device == PowerDeviceUnspecified) {
            next->Parameters.Power.Type = SystemPowerState;
            next->Parameters.Power.State.SystemState = PowerSystemWorking;
        } else {
            next->Parameters.Power.Type = DevicePowerState;
            next->Parameters.Power.State.DeviceState = device;
        }
        IoSetCompletionRoutine(irp, &done, this, TRUE, TRUE, TRUE);
        PoCallDriver(top, irp);
    }
    ~PowerRequest() { IoFreeIrp(irp); }
};

class AcmDeviceTest : public KernelTest {
public:
    void SetUp() override
    {
        KernelTest::SetUp();
        driver_ = createDriver("UsbKwtCom", &DriverEntry).driver;
        ASSERT_NE(driver_, nullptr);
        hub_ = std::make_unique<usbsim::UsbHub>();
    }
    void TearDown() override
    {
        hub_.reset();
        phones_.clear();
        unloadDriver(driver_);
        KernelTest::TearDown();
    }
    // A plugged phone with an optional PortName in its hardware key.
    PDEVICE_OBJECT phone(const char* portName = nullptr, usbsim::PhoneOptions options = {})
    {
        phones_.push_back(std::make_unique<usbsim::SimPhone>(std::move(options)));
        const std::string instance = "USB\\VID_1234&PID_5678\\" + std::to_string(phones_.size());
        PDEVICE_OBJECT pdo = phones_.back()->plugInto(*hub_, {instance, "{4d36e978-e325-11ce-bfc1-08002be10318}\\000" +
                                                                                 std::to_string(phones_.size())});
        if (portName)
            setRegistryString(deviceKeyPath(pdo), "PortName", portName);
        return pdo;
    }
    static AcmPortExtension* port(PDEVICE_OBJECT pdo)
    {
        return pdo->AttachedDevice ? static_cast<AcmPortExtension*>(pdo->AttachedDevice->DeviceExtension) : nullptr;
    }
    std::vector<std::uint8_t> privateBitmap() const
    {
        const std::optional<RegistryValue> v = registryValue(serviceKeyPath("UsbKwtCom"), "ComDB");
        return v ? v->data : std::vector<std::uint8_t>{};
    }
    // AddDevice and START.
    AcmPortExtension* started(PDEVICE_OBJECT pdo)
    {
        EXPECT_EQ(PnpHarness(driver_, pdo).addDevice(), STATUS_SUCCESS);
        EXPECT_EQ(PnpHarness(driver_, pdo).start(), STATUS_SUCCESS);
        return port(pdo);
    }
    void remove(PDEVICE_OBJECT pdo)
    {
        EXPECT_EQ(PnpHarness(driver_, pdo).remove(), STATUS_SUCCESS);
        hub_->deletePdo(pdo);
    }

    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<usbsim::UsbHub> hub_;
    std::vector<std::unique_ptr<usbsim::SimPhone>> phones_;
};

} // namespace acmtest
