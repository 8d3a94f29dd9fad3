// IoCancelIrp: the atomic exchange of the cancel routine under the cancel spin lock decides who
// completes a request.
#include "KernelTest.h"

#include "hkernel/UserClient.h"

#include <atomic>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Runs reads that a test driver leaves pending, so each test can decide whether the driver or a
// cancellation finishes them. The read handler stores the IRP in held and, when withRoutine is
// set, arms cancelRoutine, which records what it saw through the global cancelled and completes
// the IRP. Whoever exchanges the routine pointer out as non-null owns the completion, and the
// other side must leave the IRP alone. The last test works on an IRP it allocates itself.
struct Cancelled {
    int calls = 0;
    PDEVICE_OBJECT device = nullptr;
    KIRQL irql = PASSIVE_LEVEL;
    BOOLEAN cancelFlag = FALSE;
    bool routineCleared = false;
};
// A cancel routine gets no context argument, so it reaches the running test's record through this
// pointer, which SetUp must set before a read is started.
Cancelled* cancelled = nullptr;

void cancelRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    cancelled->calls++;
    cancelled->device = device;
    cancelled->irql = KeGetCurrentIrql(); // the cancel spin lock is held
    cancelled->cancelFlag = irp->Cancel;
    cancelled->routineCleared = __atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST) == nullptr;
    // The lock goes back at the IRQL saved in the IRP, and before the completion: once completed,
    // the IRP may be gone and CancelIrql can no longer be read.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    completeIrp(irp, STATUS_CANCELLED);
}

class CancelTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        cancelled = &seen;
        device = driver.emplace().createDevice({"\\Device\\KtestCancel", DO_DIRECT_IO});
        driver->onRequest(device, IRP_MJ_READ, [this](PDEVICE_OBJECT, PIRP irp) {
            held = irp;
            // Marking comes before the cancel routine is set, because from then on a cancellation
            // may complete the IRP; the mark also has to go with the STATUS_PENDING returned
            // below.
            IoMarkIrpPending(irp);
            if (withRoutine)
                IoSetCancelRoutine(irp, cancelRoutine);
            return STATUS_PENDING;
        });
        ASSERT_EQ(UserFile::open("\\Device\\KtestCancel", file), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        file.close();
        driver.reset();
        KernelTest::TearDown();
    }

    Cancelled seen;
    std::optional<TestDriver> driver;
    PDEVICE_OBJECT device = nullptr;
    UserFile file;
    PIRP held = nullptr;
    bool withRoutine = true;
};

TEST_F(CancelTest, CancellingARequestWithACancelRoutineCallsItUnderTheCancelLock)
{
    auto request = file.startRead(16);
    ASSERT_FALSE(request->done());
    EXPECT_TRUE(request->cancel());
    EXPECT_EQ(request->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.device, device) << "the device of the IRP's current location";
    EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
    EXPECT_TRUE(seen.cancelFlag);
    EXPECT_TRUE(seen.routineCleared) << "the routine is exchanged out before it is called";
    EXPECT_FALSE(request->cancel()) << "a completed request cannot be cancelled";
}

TEST_F(CancelTest, CancellingARequestWithoutACancelRoutineOnlyMarksIt)
{
    withRoutine = false;
    auto request = file.startRead(16);
    EXPECT_FALSE(request->cancel());
    EXPECT_TRUE(held->Cancel);
    EXPECT_FALSE(request->done()) << "the driver still owns the request";
    // A set Cancel flag does not bind the driver: it may still complete with success, and that is
    // the status the caller gets.
    completeIrp(held, STATUS_SUCCESS);
    EXPECT_EQ(request->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(CancelTest, ADriverThatTakesItsCancelRoutineBackOwnsTheCompletion)
{
    auto request = file.startRead(16);
    ASSERT_EQ(IoSetCancelRoutine(held, nullptr), &cancelRoutine);
    EXPECT_FALSE(request->cancel()) << "nothing left to call";
    completeIrp(held, STATUS_SUCCESS);
    EXPECT_EQ(request->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(seen.calls, 0);
}

// A completion from a DPC races the cancellation; exactly one of them completes each request.
TEST_F(CancelTest, CompletionAndCancellationRacingCompleteEachRequestOnce)
{
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID, PVOID irp, PVOID) {
            // A non-null result means the DPC took the routine first and completes the IRP; null
            // means the cancellation has it, and completing here too would be a second completion.
            if (IoSetCancelRoutine(static_cast<PIRP>(irp), nullptr) != nullptr)
                completeIrp(static_cast<PIRP>(irp), STATUS_SUCCESS);
        },
        nullptr);
    int completedByDriver = 0, completedByCancel = 0;
    for (int i = 0; i < 300; ++i) {
        auto request = file.startRead(16);
        KeInsertQueueDpc(&dpc, held, nullptr);
        request->cancel();
        const NTSTATUS status = request->wait().status;
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << std::hex << status;
        (status == STATUS_SUCCESS ? completedByDriver : completedByCancel)++;
        settle();
    }
    EXPECT_EQ(completedByDriver + completedByCancel, 300);
    // A round won by the DPC never runs the routine, so 180 successes out of 300 must leave calls
    // at 120.
    EXPECT_EQ(seen.calls, completedByCancel);
}

// A driver cancels a request of its own while the request's completion makes it ready for the
// next use on another processor: the flag and routine are cleared as atomically as IoCancelIrp
// sets and takes them (ThreadSanitizer reports a plain clearing), and a reuse leaves neither.
TEST_F(CancelTest, ADriverCancellingItsOwnRequestWhileItIsReusedRacesNothing)
{
    PIRP irp = IoAllocateIrp(1, FALSE);
    for (int round = 0; round < 50; ++round) {
        race([irp] { IoCancelIrp(irp); }, [irp] { IoReuseIrp(irp, STATUS_SUCCESS); });
        // The race may end with the cancel last, leaving the flag set, so a reuse with nobody else
        // running comes before the checks.
        IoReuseIrp(irp, STATUS_SUCCESS);
        ASSERT_FALSE(__atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST));
        ASSERT_EQ(__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST), nullptr);
    }
    IoFreeIrp(irp);
}

} // namespace
