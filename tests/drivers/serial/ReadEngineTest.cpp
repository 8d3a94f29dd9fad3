// The read engine on the modem's device: reads served from the receive ring with every kind of
// time-out on the virtual clock, cancellation of current and queued reads, the queue order, and
// the error-abort gate.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace serialtest {
namespace {

// All ones is a marker in these time-outs rather than a length. As the interval with zero
// multiplier and constant it means return at once; as interval and multiplier together it means
// wait for a first byte, up to the constant.
const ULONG kMax = 0xFFFFFFFFu;

class ReadEngineTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        s_ = add();
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp fails, so a null port must be skipped.
        // Otherwise each test has to finish or cancel every read it issued, or these checks fail.
        if (s_) {
            EXPECT_EQ(s_->CurrentReadIrp, nullptr);
            EXPECT_TRUE(IsListEmpty(&s_->ReadQueue));
        }
        ModemTest::TearDown();
    }
    // Bytes as the receive side would leave them in the ring.
    void receive(ULONG count)
    {
        // Writes straight at Put, so no waiting read is told and no event or error is raised.
        // There is no check for a full ring: the caller must keep the count below the free space,
        // or Put runs past Get. Each call starts again at 'a'.
        SerialRing* r = s_->Ring;
        for (ULONG i = 0; i < count; ++i) {
            *r->Put = static_cast<UCHAR>('a' + i);
            r->Put = r->Put + 1 == r->End ? r->Start : r->Put + 1;
        }
    }
    void timeouts(ULONG interval, ULONG multiplier, ULONG constant)
    {
        // Clears the whole structure first, so nothing from an earlier case stays in force.
        s_->Timeouts = {};
        s_->Timeouts.ReadIntervalTimeout = interval;
        s_->Timeouts.ReadTotalTimeoutMultiplier = multiplier;
        s_->Timeouts.ReadTotalTimeoutConstant = constant;
    }
    std::unique_ptr<SerialRequest> read(ULONG length)
    {
        // The request is issued by its constructor, so time-outs and ring contents must be set up
        // before this call. Its returned field then holds what the dispatch routine gave back.
        return std::make_unique<SerialRequest>(s_->DeviceObject, IRP_MJ_READ, 0, length, &VexaMODEM_Read);
    }

    SerialExtension* s_ = nullptr;
};

TEST_F(ReadEngineTest, TimeoutsOfEveryKind)
{
    // Negative, so it cannot be mistaken for a real duration; the loop must test for it before the
    // greater-than-zero branch.
    const LONGLONG never = -1;
    struct Case {
        const char* what;
        ULONG interval, multiplier, constant, length, inRing;
        LONGLONG endsAfterMs; // never: still waiting a minute later
        NTSTATUS status;
        ULONG_PTR information;
    };
    // The total time is multiplier times requested length plus constant: 10 * 20 + 100 = 300 ms,
    // and 10 * 10 + 100 = 200 ms even though 5 of the 10 bytes are already there. Rows that never
    // end are cancelled by the loop, which is why they expect STATUS_CANCELLED and no bytes,
    // whatever was copied before.
    const Case cases[] = {
        {"return at once, empty ring", kMax, 0, 0, 10, 0, 0, STATUS_SUCCESS, 0},
        {"return at once with what the ring holds", kMax, 0, 0, 10, 4, 0, STATUS_SUCCESS, 4},
        {"first byte or a second: nothing comes", kMax, kMax, 1000, 100, 0, 1000, STATUS_TIMEOUT, 0},
        {"first byte or a second: a byte is there", kMax, kMax, 1000, 100, 3, 0, STATUS_SUCCESS, 3},
        {"total constant MAXULONG waits for the whole length", kMax, 0, kMax, 10, 2, never, STATUS_CANCELLED, 0},
        {"multiplier and constant: 20 bytes in 300 ms", 0, 10, 100, 20, 0, 300, STATUS_TIMEOUT, 0},
        {"total time-out keeps the bytes copied", 0, 10, 100, 10, 5, 200, STATUS_TIMEOUT, 5},
        {"interval never starts before the first byte", 50, 0, 0, 10, 0, never, STATUS_CANCELLED, 0},
        {"no time-outs waits for the whole length", 0, 0, 0, 10, 5, never, STATUS_CANCELLED, 0},
        {"no time-outs, the ring holds enough", 0, 0, 0, 5, 7, 0, STATUS_SUCCESS, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timeouts(c.interval, c.multiplier, c.constant);
        receive(c.inRing);
        auto r = read(c.length);
        if (c.endsAfterMs == never) {
            hkernel::advanceMs(60000);
            EXPECT_FALSE(r->completed);
            EXPECT_EQ(r->returned, STATUS_PENDING);
            r->cancel();
        } else if (c.endsAfterMs > 0) {
            EXPECT_EQ(r->returned, STATUS_PENDING);
            // Stops one millisecond short and then takes the last one, so a read ending too early
            // fails as surely as one ending too late.
            hkernel::advanceMs(c.endsAfterMs - 1);
            EXPECT_FALSE(r->completed);
            hkernel::advanceMs(1);
        } else {
            // With nothing to wait for, the read ends inside the dispatch call, so its return
            // value is already the final status and the clock is not moved.
            EXPECT_EQ(r->returned, c.status);
        }
        ASSERT_TRUE(r->completed);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->information, c.information);
        if (c.information) {
            EXPECT_EQ(r->buffer[0], 'a');
        }
        s_->Ring->Get = s_->Ring->Put; // what is left is not the next case's
    }
}

TEST_F(ReadEngineTest, IntervalStepFollowsTheIntervalLength)
{
    struct Case {
        ULONG interval;
        const LONGLONG* step;
    };
    // Both long intervals use one step and the short one another; 20000 is itself on the long
    // side. IntervalTime is in units of 100 ns, so 50 ms becomes 500000.
    const Case cases[] = {{25000, &s_->LongInterval}, {20000, &s_->LongInterval}, {50, &s_->ShortInterval}};
    for (const Case& c : cases) {
        timeouts(c.interval, 0, 0);
        auto r = read(4);
        EXPECT_EQ(s_->IntervalStep, c.step) << c.interval;
        EXPECT_EQ(s_->IntervalTime, static_cast<LONGLONG>(c.interval) * 10000);
        // Three seconds is sixty times the 50 ms interval, yet the read must still wait, because
        // no first byte has come to start the interval.
        hkernel::advanceMs(3000);
        EXPECT_FALSE(r->completed);
        r->cancel();
        ASSERT_TRUE(r->completed);
    }
}

TEST_F(ReadEngineTest, CancelledReadsReportNoBytesAndTheQueueMovesOn)
{
    receive(5);
    auto first = read(10); // takes the 5 bytes and waits for more
    auto second = read(3);
    auto third = read(2);
    EXPECT_EQ(second->returned, STATUS_PENDING);
    EXPECT_EQ(third->returned, STATUS_PENDING);
    EXPECT_EQ(s_->CurrentReadIrp, first->irp);

    // Cancelling a read in the middle of the queue must unlink only that one: the first stays
    // current and the third moves up behind it.
    second->cancel(); // queued
    ASSERT_TRUE(second->completed);
    EXPECT_EQ(second->status, STATUS_CANCELLED);
    EXPECT_FALSE(first->completed);

    // This byte goes into the ring unseen by the first read, which is already waiting. It is there
    // for the third read to find when it starts.
    receive(1);
    first->cancel(); // current, with bytes copied
    ASSERT_TRUE(first->completed);
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    // The five bytes were copied to the buffer, as the next check shows, but a cancelled read
    // reports none of them.
    EXPECT_EQ(first->information, 0u);
    EXPECT_EQ(std::string(first->buffer.begin(), first->buffer.begin() + 5), "abcde");

    // The next read started at once from what the ring held.
    EXPECT_EQ(s_->CurrentReadIrp, third->irp);
    // The third read already has one of its two bytes. This one would complete it, but the helper
    // tells no waiting read, so the cancel still finds it pending.
    receive(1);
    third->cancel();
    ASSERT_TRUE(third->completed);
    EXPECT_EQ(third->status, STATUS_CANCELLED);
}

TEST_F(ReadEngineTest, ReadsAreServedInOrderAsTheyTimeOut)
{
    // The 100 ms of a queued read count from when it becomes current, not from when it was issued:
    // the first ends at 100 ms and the second at 200.
    timeouts(0, 0, 100);
    auto first = read(4);
    auto second = read(4);
    receive(2);
    hkernel::advanceMs(100);
    ASSERT_TRUE(first->completed);
    EXPECT_EQ(first->status, STATUS_TIMEOUT);
    EXPECT_EQ(first->information, 0u); // the bytes came after it was given to the receive side
    // The second started when the first ended and found the two bytes.
    EXPECT_FALSE(second->completed);
    hkernel::advanceMs(100);
    ASSERT_TRUE(second->completed);
    EXPECT_EQ(second->status, STATUS_TIMEOUT);
    EXPECT_EQ(second->information, 2u);

    // A read of no bytes is complete at once, whatever the total time-out says.
    auto empty = read(0);
    EXPECT_EQ(empty->returned, STATUS_SUCCESS);
    EXPECT_TRUE(empty->completed);
}

// A cancel on another thread meets the total timer's expiry: the read ends once, as one of the
// two, and nothing stays queued.
TEST_F(ReadEngineTest, CancelRacingTheTimeoutEndsTheReadOnce)
{
    timeouts(0, 0, 10);
    // Which side wins depends on thread scheduling, so the race is repeated to meet different
    // interleavings.
    for (int i = 0; i < 100; ++i) {
        auto r = read(8);
        auto queued = read(8);
        std::thread canceller([&] {
            r->cancel();
            queued->cancel();
        });
        hkernel::advanceMs(10);
        canceller.join();
        // If the first read ended by time-out, the queued one may have started only then; a
        // further 10 ms lets its own timer run out as well.
        hkernel::advanceMs(10);
        ASSERT_TRUE(r->completed);
        ASSERT_TRUE(queued->completed);
        EXPECT_TRUE(r->status == STATUS_CANCELLED || r->status == STATUS_TIMEOUT) << std::hex << r->status;
        EXPECT_TRUE(queued->status == STATUS_CANCELLED || queued->status == STATUS_TIMEOUT);
        EXPECT_EQ(r->information, 0u);
    }
}

// Stops the completion of the request here, so the IRP stays with the test, which still reads its
// status and then frees it.
NTSTATUS kept(PDEVICE_OBJECT, PIRP, PVOID)
{
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The handler behind the gate. It succeeds for any request, so STATUS_SUCCESS shows that the gate
// let the request through and STATUS_CANCELLED that the gate ended it.
NTSTATUS answered(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

TEST_F(ReadEngineTest, ErrorAbortFailsEverythingButTheStatusQuery)
{
    // The gate needs both the abort flag and a pending error. The ring holds all three bytes the
    // read wants, so only the gate can make it fail.
    s_->HandFlow.ControlHandShake |= SERIAL_ERROR_ABORT;
    s_->ErrorWord = SERIAL_ERROR_FRAMING;
    receive(3);
    auto r = read(3);
    ASSERT_TRUE(r->completed);
    EXPECT_EQ(r->status, STATUS_CANCELLED);
    EXPECT_EQ(r->information, 0u);

    struct Case {
        UCHAR major;
        ULONG code;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_GET_COMMSTATUS, STATUS_SUCCESS},
        {IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_GET_MODEMSTATUS, STATUS_CANCELLED},
        {IRP_MJ_WRITE, 0, STATUS_CANCELLED},
    };
    for (const Case& c : cases) {
        PIRP irp = IoAllocateIrp(1, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = c.major;
        next->Parameters.DeviceIoControl.IoControlCode = c.code;
        next->DeviceObject = s_->DeviceObject;
        // The routine is stored in the next stack location, so it must be set before the following
        // call makes that location current. That call does what IoCallDriver would do, as the gate
        // is called directly.
        IoSetCompletionRoutine(irp, &kept, nullptr, TRUE, TRUE, TRUE);
        IoSetNextIrpStackLocation(irp);
        EXPECT_EQ(VexaMODEM_CompleteIfError(&answered, s_->DeviceObject, irp), c.expected) << std::hex << c.code;
        EXPECT_EQ(irp->IoStatus.Status, c.expected);
        IoFreeIrp(irp);
    }

    // Without a pending error the gate is open.
    s_->ErrorWord = 0;
    // The abort flag is still set; only the error is cleared. The refused read took nothing, so
    // the three bytes received earlier are still there.
    auto ok = read(3);
    ASSERT_TRUE(ok->completed);
    EXPECT_EQ(ok->status, STATUS_SUCCESS);
    EXPECT_EQ(ok->information, 3u);
}

} // namespace
} // namespace serialtest
