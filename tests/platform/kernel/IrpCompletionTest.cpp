// Completion of IRPs as the drivers rely on it: routines chosen by their success, error and
// cancel flags, STATUS_MORE_PROCESSING_REQUIRED stopping the walk, the pending flag carried
// up, and stack locations numbered as on Windows.
#include "KernelTest.h"

#include "hkernel/Faults.h"

#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Builds small device stacks, sends driver-allocated IRPs down them and checks what the completion
// routines see on the way up. recordCompletion is the shared routine: its context is a Seen, which
// stores the device, the pending flag and the IRQL of the call and also supplies the status to
// return. OwnIrp sets the same routine in the location used by the first call and lets it return
// STATUS_MORE_PROCESSING_REQUIRED, so the walk ends there and the destructor can free the IRP.
// Contexts and captured locals are passed by address, so they must outlive the request.
struct Seen {
    int calls = 0;
    PDEVICE_OBJECT device = nullptr;
    BOOLEAN pendingReturned = FALSE;
    KIRQL irql = PASSIVE_LEVEL;
    std::vector<const char*>* order = nullptr;
    const char* name = "";
    NTSTATUS result = STATUS_SUCCESS; // what the routine returns
};

// Works for drivers in the stack and for the owner of the IRP alike; the `result` in the context
// decides whether the walk goes on after it.
NTSTATUS recordCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    auto* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->device = device;
    seen->pendingReturned = irp->PendingReturned;
    seen->irql = KeGetCurrentIrql();
    if (seen->order)
        seen->order->push_back(seen->name);
    // A routine that lets the walk go on has to mark its own location again, or the drivers above
    // would not see that the request was pending. A routine that stops the walk must not do so
    // here: for the owner of an IRP there is no stack location left to mark.
    if (seen->result != STATUS_MORE_PROCESSING_REQUIRED && irp->PendingReturned)
        IoMarkIrpPending(irp);
    return seen->result;
}

// A driver-allocated IRP for `top`: its own completion routine (in the top location) keeps it.
struct OwnIrp {
    // A `stackSize` of 0 means the depth that `top` asks for; a larger value leaves locations
    // above the stack for the sender.
    explicit OwnIrp(PDEVICE_OBJECT top, CCHAR stackSize = 0)
    {
        irp = IoAllocateIrp(stackSize ? stackSize : top->StackSize, FALSE);
        PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
        sp->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        seen.result = STATUS_MORE_PROCESSING_REQUIRED;
        seen.name = "owner";
        // The context points into this object, so an OwnIrp must not be copied or moved while its
        // IRP is in use.
        IoSetCompletionRoutine(irp, recordCompletion, &seen, TRUE, TRUE, TRUE);
    }
    // The IRP must have come back to its owner by now, with no driver below still holding it.
    ~OwnIrp() { IoFreeIrp(irp); }
    PIRP irp;
    Seen seen;
};

class IrpCompletionTest : public KernelTest {};

// `status` is what the bottom driver completes with, the three `on` flags go to
// IoSetCompletionRoutine in this order, and `invoked` says whether the routine should run.
struct FlagCase {
    const char* what;
    NTSTATUS status;
    bool cancelled;
    bool onSuccess, onError, onCancel;
    bool invoked;
};

TEST_F(IrpCompletionTest, CompletionRoutineIsChosenBySuccessErrorAndCancelFlags)
{
    // Success means a status that is not negative: STATUS_OBJECT_NAME_EXISTS (0x40000000) counts
    // as success, STATUS_DEVICE_BUSY (0x80000011) as an error. The cancel flag goes by the IRP's
    // own Cancel field and not by the status, so STATUS_SUCCESS on a cancelled IRP runs the
    // routine, and STATUS_CANCELLED on one that was not cancelled does not.
    const FlagCase cases[] = {
        {"success, on success", STATUS_SUCCESS, false, true, false, false, true},
        {"success, on error only", STATUS_SUCCESS, false, false, true, false, false},
        {"informational status counts as success", STATUS_OBJECT_NAME_EXISTS, false, true, false, false, true},
        {"error, on error", STATUS_UNSUCCESSFUL, false, false, true, false, true},
        {"error, on success only", STATUS_UNSUCCESSFUL, false, true, false, false, false},
        {"warning is not success", STATUS_DEVICE_BUSY, false, false, true, false, true},
        {"warning, on success only", STATUS_DEVICE_BUSY, false, true, false, false, false},
        {"cancelled, on cancel only", STATUS_CANCELLED, true, false, false, true, true},
        {"cancelled yet successful, on cancel only", STATUS_SUCCESS, true, false, false, true, true},
        {"not cancelled, on cancel only", STATUS_CANCELLED, false, false, false, true, false},
        {"no flags", STATUS_SUCCESS, false, false, false, false, false},
    };
    TestDriver driver;
    PDEVICE_OBJECT bottom = driver.createDevice();
    PDEVICE_OBJECT top = driver.createDevice();
    driver.attach(top, bottom);
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        // The handlers are registered anew in each turn, because they refer to the `seen` and `c`
        // of that turn.
        driver.onRequest(top, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, recordCompletion, &seen, c.onSuccess, c.onError, c.onCancel);
            return IoCallDriver(driver.lower(top), irp);
        });
        driver.onRequest(bottom, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            if (c.cancelled) {
                // This has to happen before the completion, since the walk looks at the cancel
                // state when it picks the routines.
                EXPECT_FALSE(IoCancelIrp(irp)); // no cancel routine: only the flag is set
            }
            return completeIrp(irp, c.status);
        });
        OwnIrp own(top);
        EXPECT_EQ(IoCallDriver(top, own.irp), c.status);
        EXPECT_EQ(seen.calls, c.invoked ? 1 : 0);
        if (c.invoked) {
            EXPECT_EQ(seen.device, top) << "a routine gets the device of the location above it";
        }
        // The owner's routine is set with all three flags, so it runs once in each case, even
        // where the routine below it is skipped.
        EXPECT_EQ(own.seen.calls, 1);
        EXPECT_EQ(own.seen.device, nullptr) << "the top location of an own IRP has no device above";
    }
}

TEST_F(IrpCompletionTest, MoreProcessingRequiredStopsTheWalkUntilTheIrpIsCompletedAgain)
{
    TestDriver driver;
    PDEVICE_OBJECT bottom = driver.createDevice();
    PDEVICE_OBJECT middle = driver.createDevice();
    PDEVICE_OBJECT top = driver.createDevice();
    driver.attach(middle, bottom);
    driver.attach(top, middle);
    std::vector<const char*> order;
    Seen upper, lower;
    // Both contexts append to one list, so the order of calls across the drivers can be compared
    // as a whole.
    upper.order = lower.order = &order;
    upper.name = "top";
    lower.name = "middle";
    lower.result = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP kept = nullptr;
    driver.onRequest(top, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, recordCompletion, &upper, TRUE, TRUE, TRUE);
        return IoCallDriver(middle, irp);
    });
    driver.onRequest(middle, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
        // Kept because the middle driver's routine takes the IRP over, and the test plays that
        // driver when it completes the IRP later.
        kept = irp;
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, recordCompletion, &lower, TRUE, TRUE, TRUE);
        return IoCallDriver(bottom, irp);
    });
    OwnIrp own(top);
    // Set after construction but before the call, so the owner's entry lands in the same list as
    // the others.
    own.seen.order = &order;
    IoCallDriver(top, own.irp);
    EXPECT_EQ(order, (std::vector<const char*>{"middle"}));
    // The three devices use locations 3, 2 and 1 from the top down. Completion in location 1 moves
    // up to 2 and calls the routine the middle driver had set, which stops the walk right there.
    EXPECT_EQ(own.irp->CurrentLocation, 2) << "the walk stopped at the middle driver's location";

    // The middle driver owns the IRP now and completes it again later.
    IoCompleteRequest(kept, IO_NO_INCREMENT);
    // The second completion resumes from location 2, so "middle" does not appear again; the top
    // driver's routine and then the owner's follow.
    EXPECT_EQ(order, (std::vector<const char*>{"middle", "top", "owner"}));
}

TEST_F(IrpCompletionTest, PendingReturnedIsCarriedUpThroughLocationsWithoutARoutine)
{
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "completed later from a DPC" : "completed at once");
        TestDriver driver;
        PDEVICE_OBJECT bottom = driver.createDevice();
        PDEVICE_OBJECT middle = driver.createDevice();
        PDEVICE_OBJECT top = driver.createDevice();
        driver.attach(middle, bottom);
        driver.attach(top, middle);
        Seen seen;
        driver.onRequest(top, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, recordCompletion, &seen, TRUE, TRUE, TRUE);
            return IoCallDriver(middle, irp);
        });
        driver.onRequest(middle, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            // No routine runs for the bottom driver's location, so nobody there can call
            // IoMarkIrpPending again. The I/O manager has to carry the flag up itself for the top
            // driver's routine to see it.
            IoCopyCurrentIrpStackLocationToNext(irp); // no routine of its own
            return IoCallDriver(bottom, irp);
        });
        KDPC dpc;
        // The context starts as null because the IRP is not known yet; the bottom handler fills it
        // in before it queues the DPC.
        KeInitializeDpc(
            &dpc, [](PKDPC, PVOID context, PVOID, PVOID) { completeIrp(static_cast<PIRP>(context), STATUS_SUCCESS); },
            nullptr);
        driver.onRequest(bottom, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            if (!pending)
                return completeIrp(irp, STATUS_SUCCESS);
            // Marked before the DPC is queued: the DPC may complete the IRP as soon as it is
            // queued, and from then on this handler must not touch it.
            IoMarkIrpPending(irp);
            dpc.DeferredContext = irp;
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
            return STATUS_PENDING;
        });
        OwnIrp own(top);
        const NTSTATUS status = IoCallDriver(top, own.irp);
        // Lets the queued DPC finish first. The checks below read what it causes, and `own` may
        // free the IRP only after the completion.
        settle();
        EXPECT_EQ(status, pending ? STATUS_PENDING : STATUS_SUCCESS);
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.pendingReturned, pending ? TRUE : FALSE);
        // Completion routines run at the IRQL of whoever completes the IRP: DISPATCH_LEVEL from
        // the DPC, PASSIVE_LEVEL when the bottom handler completes at once.
        EXPECT_EQ(seen.irql, pending ? DISPATCH_LEVEL : PASSIVE_LEVEL);
        // The owner sees the flag because recordCompletion marked the top driver's location again
        // on the way up.
        EXPECT_EQ(own.seen.pendingReturned, pending ? TRUE : FALSE);
    }
}

TEST_F(IrpCompletionTest, StackLocationsAreNumberedFromTheBottomAndRunningOutIsAFault)
{
    TestDriver driver;
    PDEVICE_OBJECT devices[3] = {driver.createDevice(), driver.createDevice(), driver.createDevice()};
    driver.attach(devices[1], devices[0]);
    driver.attach(devices[2], devices[1]);
    // Each attach makes the upper device one deeper than the one below it: 1, 2, 3.
    EXPECT_EQ(devices[2]->StackSize, 3);
    std::vector<int> locations;
    // The handlers run after this loop has ended, so they capture `i` by value and everything else
    // by reference.
    for (int i = 0; i < 3; ++i)
        driver.onRequest(devices[i], IRP_MJ_INTERNAL_DEVICE_CONTROL, [&, i](PDEVICE_OBJECT, PIRP irp) {
            locations.push_back(irp->CurrentLocation);
            if (i == 0)
                return completeIrp(irp, STATUS_SUCCESS);
            // With no location left below, the call is made as a faulty driver would.
            if (irp->CurrentLocation > 1)
                IoCopyCurrentIrpStackLocationToNext(irp);
            return IoCallDriver(driver.lower(devices[i]), irp);
        });
    {
        PIRP irp = IoAllocateIrp(3, FALSE);
        EXPECT_EQ(irp->StackCount, 3);
        // The current location starts one above the count, here 3 + 1, and each IoCallDriver
        // lowers it by one.
        EXPECT_EQ(irp->CurrentLocation, 4) << "no current location before the first call";
        IoFreeIrp(irp);
    }
    {
        OwnIrp own(devices[2], 4); // one location of its own above the stack
        // Takes location 4 as the sender's own, which is where OwnIrp put its completion routine.
        // The next location is then 3, so the devices see 3, 2 and 1 just as with an IRP of three
        // locations.
        IoSetNextIrpStackLocation(own.irp);
        IoGetNextIrpStackLocation(own.irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoCallDriver(devices[2], own.irp);
        EXPECT_EQ(locations, (std::vector<int>{3, 2, 1}));
    }
    locations.clear();
    FaultCapture faults;
    {
        PIRP irp = IoAllocateIrp(2, FALSE); // one location short
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        // The top device runs in location 2 and the middle one in location 1. The middle one's
        // call then fails, and its status comes back through both handlers; the bottom handler is
        // never reached.
        EXPECT_EQ(IoCallDriver(devices[2], irp), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(locations, (std::vector<int>{2, 1}));
        IoFreeIrp(irp);
    }
    EXPECT_TRUE(faults.contains(FaultKind::Io, "no stack location left"));
}

TEST_F(IrpCompletionTest, CompletionRulesOfTheIoManagerAreChecked)
{
    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice();
    PIRP held = nullptr;
    // The handler only keeps the request pending, so the test can complete it by hand in several
    // wrong ways.
    driver.onRequest(device, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
        held = irp;
        IoMarkIrpPending(irp);
        return STATUS_PENDING;
    });
    FaultCapture faults;
    {
        OwnIrp own(device);
        IoCallDriver(device, own.irp);
        IoSetCancelRoutine(held, [](PDEVICE_OBJECT, PIRP) {});
        held->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(held, IO_NO_INCREMENT); // refused: the cancel routine is still set
        EXPECT_TRUE(faults.contains(FaultKind::Io, "cancel routine is still set"));
        // Cleared so that the next attempt breaks one rule only, the one about the status.
        IoSetCancelRoutine(held, nullptr);
        held->IoStatus.Status = STATUS_PENDING;
        IoCompleteRequest(held, IO_NO_INCREMENT);
        EXPECT_TRUE(faults.contains(FaultKind::Io, "STATUS_PENDING"));
        // Both refused attempts left the IRP uncompleted. This one goes through, and the owner's
        // routine has run exactly once in all.
        completeIrp(held, STATUS_SUCCESS);
        EXPECT_EQ(own.seen.calls, 1);
    }
    {
        // An IRP the driver allocated and whose routine lets the walk go on past the top.
        PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoCallDriver(device, irp);
        // `held` now points to the second IRP. No completion routine was set on it, so nothing
        // stops the walk at the top location.
        completeIrp(held, STATUS_SUCCESS);
        EXPECT_TRUE(faults.contains(FaultKind::Io, "past its top location"));
        IoFreeIrp(irp);
    }
}

} // namespace
