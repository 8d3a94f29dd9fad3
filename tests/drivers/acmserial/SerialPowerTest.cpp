// Power on the CDC ACM serial driver: device sleep stops the phone's transfers and D0 restarts
// them without a new open, system sleep and wake with the port open, the power policy given up,
// and wake on ring.
#include "SerialFixture.h"

namespace {

using namespace acmtest;
using usbsim::bytesOf;
using usbsim::LogEntry;
using usbsim::textOf;

class AcmPowerTest : public AcmSerialTest {
public:
    NTSTATUS devicePower(DEVICE_POWER_STATE d, UCHAR minor = IRP_MN_SET_POWER)
    {
        POWER_STATE s;
        s.DeviceState = d;
        return PnpHarness(driver_, pdo_).sendPower(minor, DevicePowerState, s, PowerActionSleep);
    }
    std::size_t aborts(std::uint8_t endpoint)
    {
        std::size_t n = 0;
        for (const LogEntry& e : sim().device().log())
            if (e.kind == LogEntry::Kind::AbortPipe && e.endpoint == endpoint)
                ++n;
        return n;
    }
    // The capabilities the hub reports, which give the system-to-device map.
    void capabilities()
    {
        DEVICE_CAPABILITIES caps{};
        PnpHarness(driver_, pdo_).queryCapabilities(caps);
        EXPECT_TRUE(caps.Removable);
        EXPECT_TRUE(caps.SurpriseRemovalOK);
    }
};

TEST_F(AcmPowerTest, DeviceSleepStopsTransfersAndD0RestartsThemWithoutANewOpen)
{
    openPort();
    const auto& f = sim().function(0);
    ASSERT_EQ(devicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(aborts(f.interruptIn), 1u);
    EXPECT_EQ(aborts(f.bulkIn), 1u);
    advanceMs(100);
    EXPECT_EQ(port_->Uart->ReadPosted, 0) << "the reader stays stopped below D0";
    ASSERT_EQ(devicePower(PowerDeviceD0), STATUS_SUCCESS);
    settle();
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");
}

TEST_F(AcmPowerTest, SystemSleepAndWakeWithThePortOpen)
{
    openPort();
    capabilities();
    PnpHarness pnp(driver_, pdo_);
    ASSERT_EQ(pnp.sleep(), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(port_->DevicePower, PowerDeviceD3) << "the policy owner sent the phone to sleep as S3 maps";
    ASSERT_EQ(pnp.resume(), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(port_->DevicePower, PowerDeviceD0);
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");
}

TEST_F(AcmPowerTest, WithThePolicyGivenUpSystemPowerAsksForNoDevicePower)
{
    pdo_ = phone("COM7");
    setRegistryDword(deviceKeyPath(pdo_), "USBserRelinquishPowerPolicy", 1);
    port_ = started(pdo_);
    capabilities();
    EXPECT_EQ(port_->PowerPolicyOwner, 0u);
    ASSERT_EQ(PnpHarness(driver_, pdo_).sleep(), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(port_->DevicePower, PowerDeviceD0);
}

TEST_F(AcmPowerTest, WakeNeedsRemoteWakeupAndLimitsDeviceQueries)
{
    usbsim::PhoneOptions noWake;
    noWake.remoteWakeup = false;
    openPort(noWake);
    EXPECT_EQ(devicePower(PowerDeviceD0, IRP_MN_WAIT_WAKE), STATUS_NOT_SUPPORTED);

    file_.close();
    remove(pdo_);
    phones_.clear();
    pdo_ = phone("COM8");
    setRegistryDword(deviceKeyPath(pdo_), "WakeOnRing", 1);
    port_ = started(pdo_);
    capabilities();
    EXPECT_EQ(port_->DeviceWake, PowerDeviceD2);
    auto doWaitWake = [&] {
        PDEVICE_OBJECT top = pdo_->AttachedDevice;
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE, top, nullptr, 0, nullptr, 0, TRUE,
                                                 &done, &iosb);
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return iosb.Status;
    };
    EXPECT_EQ(doWaitWake(), STATUS_NOT_SUPPORTED) << "every sleeping state maps to D3, deeper than D2";
    port_->PowerMap[PowerSystemSleeping3] = PowerDeviceD2; // a bus that keeps S3 at D2
    EXPECT_EQ(doWaitWake(), STATUS_SUCCESS);
    EXPECT_EQ(port_->WaitWakeEnabled, 1);
    EXPECT_EQ(devicePower(PowerDeviceD3, IRP_MN_QUERY_POWER), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(devicePower(PowerDeviceD2, IRP_MN_QUERY_POWER), STATUS_SUCCESS);
    EXPECT_EQ(port_->WaitWakeRequested, 1) << "WakeOnRing armed the driver's own wait-wake";
}

} // namespace
