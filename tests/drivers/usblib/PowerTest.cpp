// Power management through the PnP and power harness on a started library device over the
// simulated phone: the veto, the S-to-D mapping, the drain before leaving D0, sleep and wake with
// the class's hooks, shutdown, wait-wake, the legacy generation, and selective suspend on the
// virtual clock (idle timer, hub callback, resume by a request, system power while suspended).
#include "ScriptedSupport.h"
#include "UsbDeviceFixture.h"
#include "usblib/BuildVariant.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/Memory.h"
#include "usblib/PnpDispatch.h"
#include "usblib/Power.h"
#include "usblib/RequestGate.h"
#include "hkernel/Faults.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pnp.h"
#include "hkernel/Pool.h"
#include "usbsim/PnpHarness.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using testclass::descriptor;
using testclass::kGenericFunctions;
using testclass::Request;
using testclass::UsbDeviceTest;

const ULONG kInterval = 5000; // the default idle interval

// What the class's power hooks were told, in order ("Wake D2", "Changed D3", "Notice S3").
struct HookLog {
    std::mutex mutex;
    std::vector<std::string> entries;
    NTSTATUS queryPower = STATUS_SUCCESS;
    void add(const char* what, int state)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::string(what) + " " + (what[0] == 'N' ? "S" : "D") + std::to_string(state - 1));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(entries, {});
    }
};
HookLog hooks;

NTSTATUS queryPower(PDEVICE_OBJECT, SYSTEM_POWER_STATE, DEVICE_POWER_STATE) { return hooks.queryPower; }
VOID changed(PDEVICE_OBJECT, DEVICE_POWER_STATE d) { hooks.add("Changed", d); }
VOID wakeHook(PDEVICE_OBJECT, DEVICE_POWER_STATE d) { hooks.add("Wake", d); }
VOID notice(PDEVICE_OBJECT, PIRP irp)
{
    hooks.add("Notice", IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.SystemState);
}
// The class's read runs after the wake hook of a resume.
NTSTATUS readHandler(PDEVICE_OBJECT, PIRP irp)
{
    hooks.add("Read", PowerDeviceD0);
    return hkernel::testing::completeIrp(irp, STATUS_SUCCESS);
}

NTSTATUS storeStatus(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    *static_cast<NTSTATUS*>(context) = irp->IoStatus.Status;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

struct Options {
    ULONG selectiveSuspend = 0;
    bool remoteWake = false;
    bool vetoHook = false;
    usbsim::Capabilities capabilities{};
    ULONG systemVersion = 0; // the real support library's (6) unless set
};

// A counter or flag word of the extension, read as the library's threads write it.
LONG load(volatile LONG& value) { return InterlockedCompareExchange(&value, 0, 0); }

POWER_STATE device(DEVICE_POWER_STATE d)
{
    POWER_STATE p;
    p.DeviceState = d;
    return p;
}
POWER_STATE system(SYSTEM_POWER_STATE s)
{
    POWER_STATE p;
    p.SystemState = s;
    return p;
}

class PowerTest : public UsbDeviceTest {
protected:
    void TearDown() override
    {
        hooks.take();
        hooks.queryPower = STATUS_SUCCESS;
        scriptedsupport::reset();
        UsbDeviceTest::TearDown();
    }

    void start(const Options& o = {})
    {
        if (o.systemVersion)
            scriptedsupport::reportSystemVersion(o.systemVersion);
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kGenericFunctions;
        d.Pnp = &VexaUSB_DispatchPnp;
        d.PnpLegacy = &VexaUSB_DispatchPnpLegacy;
        d.Power = &VexaUSB_DispatchPower;
        d.PowerLegacy = &VexaUSB_DispatchPowerLegacy;
        d.DevicePowerStateChanged = &changed;
        d.Wake = &wakeHook;
        d.SetPowerNotice = &notice;
        d.Read = &readHandler;
        if (o.vetoHook)
            d.QueryPower = &queryPower;
        usbsim::ConfigurationInfo c; // one interface of class 0, which the generic operations take
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        c.attributes = o.remoteWake ? 0xA0 : 0x80;
        driver_ = loadClass(d);
        pdo_ = plugPhone({usbsim::configurationDescriptor(c)});
        hub_->setCapabilities(pdo_, o.capabilities);
        if (o.selectiveSuspend)
            setDword(pdo_, "EnableSelectiveSuspend", o.selectiveSuspend);
        if (o.remoteWake)
            setDword(pdo_, "AllowRemoteWakeup", 1);
        ASSERT_EQ(addDevice(driver_, pdo_), STATUS_SUCCESS);
        device_ = IoGetAttachedDevice(pdo_);
        x_ = VexaUSB_Extension(device_);
        harness_.emplace(driver_, pdo_);
        ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
        hooks.take();
    }

    NTSTATUS query(POWER_STATE_TYPE type, POWER_STATE state)
    {
        return harness_->sendPower(IRP_MN_QUERY_POWER, type, state, PowerActionSleep);
    }
    NTSTATUS set(POWER_STATE_TYPE type, POWER_STATE state)
    {
        return harness_->sendPower(IRP_MN_SET_POWER, type, state, PowerActionSleep);
    }

    // Nothing counted but the device's own reference and a wait-wake the bus driver keeps,
    // nothing held.
    void expectBalanced(const char* after)
    {
        hkernel::settle(); // the power work finishing after its IRP completed
        const LONG waitWake = hub_->waitWakePending(pdo_) ? 1 : 0;
        EXPECT_EQ(load(x_->IoCount), 1 + waitWake) << after;
        EXPECT_EQ(load(x_->PowerIrpCount), waitWake) << after;
        EXPECT_TRUE(IsListEmpty(&x_->HeldRequests)) << after;
    }

    // A request with the given stack location sent to the top of the stack; its final status
    // (STATUS_PENDING while a driver below keeps it).
    NTSTATUS sendToTop(UCHAR major, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill)
    {
        PIRP irp = IoAllocateIrp(device_->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->MinorFunction = minor;
        fill(next);
        NTSTATUS status = STATUS_PENDING;
        IoSetCompletionRoutine(irp, &storeStatus, &status, TRUE, TRUE, TRUE);
        IoCallDriver(device_, irp);
        if (status != STATUS_PENDING)
            IoFreeIrp(irp);
        return status;
    }
    NTSTATUS waitWakeFromAbove(SYSTEM_POWER_STATE s)
    {
        return sendToTop(IRP_MJ_POWER, IRP_MN_WAIT_WAKE, [s](PIO_STACK_LOCATION next) { next->Parameters.WaitWake.PowerState = s; });
    }

    std::vector<DEVICE_POWER_STATE> devicePowerChanges()
    {
        std::vector<DEVICE_POWER_STATE> states;
        for (const auto& c : hkernel::powerStateChanges())
            if (c.device == device_ && c.type == DevicePowerState)
                states.push_back(c.state.DeviceState);
        return states;
    }

    // Two intervals: the first tick after arming never suspends, the second sends the idle
    // notification.
    void idleTwoTicks() { hkernel::advanceMs(2 * kInterval); }
    // The idle notification sent and the hub's callback run: the device sits suspended.
    void suspend()
    {
        idleTwoTicks();
        ASSERT_TRUE(hub_->idlePending(pdo_));
        ASSERT_TRUE(hub_->idleCallback(pdo_));
        ASSERT_EQ(VexaUSB_DevicePowerState(x_), PowerDeviceD2);
        ASSERT_EQ(hub_->powerState(pdo_), PowerDeviceD2);
    }

    std::optional<usbsim::PnpHarness> harness_;
};

TEST_F(PowerTest, QueriesAreVetoedWhileOpenAndMapSystemStatesThroughTheCapabilities)
{
    Options o;
    o.capabilities.deviceState[PowerSystemSleeping3] = PowerDeviceD2;
    start(o);
    struct Case {
        const char* what;
        POWER_STATE_TYPE type;
        POWER_STATE state;
        LONG inUse;
        NTSTATUS expected;
    } cases[] = {
        {"D2 while open", DevicePowerState, device(PowerDeviceD2), 1, STATUS_DEVICE_BUSY},
        {"D2 while closed", DevicePowerState, device(PowerDeviceD2), 0, STATUS_SUCCESS},
        {"D0 while open", DevicePowerState, device(PowerDeviceD0), 1, STATUS_SUCCESS},
        {"S3 (D2) while open", SystemPowerState, system(PowerSystemSleeping3), 1, STATUS_DEVICE_BUSY},
        {"S3 (D2) while closed", SystemPowerState, system(PowerSystemSleeping3), 0, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        x_->InUseCount = c.inUse;
        const DEVICE_POWER_STATE target = x_->TargetDevicePowerState;
        const std::size_t before = hkernel::startNextPowerIrpCalls();
        EXPECT_EQ(query(c.type, c.state), c.expected) << c.what;
        if (!NT_SUCCESS(c.expected)) {
            EXPECT_EQ(x_->TargetDevicePowerState, target) << c.what; // a veto changes nothing
            EXPECT_EQ(hkernel::startNextPowerIrpCalls() - before, 1u) << c.what;
        }
        expectBalanced(c.what);
    }
    x_->InUseCount = 0;
    // The system query of a closed device asked the device for D3, not the mapped D2.
    EXPECT_EQ(x_->TargetDevicePowerState, PowerDeviceD3);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Changed D2", "Changed D0", "Changed D2", "Changed D3"}));
}

TEST_F(PowerTest, SleepAndWakeTellTheClassAndHoldReadsUntilD0)
{
    start();
    const std::size_t before = hkernel::startNextPowerIrpCalls();
    ASSERT_EQ(harness_->sleep(), STATUS_SUCCESS);
    // System query, device query, system set, device set: each started once by the library and
    // once by the bus driver.
    EXPECT_EQ(hkernel::startNextPowerIrpCalls() - before, 8u);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD3);
    EXPECT_EQ(VexaUSB_DevicePowerState(x_), PowerDeviceD3);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Changed D3", "Notice S3", "Wake D3"}));
    expectBalanced("sleep");

    Request read(device_, IRP_MJ_READ);
    EXPECT_EQ(read.returned, STATUS_PENDING); // held while away from D0

    const std::size_t asleep = hkernel::startNextPowerIrpCalls();
    ASSERT_EQ(harness_->resume(), STATUS_SUCCESS);
    EXPECT_EQ(hkernel::startNextPowerIrpCalls() - asleep, 4u);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Notice S0", "Wake D0", "Read D0"}));
    EXPECT_EQ(devicePowerChanges(), (std::vector<DEVICE_POWER_STATE>{PowerDeviceD0, PowerDeviceD3, PowerDeviceD0}));
    expectBalanced("resume");
}

TEST_F(PowerTest, PowerDownWaitsForTheRequestInsideAnEntryPoint)
{
    start();
    VexaUSB_IoAcquire(x_); // a request inside an entry point
    std::thread powerDown([this] { EXPECT_EQ(set(DevicePowerState, device(PowerDeviceD3)), STATUS_SUCCESS); });
    hkernel::advanceMs(100);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0); // the bus driver has not seen it
    VexaUSB_IoRelease(x_);
    powerDown.join();
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD3);
    ASSERT_EQ(set(DevicePowerState, device(PowerDeviceD0)), STATUS_SUCCESS);
    expectBalanced("power-up");
}

TEST_F(PowerTest, ShutdownStopsEveryLaterUrb)
{
    start();
    ASSERT_EQ(harness_->shutdown(), STATUS_SUCCESS);
    EXPECT_EQ(x_->RejectUrbs, 1);
    USB_DEVICE_DESCRIPTOR dd;
    ULONG got = 0;
    EXPECT_EQ(VexaUSB_GetDescriptor(device_, USB_DEVICE_DESCRIPTOR_TYPE, &dd, sizeof dd, &got), STATUS_DEVICE_BUSY);
    expectBalanced("shutdown");
}

// A device SET_POWER below D0 that cannot get its work item fails at once, and is not left
// marked pending behind another status.
TEST_F(PowerTest, ASleepWithoutAWorkItemFailsAndStaysInD0)
{
    start();
    hkernel::FaultCapture faults;
    hkernel::failTag(HX_TAG('I', 'o', 'W', 'k'));
    EXPECT_EQ(set(DevicePowerState, device(PowerDeviceD3)), STATUS_INSUFFICIENT_RESOURCES);
    hkernel::clearPoolFaults();
    EXPECT_TRUE(faults.faults().empty()) << faults.faults().front().message;
    EXPECT_EQ(VexaUSB_DevicePowerState(x_), PowerDeviceD0);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    expectBalanced("failed sleep");
}

TEST_F(PowerTest, WaitWakeIsArmedForSleepsItCanWakeAndRefusedOtherwise)
{
    {
        start();
        EXPECT_EQ(waitWakeFromAbove(PowerSystemSleeping3), STATUS_INVALID_PARAMETER); // remote wake-up not allowed
        expectBalanced("refused");
    }
    unload(driver_);
    driver_ = nullptr;

    Options o;
    o.remoteWake = true;
    o.vetoHook = true; // lets an open device go to D2
    o.capabilities.deviceState[PowerSystemSleeping3] = PowerDeviceD2;
    start(o);
    EXPECT_TRUE(hub_->waitWakePending(pdo_)); // armed at the start
    x_->InUseCount = 1;                        // the device IRP asks for the mapped D2
    ASSERT_EQ(query(SystemPowerState, system(PowerSystemHibernate)), STATUS_SUCCESS);
    EXPECT_FALSE(hub_->waitWakePending(pdo_)); // deeper than SystemWake: cancelled
    ASSERT_EQ(query(SystemPowerState, system(PowerSystemSleeping3)), STATUS_SUCCESS);
    EXPECT_TRUE(hub_->waitWakePending(pdo_)); // S3 can wake: armed again

    EXPECT_EQ(waitWakeFromAbove(PowerSystemHibernate), STATUS_INVALID_DEVICE_STATE); // deeper than SystemWake
    VexaUSB_CancelWaitWake(x_);
    EXPECT_FALSE(hub_->waitWakePending(pdo_));
    // A wait-wake that arrives once its cancellation has begun is cancelled at once.
    EXPECT_EQ(waitWakeFromAbove(PowerSystemSleeping3), STATUS_CANCELLED);
    x_->InUseCount = 0;
    expectBalanced("wait-wake");
}

TEST_F(PowerTest, AnIdleDeviceIsSuspendedAndAReadBringsItBackAfterTheWakeHook)
{
    Options o;
    o.selectiveSuspend = 1;
    start(o);
    EXPECT_EQ(load(x_->SsFlags) & 0x3, 0x3); // bit 1 added to the configured 1
    hkernel::advanceMs(kInterval);
    EXPECT_FALSE(hub_->idlePending(pdo_)); // the first tick after arming never suspends
    hkernel::advanceMs(kInterval);
    ASSERT_TRUE(hub_->idlePending(pdo_));
    ASSERT_TRUE(hub_->idleCallback(pdo_));
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD2);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Wake D2"}));

    Request read(device_, IRP_MJ_READ);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Wake D0", "Read D0"}));
    expectBalanced("resume");
    // The idle timer runs again: two more intervals and the device is idle again.
    idleTwoTicks();
    EXPECT_TRUE(hub_->idlePending(pdo_));
}

TEST_F(PowerTest, OpensKeepTheDeviceAwake)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    hkernel::advanceMs(kInterval); // the first tick
    {
        Request first(device_, IRP_MJ_CREATE), second(device_, IRP_MJ_CREATE);
    }
    hkernel::advanceMs(kInterval);
    EXPECT_FALSE(hub_->idlePending(pdo_)) << "two opens within the interval";
    x_->InUseCount = 1;
    hkernel::advanceMs(4 * kInterval);
    EXPECT_FALSE(hub_->idlePending(pdo_)) << "an open device is never suspended";
    x_->InUseCount = 0;
    hkernel::advanceMs(kInterval);
    EXPECT_TRUE(hub_->idlePending(pdo_));
}

TEST_F(PowerTest, TheIdleTimerIsArmedAgainUnlessTheHubEndsTheRequestForGood)
{
    const struct {
        NTSTATUS status;
        bool rearmed;
    } cases[] = {
        {STATUS_CANCELLED, true},
        {STATUS_DELETE_PENDING, false},
        {STATUS_INVALID_DEVICE_STATE, false},
        {STATUS_POWER_STATE_INVALID, false},
    };
    for (const auto& c : cases) {
        Options o;
        o.selectiveSuspend = 3;
        start(o);
        idleTwoTicks();
        ASSERT_TRUE(hub_->completeIdle(pdo_, c.status));
        idleTwoTicks();
        EXPECT_EQ(hub_->idlePending(pdo_), c.rearmed) << std::hex << c.status;
        expectBalanced("idle request ended");
        unload(driver_);
        driver_ = nullptr;
    }
}

TEST_F(PowerTest, AFailedIdleRequestLeavesTheDeviceUsable)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    hkernel::advanceMs(kInterval);
    hkernel::failTag(VEXA_USB_TAG_ZEROED); // the callback record of the next idle request
    hkernel::advanceMs(kInterval);
    EXPECT_FALSE(hub_->idlePending(pdo_));
    EXPECT_EQ(load(x_->SsIdleRequestPending), 0);
    Request read(device_, IRP_MJ_READ); // no resume waits for the request that was never sent
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    hkernel::advanceMs(2 * kInterval);
    EXPECT_TRUE(hub_->idlePending(pdo_)); // a later tick tries again
}

TEST_F(PowerTest, OnlyLineChangingSerialRequestsWakeASuspendedDevice)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    suspend();
    {
        Request getBaudRate(device_, IRP_MJ_DEVICE_CONTROL, 0x1B0050);
        EXPECT_EQ(getBaudRate.status, STATUS_SUCCESS);
        EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD2);
    }
    Request setDtr(device_, IRP_MJ_DEVICE_CONTROL, 0x1B0024);
    EXPECT_EQ(setDtr.status, STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    expectBalanced("set DTR");
}

TEST_F(PowerTest, ClassCodeReplacesTheMaySuspendTest)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    static std::atomic<int> asked{0};
    asked = 0;
    x_->SsMaySuspendRoutine = [](UsbDeviceExtension*) -> BOOLEAN {
        ++asked;
        return FALSE;
    };
    hkernel::advanceMs(3 * kInterval);
    EXPECT_EQ(asked, 3); // once a tick
    EXPECT_FALSE(hub_->idlePending(pdo_));
}

TEST_F(PowerTest, ASystemQueryWhileSuspendedResumesFirstAndRemoteWakeBringsD0)
{
    Options o;
    o.selectiveSuspend = 3;
    o.remoteWake = true;
    start(o);
    suspend();
    EXPECT_TRUE(hub_->waitWakePending(pdo_));
    ASSERT_TRUE(hub_->wake(pdo_)); // the phone signals a remote wake-up
    hkernel::settle();
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    expectBalanced("remote wake");

    hkernel::powerStateChanges(); // the record goes on; only what follows is looked at
    const std::size_t seen = devicePowerChanges().size();
    idleTwoTicks();
    ASSERT_TRUE(hub_->idleCallback(pdo_));
    ASSERT_EQ(harness_->sleep(), STATUS_SUCCESS);
    std::vector<DEVICE_POWER_STATE> changes = devicePowerChanges();
    changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(seen));
    EXPECT_EQ(changes, (std::vector<DEVICE_POWER_STATE>{PowerDeviceD2, PowerDeviceD0, PowerDeviceD3}));
    ASSERT_EQ(harness_->resume(), STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    expectBalanced("sleep while suspended");
}

TEST_F(PowerTest, RemovalOfASuspendedDeviceResumesItFirst)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    suspend();
    ASSERT_EQ(harness_->queryRemove(), STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    ASSERT_EQ(harness_->remove(), STATUS_SUCCESS);
    EXPECT_FALSE(hub_->idlePending(pdo_));
    driver_ = nullptr;
}

TEST_F(PowerTest, TheLegacyGenerationDecidesPowerRequestsItself)
{
    Options o;
    o.systemVersion = 1;
    start(o);
    const struct {
        const char* what;
        POWER_STATE_TYPE type;
        POWER_STATE state;
        LONG inUse;
        NTSTATUS expected;
    } cases[] = {
        {"S0 unspecified", SystemPowerState, system(PowerSystemUnspecified), 0, STATUS_INVALID_PARAMETER},
        {"S5 shutdown", SystemPowerState, system(PowerSystemShutdown), 0, STATUS_INVALID_PARAMETER},
        {"S1 (D2) while open", SystemPowerState, system(PowerSystemSleeping1), 1, STATUS_DEVICE_BUSY},
        {"S3 (D3) while closed", SystemPowerState, system(PowerSystemSleeping3), 0, STATUS_SUCCESS},
        {"D1 while open", DevicePowerState, device(PowerDeviceD1), 1, STATUS_DEVICE_BUSY},
        {"working while open", SystemPowerState, system(PowerSystemWorking), 1, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        x_->InUseCount = c.inUse;
        EXPECT_EQ(query(c.type, c.state), c.expected) << c.what;
        EXPECT_EQ(load(x_->IoCount), 1) << c.what;
    }
    x_->InUseCount = 0;
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Changed D3", "Changed D0"}));

    // The set-power request of that generation's PnP: the Wake hook before a power-down, after
    // the lower drivers for D0; a state past D3 counts as D3.
    const auto setPower = [this](DEVICE_POWER_STATE d) {
        return sendToTop(IRP_MJ_PNP, 0x17, [d](PIO_STACK_LOCATION next) {
            next->Parameters.Power.Type = DevicePowerState;
            next->Parameters.Power.State.DeviceState = d;
        });
    };
    EXPECT_EQ(setPower(PowerDeviceMaximum), STATUS_SUCCESS);
    EXPECT_EQ(VexaUSB_DevicePowerState(x_), PowerDeviceD3);
    EXPECT_EQ(setPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(VexaUSB_DevicePowerState(x_), PowerDeviceD0);
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"Wake D3", "Wake D0"}));
    DEVICE_CAPABILITIES capabilities;
    EXPECT_EQ(harness_->queryCapabilities(capabilities), STATUS_SUCCESS);
    EXPECT_EQ(load(x_->IoCount), 1);

    // Removal drains, deconfigures and deletes the device.
    ASSERT_EQ(harness_->remove(), STATUS_SUCCESS);
    EXPECT_EQ(deviceCount(driver_), 0u);
    driver_ = nullptr;
}

// Selective suspend by generation: none in V4.34. From V4.44 on, bit 0x800 (a power request found
// the device suspended) keeps the idle test from suspending and has a system query wait for D0
// in the system power work, which clears it; the older generations know no such bit and pass a
// system query on at once. Every generation sleeps and wakes from suspend and comes back to rest.
TEST_F(PowerTest, EachGenerationSuspendsAndSleepsAsItsLibraryVersionDoes)
{
    struct Case {
        VexaGeneration generation;
        const char* version;
        bool suspends;    // selective suspend exists
        bool powerResume; // bit 0x800 and the system power work
    };
    const Case cases[] = {
        {VexaGenerationSulvar, "V4.44", true, true},   {VexaGenerationMaddex, "V4.42", true, false},
        {VexaGenerationQuorin, "V4.40", true, false},  {VexaGenerationPellan, "V4.40", true, false},
        {VexaGenerationVostri, "V4.34", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VexaUSB_SelectGeneration(c.generation);
        Options o;
        o.selectiveSuspend = 3;
        start(o);
        if (!c.suspends) {
            idleTwoTicks();
            EXPECT_EQ(load(x_->SsFlags), 0);
            EXPECT_FALSE(hub_->idlePending(pdo_));
        } else {
            hkernel::advanceMs(kInterval); // the first tick after arming
            InterlockedOr(&x_->SsFlags, VEXA_SS_POWER_RESUME);
            EXPECT_EQ(VexaUSB_SsMaySuspend(x_), !c.powerResume) << "the idle test with bit 0x800";
            ASSERT_EQ(query(SystemPowerState, system(PowerSystemSleeping3)), STATUS_SUCCESS);
            EXPECT_EQ((load(x_->SsFlags) & VEXA_SS_POWER_RESUME) != 0, !c.powerResume)
                << "the system power work clears the bit";
            InterlockedAnd(&x_->SsFlags, ~VEXA_SS_POWER_RESUME);
            ASSERT_EQ(set(SystemPowerState, system(PowerSystemWorking)), STATUS_SUCCESS);
            hkernel::settle();

            suspend();
            ASSERT_EQ(harness_->sleep(), STATUS_SUCCESS);
            EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD3);
            ASSERT_EQ(harness_->resume(), STATUS_SUCCESS);
            EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
            {
                Request read(device_, IRP_MJ_READ);
                EXPECT_EQ(read.status, STATUS_SUCCESS);
            }
            idleTwoTicks();
            EXPECT_TRUE(hub_->idlePending(pdo_)) << std::hex << load(x_->SsFlags);
        }
        expectBalanced("generation");
        unload(driver_);
        driver_ = nullptr;
    }
}

// Open, idle suspend, resume by a read, system sleep and wake, again and again: the counts come
// back to rest after every cycle and nothing leaks (the session's end check).
TEST_F(PowerTest, SoakOfSuspendResumeAndSleepCycles)
{
    Options o;
    o.selectiveSuspend = 3;
    start(o);
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        {
            Request open(device_, IRP_MJ_CREATE);
            ASSERT_EQ(open.status, STATUS_SUCCESS);
        }
        suspend();
        {
            Request read(device_, IRP_MJ_READ);
            ASSERT_EQ(read.status, STATUS_SUCCESS);
        }
        ASSERT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
        ASSERT_EQ(harness_->sleep(), STATUS_SUCCESS);
        ASSERT_EQ(hub_->powerState(pdo_), PowerDeviceD3);
        ASSERT_EQ(harness_->resume(), STATUS_SUCCESS);
        ASSERT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
        expectBalanced("cycle");
        EXPECT_EQ(load(x_->SsIdleRequestPending), 0);
        EXPECT_EQ(load(x_->DeviceRequestPending), 0);
    }
}

} // namespace

