// Device creation and Plug and Play of the CDC ACM serial driver over a simulated CDC ACM phone:
// COM numbers from PortName or the private bitmap, names and their publication at the first
// start, the instance index, the open port against stop and removal queries, held requests, and
// removal undoing every registration once.
#include "AcmFixture.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Namespace.h"
#include "hkernel/Pool.h"
#include "hkernel/UserClient.h"

namespace {

using namespace acmtest;

TEST_F(AcmDeviceTest, PortNameGivesTheNumberAndTheFirstStartPublishesIt)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    EXPECT_EQ(symbolicLinkTarget("\\DosDevices\\DIV_Uzerez0"), std::optional<std::string>("\\Device\\DIV_Uzerez0"));
    EXPECT_FALSE(symbolicLinkTarget("\\DosDevices\\COM7")) << "published at the start";
    EXPECT_EQ(port(pdo)->Uart->ComNumber, 7);
    EXPECT_TRUE(pdo->AttachedDevice->Flags & DO_BUFFERED_IO);
    EXPECT_EQ(pdo->AttachedDevice->DeviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_SERIAL_PORT));

    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpStarted);
    EXPECT_EQ(symbolicLinkTarget("\\DosDevices\\COM7"), std::optional<std::string>("\\Device\\DIV_Uzerez0"));
    EXPECT_EQ(serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\DIV_Uzerez0", "COM7"}}));
    const std::vector<DeviceInterface> interfaces = deviceInterfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_TRUE(interfaces[0].enabled);
    EXPECT_EQ(interfaces[0].pdo, pdo);
    EXPECT_TRUE(privateBitmap().empty()) << "the private bitmap is not touched";
    EXPECT_EQ(port(pdo)->PowerPolicyOwner, 1u);

    remove(pdo);
    EXPECT_TRUE(serialCommValues().empty());
    EXPECT_FALSE(symbolicLinkTarget("\\DosDevices\\COM7"));
    EXPECT_FALSE(symbolicLinkTarget("\\DosDevices\\DIV_Uzerez0"));
    EXPECT_FALSE(deviceInterfaces()[0].enabled);
    EXPECT_EQ(poolBlocks(ACM_POOL_TAG), 1u) << "only the service key path";
}

TEST_F(AcmDeviceTest, ComNumbersThatCannotBeUsed)
{
    struct Case {
        const char* name;
        const char* portName;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"COM123 does not fit the 12-byte read", "COM123", STATUS_INSUFFICIENT_RESOURCES},
        {"not a number", "COMX", STATUS_INSUFFICIENT_RESOURCES},
        {"no PortName and no private bitmap", nullptr, STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        PDEVICE_OBJECT pdo = phone(c.portName);
        EXPECT_EQ(PnpHarness(driver_, pdo).addDevice(), c.status) << c.name;
        EXPECT_EQ(pdo->AttachedDevice, nullptr) << c.name;
        hub_->deletePdo(pdo);
    }
    EXPECT_EQ(AcmDriver.DeviceCount, 0);
}

TEST_F(AcmDeviceTest, WithoutPortNameANumberIsClaimedAndWrittenAtTheFirstStart)
{
    setRegistryValue(serviceKeyPath("UsbKwtCom"), "ComDB", REG_BINARY, {0x00});
    PDEVICE_OBJECT pdo = phone();
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    EXPECT_EQ(port(pdo)->Uart->ComNumber, 6);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0x20}));
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    EXPECT_EQ(registryString(deviceKeyPath(pdo), "PortName"), std::optional<std::string>("COM6"));

    // Surprise removal releases the number; the removal after it does not release it again,
    // even when someone has claimed it meanwhile.
    ASSERT_EQ(pnp.surpriseRemoval(), STATUS_SUCCESS);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0x00}));
    EXPECT_TRUE(serialCommValues().empty());
    setRegistryValue(serviceKeyPath("UsbKwtCom"), "ComDB", REG_BINARY, {0x20});
    remove(pdo);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0x20}));
}

TEST_F(AcmDeviceTest, APortNameAlreadyPublishedByALiveDeviceIsRefused)
{
    PDEVICE_OBJECT first = phone("COM7");
    ASSERT_EQ(PnpHarness(driver_, first).addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(PnpHarness(driver_, first).start(), STATUS_SUCCESS);
    PDEVICE_OBJECT second = phone("COM7");
    EXPECT_EQ(PnpHarness(driver_, second).addDevice(), STATUS_INSUFFICIENT_RESOURCES);
    hub_->deletePdo(second);
    remove(first);
}

TEST_F(AcmDeviceTest, InstanceIndexIsReusedOnlyWhenTheNewestDeviceGoes)
{
    PDEVICE_OBJECT a = phone("COM7");
    PDEVICE_OBJECT b = phone("COM8");
    ASSERT_EQ(PnpHarness(driver_, a).addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(PnpHarness(driver_, b).addDevice(), STATUS_SUCCESS);
    EXPECT_TRUE(deviceByName("\\Device\\DIV_Uzerez1"));
    remove(a);
    EXPECT_EQ(AcmDriver.NextInstance, 2) << "an older device does not give its number back";
    remove(b);
    EXPECT_EQ(AcmDriver.NextInstance, 1);
    PDEVICE_OBJECT c = phone("COM9");
    ASSERT_EQ(PnpHarness(driver_, c).addDevice(), STATUS_SUCCESS);
    EXPECT_TRUE(deviceByName("\\Device\\DIV_Uzerez1"));
    remove(c);
    EXPECT_EQ(AcmDriver.NextInstance, 1);
    EXPECT_EQ(AcmDriver.DeviceCount, 0);
}

TEST_F(AcmDeviceTest, AnOpenPortRefusesStopAndRemovalQueries)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    port(pdo)->OpenCount = 1;
    EXPECT_EQ(pnp.queryRemove(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(pnp.queryStop(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpStarted);
    port(pdo)->OpenCount = 0;
    EXPECT_EQ(pnp.queryRemove(), STATUS_SUCCESS);
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpRemovePending);
    EXPECT_EQ(pnp.cancelRemove(), STATUS_SUCCESS);
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpStarted);
    remove(pdo);
}

TEST_F(AcmDeviceTest, RequestsBetweenQueryStopAndStopAreHeldAndReplayedAfterTheRestart)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.queryStop(), STATUS_SUCCESS);
    PDEVICE_OBJECT top = pdo->AttachedDevice;
    PowerRequest held(top), cancelled(top);
    EXPECT_EQ(held.status, STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(cancelled.irp));
    EXPECT_EQ(cancelled.status, STATUS_CANCELLED);
    ASSERT_EQ(pnp.stop(), STATUS_SUCCESS) << "the held request does not keep the stop waiting";
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpStopped);
    EXPECT_EQ(held.status, STATUS_PENDING);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    EXPECT_EQ(held.status, STATUS_SUCCESS) << "replayed after the restart and served below";
    EXPECT_EQ(port(pdo)->PnpState, AcmPnpStarted);
    EXPECT_EQ(serialCommValues().size(), 1u) << "published once, at the first start";

    // A cancelled stop serves what it held, too.
    ASSERT_EQ(pnp.queryStop(), STATUS_SUCCESS);
    PowerRequest again(top);
    EXPECT_EQ(again.status, STATUS_PENDING);
    ASSERT_EQ(pnp.cancelStop(), STATUS_SUCCESS);
    EXPECT_EQ(again.status, STATUS_SUCCESS);
    remove(pdo);
}

// A program opens the port after QUERY_STOP (on a thread of its own, so that an open left
// waiting shows as not ended): the open fails at once with STATUS_INSUFFICIENT_RESOURCES, as on
// a device not started, whether the stop is then cancelled or carried out, and the port opens
// again once it is back.
TEST_F(AcmDeviceTest, AnOpenAfterQueryStopFailsAtOnce)
{
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "stop cancelled" : "stopped and started again");
        PDEVICE_OBJECT pdo = phone("COM7");
        ASSERT_NE(started(pdo), nullptr);
        PnpHarness pnp(driver_, pdo);
        ASSERT_EQ(pnp.queryStop(), STATUS_SUCCESS);
        UserFile early;
        NTSTATUS opened = STATUS_PENDING;
        {
            hkernel::testing::Aside program([&] { opened = UserFile::open("\\DosDevices\\COM7", early); });
            EXPECT_EQ(opened, STATUS_INSUFFICIENT_RESOURCES) << "ended at once";
            if (cancelled) {
                EXPECT_EQ(pnp.cancelStop(), STATUS_SUCCESS);
            } else {
                EXPECT_EQ(pnp.stop(), STATUS_SUCCESS);
                EXPECT_EQ(pnp.start(), STATUS_SUCCESS);
            }
        }
        EXPECT_EQ(opened, STATUS_INSUFFICIENT_RESOURCES);
        if (early.isOpen())
            early.close();
        UserFile later;
        EXPECT_EQ(UserFile::open("\\DosDevices\\COM7", later), STATUS_SUCCESS) << "the port is back";
        later.close();
        remove(pdo);
    }
}

// A device power-down held between QUERY_STOP and STOP is replayed after START has restarted the
// notification transfer, and ends it: the phone, powered down, has nothing pending, and back in
// D0 the transfer runs again.
TEST_F(AcmDeviceTest, AReplayedPowerDownFindsTheRestartedNotificationTransfer)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    ASSERT_NE(started(pdo), nullptr);
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.queryStop(), STATUS_SUCCESS);
    PowerRequest down(pdo->AttachedDevice, PowerDeviceD3);
    ASSERT_EQ(down.status, STATUS_PENDING);
    ASSERT_EQ(pnp.stop(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(down.status, STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo), 0u) << hub_->pendingReport();
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    ASSERT_EQ(pnp.sendPower(IRP_MN_SET_POWER, DevicePowerState, d0, PowerActionSleep), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(hub_->pendingCount(pdo), 1u) << "the notification transfer";
    remove(pdo);
}

TEST_F(AcmDeviceTest, AfterSurpriseRemovalRequestsAreRefused)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    hub_->unplug(pdo);
    ASSERT_EQ(pnp.surpriseRemoval(), STATUS_SUCCESS);
    PowerRequest late(pdo->AttachedDevice);
    EXPECT_EQ(late.status, STATUS_DELETE_PENDING);
    EXPECT_FALSE(symbolicLinkTarget("\\DosDevices\\COM7"));
    remove(pdo);
}

// A surprise removal between QUERY_STOP and STOP, in both orders of the phone leaving and the
// removal. The removal returns while the phone is still on the bus (it does not wait for the
// phone to end the notification transfer), and a system power request the gate held ends
// cancelled with the next power request started, so that the system's power change does not
// wait for it; a cancel after the removal finds nothing of the device to touch.
TEST_F(AcmDeviceTest, ASurpriseRemovalWhileAStopIsPendingEndsWhatTheGateHolds)
{
    for (const bool goneFirst : {true, false}) {
        SCOPED_TRACE(goneFirst ? "phone gone first" : "removal first");
        PDEVICE_OBJECT pdo = phone("COM7");
        PnpHarness pnp(driver_, pdo);
        ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.queryStop(), STATUS_SUCCESS);
        PowerRequest held(pdo->AttachedDevice);
        ASSERT_EQ(held.status, STATUS_PENDING);
        if (goneFirst)
            hub_->unplug(pdo);
        NTSTATUS removal = STATUS_PENDING;
        {
            hkernel::testing::Aside aside([&] { removal = pnp.surpriseRemoval(); });
            EXPECT_EQ(removal, STATUS_SUCCESS) << "returned without waiting for the phone to leave";
            if (!goneFirst)
                hub_->unplug(pdo); // lets a removal that waits for the phone go on
        }
        EXPECT_EQ(held.status, STATUS_CANCELLED);
        EXPECT_EQ(startNextPowerIrpCalls(held.irp), 1u);
        remove(pdo);
        EXPECT_FALSE(IoCancelIrp(held.irp)) << "no cancel routine of the removed device is left on it";
    }
}

} // namespace
