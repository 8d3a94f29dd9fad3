// The I/O rules the kernel checks as a driver verifier does: each deliberately wrong routine
// below breaks one rule and the kernel reports it; the right forms beside them report nothing.
#include "KernelTest.h"

#include "hkernel/Faults.h"

#include <functional>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Breaks one I/O or spin lock rule at a time and looks for the matching text among the faults that
// FaultCapture collected; the correct variants must leave the capture empty. Each IRP is allocated
// by the test itself and gets this completion routine in its first location, so the walk ends
// there and the test still owns the IRP and can free it. The cases are tables of lambdas, run one
// after another with a fresh capture each, so a fault from one case cannot satisfy the next. Steps
// that follow the dispatch must run before the IRP is freed.
NTSTATUS keepOwnIrp(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }

// Sends a driver-allocated IRP to `device`, whose handler is the routine under test; the IRP
// the handler saw stays in `held`, and the IRP is freed at the end.
struct Sender {
    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice();
    PIRP held = nullptr;

    // The registered lambda refers to this object, so the Sender has to stay where it is until the
    // request has been handled.
    NTSTATUS send(RequestHandler handler)
    {
        driver.onRequest(device, IRP_MJ_INTERNAL_DEVICE_CONTROL, [this, handler](PDEVICE_OBJECT d, PIRP irp) {
            // Stored before the handler runs, because the handler may complete the IRP and the
            // caller needs the pointer after the dispatch has returned.
            held = irp;
            return handler(d, irp);
        });
        // A new IRP has no current location yet. The major function and the completion routine go
        // into the next one, which IoCallDriver then makes current for the device.
        irp = IoAllocateIrp(device->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, keepOwnIrp, nullptr, TRUE, TRUE, TRUE);
        return IoCallDriver(device, irp);
    }
    ~Sender()
    {
        // The pointer is null when send() was never called. This body runs before the members are
        // destroyed, so the IRP goes before the driver and its device.
        if (irp)
            IoFreeIrp(irp);
    }
    PIRP irp = nullptr;
};

NTSTATUS completeAgainInside(PDEVICE_OBJECT, PIRP irp, PVOID)
{
    IoCompleteRequest(irp, IO_NO_INCREMENT); // a second completion walks on to the top
    return STATUS_SUCCESS;                   // and this walk goes on as well
}

NTSTATUS completeAgainThenKeep(PDEVICE_OBJECT, PIRP irp, PVOID)
{
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_MORE_PROCESSING_REQUIRED; // the walk is given up: one completion
}

// One row of the table: `dispatch` runs inside IoCallDriver, `later` runs after it has returned,
// and `fault` is the text looked for among the captured Io faults.
struct RuleCase {
    const char* what;
    RequestHandler dispatch;                 // the routine under test
    std::function<void(PIRP held)> later;    // what happens to the request afterwards
    const char* fault;                       // nullptr: the form is right
};

class IoRulesTest : public KernelTest {};

TEST_F(IoRulesTest, EachBrokenIrpRuleIsReportedAndItsRightFormIsNot)
{
    // For requests that the dispatch routine has already completed: nothing is left to do
    // afterwards.
    const auto none = [](PIRP) {};
    const auto complete = [](PIRP held) { completeIrp(held, STATUS_SUCCESS); };
    const RuleCase cases[] = {
        {"marked pending, completed, returned its own status",
         [](PDEVICE_OBJECT, PIRP irp) {
             IoMarkIrpPending(irp);
             // completeIrp returns the status it was given, so the routine returns
             // STATUS_CANCELLED, which is 0xc0000120, although the IRP was marked pending.
             return completeIrp(irp, STATUS_CANCELLED);
         },
         none, "marked the IRP pending and returned 0xc0000120"},
        {"marked pending, completed, returned STATUS_PENDING",
         [](PDEVICE_OBJECT, PIRP irp) {
             IoMarkIrpPending(irp);
             completeIrp(irp, STATUS_CANCELLED);
             // Once an IRP is marked pending, STATUS_PENDING is the only right return value, even
             // if the request is already complete; the real status travels in the IRP.
             return STATUS_PENDING;
         },
         none, nullptr},
        {"marked pending, kept, returned success, completed later",
         [](PDEVICE_OBJECT, PIRP irp) {
             IoMarkIrpPending(irp);
             return STATUS_SUCCESS;
         },
         complete, "marked the IRP pending and returned 0"},
        {"not marked, kept, returned success, completed later",
         [](PDEVICE_OBJECT, PIRP) { return STATUS_SUCCESS; }, complete, nullptr},
        {"completed, then completed again",
         [](PDEVICE_OBJECT, PIRP irp) { return completeIrp(irp, STATUS_SUCCESS); },
         [](PIRP held) { completeIrp(held, STATUS_SUCCESS); }, "completed twice"},
        {"completed with its cancel routine still set",
         [](PDEVICE_OBJECT, PIRP irp) {
             // The routine does nothing; what counts is that the pointer is not null when the IRP
             // is completed.
             IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP) {});
             return completeIrp(irp, STATUS_SUCCESS);
         },
         [](PIRP held) {
             // The completion in the dispatch routine was refused, so the IRP is still open. The
             // cancel routine has to be cleared first, or this completion would be refused as
             // well.
             IoSetCancelRoutine(held, nullptr);
             completeIrp(held, STATUS_SUCCESS);
         },
         "cancel routine is still set"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block below, so it is still collecting while the Sender is
        // destroyed.
        FaultCapture faults;
        {
            Sender sender;
            sender.send(c.dispatch);
            c.later(sender.held);
        }
        if (c.fault) {
            EXPECT_TRUE(faults.contains(FaultKind::Io, c.fault)) << faults.faults().size() << " fault(s)";
        } else {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(faults.faults().empty()) << faults.faults().front().message;
        }
    }
}

// A completion routine that lets the walk go on after the IRP was completed again from inside
// it completes the request twice; one that gives the walk up does not.
TEST_F(IoRulesTest, ACompletionRoutineThatLetsTheWalkGoOnAfterASecondCompletionIsReported)
{
    const struct {
        PIO_COMPLETION_ROUTINE routine;
        bool fault;
    } cases[] = {{completeAgainInside, true}, {completeAgainThenKeep, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? "goes on" : "gives up");
        TestDriver driver;
        PDEVICE_OBJECT bottom = driver.createDevice();
        PDEVICE_OBJECT top = driver.createDevice();
        // With `top` attached over `bottom` the stack is two deep: `top` runs in location 2 and
        // `bottom` in location 1.
        driver.attach(top, bottom);
        driver.onRequest(top, IRP_MJ_INTERNAL_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            // The copy has to come first: it resets the control flags of the next location, so a
            // completion routine set before it would be lost.
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, c.routine, nullptr, TRUE, TRUE, TRUE);
            return IoCallDriver(bottom, irp);
        });
        driver.onRequest(bottom, IRP_MJ_INTERNAL_DEVICE_CONTROL,
                         [](PDEVICE_OBJECT, PIRP irp) { return completeIrp(irp, STATUS_SUCCESS); });
        FaultCapture faults;
        PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, keepOwnIrp, nullptr, TRUE, TRUE, TRUE);
        IoCallDriver(top, irp);
        // Both routines complete the IRP a second time from inside the walk; only the one that
        // also lets the outer walk continue may produce this fault.
        EXPECT_EQ(faults.contains(FaultKind::Io, "completed twice"), c.fault);
        if (!c.fault) {
            EXPECT_TRUE(faults.faults().empty());
        }
        // keepOwnIrp stopped the walk at the top in both cases, so the IRP still belongs to the
        // test.
        IoFreeIrp(irp);
    }
}

// `run` gets two initialized, free locks and has to come back at PASSIVE_LEVEL with both released;
// `fault` is null when the sequence is allowed.
struct SpinCase {
    const char* what;
    std::function<void(PKSPIN_LOCK a, PKSPIN_LOCK b)> run;
    const char* fault;
};

TEST_F(IoRulesTest, SpinLocksReleasedAtTheWrongLevelAreReported)
{
    const SpinCase cases[] = {
        {"released after the IRQL was lowered under it",
         [](PKSPIN_LOCK a, PKSPIN_LOCK) {
             KIRQL old;
             KeAcquireSpinLock(a, &old);
             // The lock is still held here. The acquire raised the IRQL to DISPATCH_LEVEL, and
             // this drops it to 0, so the release below happens at the wrong level.
             KeLowerIrql(PASSIVE_LEVEL);
             KeReleaseSpinLock(a, old);
         },
         "at IRQL 0"},
        {"released to PASSIVE_LEVEL while another is held",
         [](PKSPIN_LOCK a, PKSPIN_LOCK b) {
             KIRQL first, second;
             KeAcquireSpinLock(a, &first);
             KeAcquireSpinLock(b, &second);
             // `first` is PASSIVE_LEVEL, so this release lowers the IRQL to 0 while `b` is still
             // held, and that is what gets reported.
             KeReleaseSpinLock(a, first);
             // Back to DISPATCH_LEVEL, so that the release of `b` adds no fault of its own kind;
             // it also ends the case at PASSIVE_LEVEL.
             KeRaiseIrql(DISPATCH_LEVEL, &first);
             KeReleaseSpinLock(b, PASSIVE_LEVEL);
         },
         "while 1 other spin lock(s) are still held"},
        {"released to DISPATCH_LEVEL although taken at PASSIVE_LEVEL",
         [](PKSPIN_LOCK a, PKSPIN_LOCK) {
             KIRQL old;
             KeAcquireSpinLock(a, &old);
             // `old` is 0, but the lock is given back with DISPATCH_LEVEL. The IRQL therefore
             // stays raised, and the next line lowers it by hand.
             KeReleaseSpinLock(a, DISPATCH_LEVEL);
             KeLowerIrql(old);
         },
         "but the IRQL was 0 when it was taken"},
        {"released out of order with the levels exchanged",
         [](PKSPIN_LOCK a, PKSPIN_LOCK b) {
             KIRQL first, second;
             KeAcquireSpinLock(a, &first);
             KeAcquireSpinLock(b, &second);
             // `second` is DISPATCH_LEVEL, because `a` was already held when `b` was taken. Using
             // it here keeps the IRQL raised until `b`, the last lock, is released with `first`,
             // which is PASSIVE_LEVEL.
             KeReleaseSpinLock(a, second);
             KeReleaseSpinLock(b, first);
         },
         nullptr},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.what);
        KSPIN_LOCK a, b;
        KeInitializeSpinLock(&a);
        KeInitializeSpinLock(&b);
        FaultCapture faults;
        c.run(&a, &b);
        if (c.fault) {
            EXPECT_TRUE(faults.contains(FaultKind::Irql, c.fault)) << faults.faults().size() << " fault(s)";
        } else {
            EXPECT_TRUE(faults.faults().empty()) << faults.faults().front().message;
        }
        // Checked after each case, because a level left raised would change the outcome of the
        // cases that follow.
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
}

} // namespace
