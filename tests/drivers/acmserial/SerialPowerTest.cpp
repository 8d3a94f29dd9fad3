// Power on the CDC ACM serial driver: device sleep stops the phone's transfers and D0 restarts
// them without a new open, power-ups that overlap each other, a removal or programs opening the
// port, system sleep and wake with the port open, the power policy given up, and wake on ring.
#include "SerialFixture.h"

#include <optional>

namespace {

using namespace acmtest;
using hkernel::testing::Aside;
using usbsim::bytesOf;
using usbsim::LogEntry;
using usbsim::textOf;

// The tag of the requests a driver allocates (IoAllocateIrp).
constexpr ULONG kIrpTag = HX_TAG('I', 'r', 'p', ' ');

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

// Two requests for D0 back to back, as a wake on ring and the system's resume make them: the
// second power-up is sent and given a second to run while the first is about to start the
// notification transfer (placed at its allocation of the transfer's request). The phone then has
// one notification transfer and one read, keeps DTR and RTS on as the program set them, and the
// port goes on working; the port's close and removal leave nothing behind.
TEST_F(AcmPowerTest, OverlappingPowerUpsStartEachTransferOnceAndKeepTheLines)
{
    openPort();
    ASSERT_EQ(sim().controlLineState(0), 0x0003) << "DTR and RTS on";
    ASSERT_EQ(devicePower(PowerDeviceD3), STATUS_SUCCESS);
    KEVENT secondAtItsAllocation;
    KeInitializeEvent(&secondAtItsAllocation, NotificationEvent, FALSE);
    std::optional<Aside> second;
    hkernel::atNextWorkerAllocation(kIrpTag, [&] {
        hkernel::atNextWorkerAllocation(kIrpTag, [&] { KeSetEvent(&secondAtItsAllocation, IO_NO_INCREMENT, FALSE); });
        second.emplace([&] { EXPECT_EQ(devicePower(PowerDeviceD0), STATUS_SUCCESS); });
        LARGE_INTEGER oneSecond = hkernel::testing::relativeMs(1000);
        KeWaitForSingleObject(&secondAtItsAllocation, Executive, KernelMode, FALSE, &oneSecond);
    });
    ASSERT_EQ(devicePower(PowerDeviceD0), STATUS_SUCCESS);
    advanceMs(2000);
    ASSERT_TRUE(second) << "the first power-up went by the placement";
    second->join();
    settle();
    EXPECT_EQ(hub_->pendingCount(pdo_), 2u) << hub_->pendingReport();
    EXPECT_EQ(sim().controlLineState(0), 0x0003) << "DTR and RTS as the program set them";
    sim().serialState(0, 0x0003);
    settle();
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, sizeof(ULONG))) & 0xA0u, 0xA0u)
        << "DCD and DSR from the notification";
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");
}

// A phone removed while it resumes: the surprise removal comes, with the phone still on the bus,
// as the power-up allocates the request of a transfer it restarts (the notification transfer, on
// a closed and on an open port, and the open port's read). The removal returns with nothing
// pending at the phone; the removal after it leaves nothing behind.
TEST_F(AcmPowerTest, ARemovalAtAPowerUpsAllocationReturnsWithNothingPending)
{
    const struct {
        const char* where;
        bool open;
        int skip; // request allocations the power-up makes first
    } placements[] = {{"notification transfer, port closed", false, 0},
                      {"notification transfer, port open", true, 0},
                      {"read", true, 1}};
    for (const auto& p : placements) {
        SCOPED_TRACE(p.where);
        openPort();
        if (!p.open)
            file_.close();
        ASSERT_EQ(devicePower(PowerDeviceD3), STATUS_SUCCESS);
        NTSTATUS removal = STATUS_PENDING;
        std::optional<Aside> aside;
        std::function<void()> removeThere;
        int skip = p.skip;
        removeThere = [&] {
            if (skip-- > 0)
                return hkernel::atNextWorkerAllocation(kIrpTag, removeThere);
            aside.emplace([&] { removal = PnpHarness(driver_, pdo_).surpriseRemoval(); });
        };
        hkernel::atNextWorkerAllocation(kIrpTag, removeThere);
        ASSERT_EQ(devicePower(PowerDeviceD0), STATUS_SUCCESS);
        advanceMs(10);
        ASSERT_TRUE(aside) << "the power-up went by the placement";
        EXPECT_EQ(removal, STATUS_SUCCESS) << "returned with the phone still on the bus";
        EXPECT_EQ(hub_->pendingCount(pdo_), 0u) << hub_->pendingReport();
        hub_->unplug(pdo_); // lets a removal that waits for the phone go on
        aside->join();
        closeAndRemove();
        EXPECT_EQ(runningSystemThreads(), 0u);
    }
}

// A third thread cycles the phone through D3 and D0 while a program opens the port, reads and
// closes it and a second program's open is refused. Every request ends: an open is taken, or
// refused while a power-down has the notifications stopped; the second program is denied. Back
// in D0 for good, the phone has the notification transfer alone pending and the lines off, and
// the port opens.
TEST_F(AcmPowerTest, PowerCyclesWhileProgramsOpenReadAndClose)
{
    pdo_ = phone("COM7");
    port_ = started(pdo_);
    for (int round = 0; round < 4; ++round) {
        hkernel::testing::race(
            [&] {
                for (int cycle = 0; cycle < 3; ++cycle) {
                    EXPECT_EQ(devicePower(PowerDeviceD3), STATUS_SUCCESS);
                    EXPECT_EQ(devicePower(PowerDeviceD0), STATUS_SUCCESS);
                }
            },
            [&] {
                for (int attempt = 0; attempt < 3; ++attempt) {
                    UserFile first, second;
                    const NTSTATUS opened = UserFile::open("\\DosDevices\\COM7", first);
                    if (opened == STATUS_PORT_DISCONNECTED)
                        continue;
                    ASSERT_EQ(opened, STATUS_SUCCESS);
                    const NTSTATUS denied = UserFile::open("\\DosDevices\\COM7", second);
                    EXPECT_TRUE(denied == STATUS_ACCESS_DENIED || denied == STATUS_PORT_DISCONNECTED) << denied;
                    const SERIAL_TIMEOUTS immediate{ACM_FOREVER, 0, 0, 0, 0};
                    EXPECT_EQ(first.deviceControl(IOCTL_SERIAL_SET_TIMEOUTS, raw(immediate), 0).status, STATUS_SUCCESS);
                    EXPECT_EQ(first.read(16).status, STATUS_SUCCESS);
                    first.close();
                }
            });
        settle();
    }
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u) << hub_->pendingReport();
    EXPECT_EQ(sim().controlLineState(0), 0x0000);
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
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
