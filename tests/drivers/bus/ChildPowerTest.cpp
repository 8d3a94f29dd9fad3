// A child's power requests: its own device state, and its wait-wake, which waits on the
// composite device's and ends with it.
#include "BusFixture.h"

#include "hkernel/Kernel.h"
#include "usbsim/PnpHarness.h"

namespace bustest {
namespace {

// A power request sent to a child and left to complete when it will.
struct PowerRequest {
    KEVENT done;
    PIRP irp = nullptr;
    NTSTATUS returned = STATUS_PENDING;

    // Returning STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from going on with the IRP.
    // It stays valid after the event is set, so status() can read it and the destructor can free
    // it.
    static NTSTATUS completed(PDEVICE_OBJECT, PIRP, PVOID context)
    {
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    PowerRequest(PDEVICE_OBJECT child, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state)
    {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        irp = IoAllocateIrp(CCHAR(child->StackSize + 1), FALSE);
        // A power IRP starts out as not supported, so a request that nobody handles doesn't look
        // like a success.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_POWER;
        next->MinorFunction = minor;
        // The parameters are a union. Wait-wake carries just the lowest system state to wake from,
        // and the type argument is ignored for it.
        if (minor == IRP_MN_WAIT_WAKE) {
            next->Parameters.WaitWake.PowerState = state.SystemState;
        } else {
            next->Parameters.Power.Type = type;
            next->Parameters.Power.State = state;
        }
        // The routine is asked for on success, on error and on cancel, so the event is set however
        // the request ends.
        IoSetCompletionRoutine(irp, &completed, &done, TRUE, TRUE, TRUE);
        returned = PoCallDriver(child, irp);
    }
    // The request must have ended before this object goes out of scope, since the IRP is freed
    // here and the event lies inside the object.
    ~PowerRequest() { IoFreeIrp(irp); }
    bool finished() { return KeReadStateEvent(&done) != 0; }
    // Waits without a time limit, so a request that nothing ends would hang the test. finished()
    // looks at the event without waiting.
    NTSTATUS status()
    {
        hkernel::settle();
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return irp->IoStatus.Status;
    }
};

// POWER_STATE is a union, so a device state and a system state are built by separate helpers that
// each set one member.
POWER_STATE device(DEVICE_POWER_STATE d)
{
    POWER_STATE s;
    s.DeviceState = d;
    return s;
}
POWER_STATE system(SYSTEM_POWER_STATE st)
{
    POWER_STATE s;
    s.SystemState = st;
    return s;
}

class ChildPowerTest : public BusTest {
protected:
    std::vector<PDEVICE_OBJECT> startPhone(bool remoteWake)
    {
        usbsim::ConfigurationInfo c = configuration({interface(0, 0xFF), interface(1, 0xFF)});
        // In the configuration attributes 0x80 is the bit that must be set and 0x20 announces
        // remote wakeup, which gives 0xA0 for a phone that can wake the host.
        c.attributes = remoteWake ? 0xA0 : 0x80;
        PDEVICE_OBJECT pdo = plug(c);
        // The setting that allows remote wakeup goes along with the descriptor bit and is stored
        // before the start.
        if (remoteWake)
            seed(pdo, "", "AllowRemoteWakeup", 1);
        EXPECT_EQ(start(pdo), STATUS_SUCCESS);
        parent_ = pdo;
        std::vector<PDEVICE_OBJECT> out;
        for (const auto& k : children(pdo))
            out.push_back(k.pdo);
        return out;
    }
    PDEVICE_OBJECT parent_ = nullptr;
};

TEST_F(ChildPowerTest, AChildKeepsItsOwnDeviceStateAndRefusesWaitWakeWithoutRemoteWakeup)
{
    const auto kids = startPhone(false);
    ASSERT_EQ(kids.size(), 2u);
    ChildPdoExtension* c = VexaCDCBUS_Child(kids[0]);
    // A temporary request lives until the end of the statement, and status() waits within it, so
    // the IRP has completed by the time it is freed. The query itself records the target state.
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_QUERY_POWER, DevicePowerState, device(PowerDeviceD3)).status(), STATUS_SUCCESS);
    EXPECT_EQ(c->Usb.TargetDevicePowerState, PowerDeviceD3);
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_SET_POWER, DevicePowerState, device(PowerDeviceD3)).status(), STATUS_SUCCESS);
    EXPECT_EQ(c->DevicePowerState, PowerDeviceD3);
    // The move to D3 is noted in the child's node as well as in its extension.
    EXPECT_EQ(c->Node->IdleState, ULONG(VEXA_IDLE_CHILD_D3));
    EXPECT_EQ(VexaCDCBUS_Child(kids[1])->DevicePowerState, PowerDeviceD0) << "the sibling is untouched";
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_SET_POWER, SystemPowerState, system(PowerSystemSleeping3)).status(), STATUS_SUCCESS);
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_SET_POWER, DevicePowerState, device(PowerDeviceD0)).status(), STATUS_SUCCESS);
    EXPECT_EQ(c->DevicePowerState, PowerDeviceD0);

    // The phone's attributes are 0x80 here, so there is no wakeup to wait for and the child
    // refuses at once.
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_WAIT_WAKE, DevicePowerState, system(PowerSystemSleeping3)).status(),
              STATUS_INVALID_PARAMETER);
}

TEST_F(ChildPowerTest, CancellingOneChildsWaitWakeEndsEveryChildsWithTheParents)
{
    const auto kids = startPhone(true);
    ASSERT_EQ(kids.size(), 2u);
    BusExtension* b = bus(parent_);
    ASSERT_NE(b->DeviceExtension->WaitWakeEnabled, 0);
    EXPECT_FALSE(hub_->waitWakePending(parent_)) << "the library's own arming stays off";

    // These two are named objects because they have to stay pending over the checks that follow.
    PowerRequest first(kids[0], IRP_MN_WAIT_WAKE, DevicePowerState, system(PowerSystemSleeping3));
    PowerRequest second(kids[1], IRP_MN_WAIT_WAKE, DevicePowerState, system(PowerSystemSleeping3));
    hkernel::settle();
    EXPECT_EQ(first.returned, STATUS_PENDING);
    EXPECT_EQ(second.returned, STATUS_PENDING);
    EXPECT_EQ(b->ChildWaitWakeCount, 2);
    EXPECT_TRUE(hub_->waitWakePending(parent_)) << "armed on the children's behalf";
    // A child can have one wait-wake at a time, so a second one from the same child is turned away
    // while the first stays pending.
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_WAIT_WAKE, DevicePowerState, system(PowerSystemSleeping3)).status(),
              STATUS_DEVICE_BUSY);
    // This child still has a request pending, yet the answer isn't STATUS_DEVICE_BUSY: the system
    // state is judged before the busy check.
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_WAIT_WAKE, DevicePowerState, system(PowerSystemHibernate)).status(),
              STATUS_INVALID_DEVICE_STATE) << "deeper than the phone can wake from";

    // Cancelling one child's request takes the parent's wait-wake down, and that in turn ends the
    // sibling's, which nobody cancelled directly.
    IoCancelIrp(first.irp);
    EXPECT_EQ(first.status(), STATUS_CANCELLED);
    EXPECT_EQ(second.status(), STATUS_CANCELLED);
    EXPECT_EQ(b->ChildWaitWakeCount, 0);
    EXPECT_FALSE(hub_->waitWakePending(parent_));
}

// A child's idle notification: its callback sends the child to `state` as a class driver does.
struct IdleNotification {
    PDEVICE_OBJECT child;
    DEVICE_POWER_STATE state;
    USB_IDLE_CALLBACK_INFO info{};
    KEVENT done;
    IO_STATUS_BLOCK io{};
    PIRP irp = nullptr;
    int called = 0;

    // Counts its calls so that a test can see it ran. The power request is waited for, so the
    // child has reached its new state when the callback returns.
    static void callback(PVOID context)
    {
        auto* self = static_cast<IdleNotification*>(context);
        ++self->called;
        PowerRequest(self->child, IRP_MN_SET_POWER, DevicePowerState, device(self->state)).status();
    }
    // The request keeps the addresses of info, done, io and the object itself, so the object must
    // stay in place until the request has ended.
    IdleNotification(PDEVICE_OBJECT c, DEVICE_POWER_STATE s) : child(c), state(s)
    {
        info.IdleCallback = &callback;
        info.IdleContext = this;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        // The I/O manager frees an IRP built this way when it completes. There is no destructor to
        // free it, and irp must not be used after completion.
        irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, child, nullptr, 0, nullptr, 0,
                                            TRUE, &done, &io);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        // The builder was given no buffers, so the callback block is entered into the stack
        // location by hand.
        next->Parameters.DeviceIoControl.InputBufferLength = sizeof info;
        next->Parameters.DeviceIoControl.Type3InputBuffer = &info;
        // A request answered at once has nothing left to wait for. Setting the event here lets
        // finished() and status() work the same way in both cases.
        if (IoCallDriver(child, irp) != STATUS_PENDING)
            KeSetEvent(&done, IO_NO_INCREMENT, FALSE);
    }
    bool finished() { return KeReadStateEvent(&done) != 0; }
    NTSTATUS status()
    {
        hkernel::settle();
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return io.Status;
    }
};

class ChildSuspendTest : public ChildPowerTest {
protected:
    // Two started children and a third created but never started, under selective suspend with
    // a hold-off of three idle checks.
    std::vector<PDEVICE_OBJECT> startSuspendable()
    {
        PDEVICE_OBJECT pdo = plug(configuration({interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF)}));
        // Both settings are stored before the start. The interval equals the step that
        // idleChecks() moves the clock by.
        seed(pdo, "", "EnableSelectiveSuspend", 1);
        seed(pdo, "", "SSIdleDetectionInterval", 10000);
        EXPECT_EQ(start(pdo), STATUS_SUCCESS);
        parent_ = pdo;
        std::vector<PDEVICE_OBJECT> out;
        for (const auto& k : children(pdo))
            out.push_back(k.pdo);
        EXPECT_EQ(out.size(), 3u);
        // The third child is left unstarted on purpose. The size is tested again because the check
        // above reports a wrong count without stopping.
        for (std::size_t i = 0; i < 2 && i < out.size(); ++i)
            EXPECT_EQ(usbsim::PnpHarness(nullptr, out[i]).pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
        return out;
    }
    // Each turn moves the clock by one detection interval and lets the resulting work finish. The
    // tests ask for six turns, twice the hold-off.
    void idleChecks(int n)
    {
        for (int i = 0; i < n; ++i) {
            hkernel::advanceMs(10000);
            hkernel::settle();
        }
    }
};

TEST_F(ChildSuspendTest, ThePhoneSuspendsOnlyWhenEveryStartedChildAskedToIdle)
{
    const auto kids = startSuspendable();
    ASSERT_EQ(kids.size(), 3u);
    BusExtension* b = bus(parent_);
    ASSERT_EQ(b->ChildIdleBlockCount, 1) << "the unstarted third child is counted and blocks the suspend";
    IdleNotification first(kids[0], PowerDeviceD2);
    EXPECT_FALSE(first.finished());
    // A child can have one idle request at a time. The refusal leaves the first one pending.
    IdleNotification again(kids[0], PowerDeviceD2);
    EXPECT_EQ(again.status(), STATUS_DEVICE_BUSY);
    IdleNotification unstarted(kids[2], PowerDeviceD2);
    EXPECT_EQ(unstarted.status(), STATUS_INVALID_DEVICE_STATE);
    idleChecks(6);
    EXPECT_FALSE(hub_->idlePending(parent_)) << "the second child has not asked";

    IdleNotification second(kids[1], PowerDeviceD2);
    idleChecks(6);
    EXPECT_FALSE(hub_->idlePending(parent_)) << "the created child still blocks";
    b->ChildIdleBlockCount = 0; // as when nothing counts the unstarted child any more
    idleChecks(6);
    ASSERT_TRUE(hub_->idlePending(parent_));
    // The hub calls the parent's idle callback, which runs the callbacks of both children. They go
    // to D2, and then the phone itself can leave D0.
    ASSERT_TRUE(hub_->idleCallback(parent_));
    hkernel::settle();
    EXPECT_EQ(first.called, 1);
    EXPECT_EQ(second.called, 1);
    EXPECT_NE(hub_->powerState(parent_), PowerDeviceD0) << "the phone suspended";

    // Back up: the hub ends the idle request and with it the children's.
    EXPECT_EQ(PowerRequest(kids[0], IRP_MN_SET_POWER, DevicePowerState, device(PowerDeviceD0)).status(), STATUS_SUCCESS);
    hkernel::settle();
    EXPECT_EQ(hub_->powerState(parent_), PowerDeviceD0);
    EXPECT_TRUE(first.finished());
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(b->ChildIdleCount, 0);
}

TEST_F(ChildSuspendTest, AChildThatStaysUpKeepsThePhoneUpAndEndsEveryIdleRequest)
{
    const auto kids = startSuspendable();
    ASSERT_EQ(kids.size(), 3u);
    // Takes the unstarted third child out of the count, so that the two callbacks alone decide
    // whether the phone suspends.
    bus(parent_)->ChildIdleBlockCount = 0;
    IdleNotification willing(kids[0], PowerDeviceD2);
    // This child answers its callback by going to D0, which is what keeps the phone up. The
    // willing child's request is cancelled along with it.
    IdleNotification stubborn(kids[1], PowerDeviceD0);
    idleChecks(6);
    ASSERT_TRUE(hub_->idlePending(parent_));
    ASSERT_TRUE(hub_->idleCallback(parent_));
    EXPECT_EQ(willing.status(), STATUS_CANCELLED);
    EXPECT_EQ(stubborn.status(), STATUS_CANCELLED);
    EXPECT_EQ(hub_->powerState(parent_), PowerDeviceD0);
    EXPECT_EQ(bus(parent_)->ChildIdleCount, 0);
    // The parent's own idle request is still the hub's to end.
    hub_->completeIdle(parent_, STATUS_CANCELLED);
    hkernel::settle();
}

} // namespace
} // namespace bustest
