// The wait mask and the modem-status update on the modem's device: SET_WAIT_MASK ending a
// pending wait, refused waits, events kept in the history, cancelled waits, and the delta bits
// and events of line changes.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace serialtest {
namespace {

// What the serial IOCTL handlers do with the two mask requests.
NTSTATUS queueMask(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    return VexaMODEM_StartOrQueue(s, irp, &s->MaskQueue, &s->CurrentMaskIrp, &VexaMODEM_StartMask);
}

class WaitMaskTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        s_ = add();
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override
    {
        if (s_) {
            EXPECT_EQ(s_->CurrentWaitIrp, nullptr);
            EXPECT_EQ(s_->CurrentMaskIrp, nullptr);
            EXPECT_EQ(s_->WaitResult, nullptr);
        }
        ModemTest::TearDown();
    }
    NTSTATUS setMask(ULONG mask)
    {
        SerialRequest r(s_->DeviceObject, IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_SET_WAIT_MASK, sizeof(mask), &queueMask, &mask);
        EXPECT_TRUE(r.completed);
        return r.status;
    }
    std::unique_ptr<SerialRequest> wait()
    {
        return std::make_unique<SerialRequest>(s_->DeviceObject, IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_WAIT_ON_MASK,
                                               sizeof(ULONG), &queueMask);
    }
    UCHAR update(UCHAR status) { return VexaMODEM_UpdateModemStatus(s_->DeviceObject, nullptr, status); }

    SerialExtension* s_ = nullptr;
};

TEST_F(WaitMaskTest, SetWaitMaskEndsThePendingWaitAndBadWaitsAreRefused)
{
    auto refused = wait(); // no mask yet
    ASSERT_TRUE(refused->completed);
    EXPECT_EQ(refused->status, STATUS_INVALID_PARAMETER);

    ASSERT_EQ(setMask(SERIAL_EV_CTS | SERIAL_EV_RXCHAR), STATUS_SUCCESS);
    auto pending = wait();
    EXPECT_EQ(pending->returned, STATUS_PENDING);
    auto second = wait();
    ASSERT_TRUE(second->completed);
    EXPECT_EQ(second->status, STATUS_INVALID_PARAMETER);
    hkernel::advanceMs(1000);
    EXPECT_FALSE(pending->completed);

    ASSERT_EQ(setMask(SERIAL_EV_DSR), STATUS_SUCCESS);
    hkernel::advanceMs(0);
    ASSERT_TRUE(pending->completed);
    EXPECT_EQ(pending->status, STATUS_SUCCESS);
    EXPECT_EQ(pending->information, sizeof(ULONG));
    EXPECT_EQ(pending->word(), 0u);
}

TEST_F(WaitMaskTest, EventsWaitInTheHistoryAndCancelledWaitsReportNone)
{
    ASSERT_EQ(setMask(SERIAL_EV_RXCHAR | SERIAL_EV_TXEMPTY), STATUS_SUCCESS);
    EXPECT_EQ(VexaMODEM_SignalEvents(s_, SERIAL_EV_RXCHAR | SERIAL_EV_BREAK), static_cast<ULONG>(SERIAL_EV_RXCHAR));
    auto early = wait(); // the event came first
    hkernel::advanceMs(0);
    ASSERT_TRUE(early->completed);
    EXPECT_EQ(early->status, STATUS_SUCCESS);
    EXPECT_EQ(early->word(), static_cast<ULONG>(SERIAL_EV_RXCHAR));
    EXPECT_EQ(s_->EventHistory, 0u);

    auto later = wait();
    EXPECT_EQ(VexaMODEM_SignalEvents(s_, SERIAL_EV_BREAK), 0u);
    EXPECT_FALSE(later->completed);
    VexaMODEM_SignalEvents(s_, SERIAL_EV_TXEMPTY);
    hkernel::advanceMs(0);
    ASSERT_TRUE(later->completed);
    EXPECT_EQ(later->word(), static_cast<ULONG>(SERIAL_EV_TXEMPTY));

    auto cancelled = wait();
    cancelled->cancel();
    ASSERT_TRUE(cancelled->completed);
    EXPECT_EQ(cancelled->status, STATUS_CANCELLED);
    EXPECT_EQ(cancelled->word(), 0u);
    // A new wait may follow the cancelled one.
    auto next = wait();
    EXPECT_EQ(next->returned, STATUS_PENDING);
    next->cancel();
    ASSERT_TRUE(next->completed);
}

TEST_F(WaitMaskTest, ModemStatusDeltasAndTheirEvents)
{
    ASSERT_EQ(setMask(SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RING | SERIAL_EV_RLSD), STATUS_SUCCESS);
    struct Case {
        UCHAR status, stored;
        ULONG events;
    };
    const Case cases[] = {
        {0x10, 0x11, SERIAL_EV_CTS},  // CTS comes up
        {0x10, 0x10, 0},              // the same again: deltas cleared, no event
        {0x30, 0x32, SERIAL_EV_DSR},
        {0x70, 0x74, SERIAL_EV_RING},
        {0xF0, 0xF8, SERIAL_EV_RLSD},
        {0x00, 0x0F, SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RING | SERIAL_EV_RLSD},
        {0x00, 0x00, 0},
    };
    for (const Case& c : cases) {
        auto w = wait();
        EXPECT_EQ(update(c.status), c.stored) << std::hex << int(c.status);
        EXPECT_EQ(s_->LineState, c.stored);
        hkernel::advanceMs(0);
        if (c.events) {
            ASSERT_TRUE(w->completed);
            EXPECT_EQ(w->word(), c.events) << std::hex << int(c.status);
        } else {
            EXPECT_FALSE(w->completed);
            w->cancel();
        }
    }

    // Only the events in the mask: DCD dropping sets its delta bit and raises nothing.
    ASSERT_EQ(setMask(SERIAL_EV_DSR), STATUS_SUCCESS);
    update(0x80);
    auto w = wait();
    EXPECT_EQ(update(0x00), 0x08);
    hkernel::advanceMs(0);
    EXPECT_FALSE(w->completed);
    w->cancel();
}

// What a close does to the requests still there: every queued and current read and the pending
// wait end cancelled.
TEST_F(WaitMaskTest, KillAllCancelsReadsAndTheWait)
{
    ASSERT_EQ(setMask(SERIAL_EV_CTS), STATUS_SUCCESS);
    auto w = wait();
    std::vector<std::unique_ptr<SerialRequest>> reads;
    for (int i = 0; i < 3; ++i)
        reads.push_back(std::make_unique<SerialRequest>(s_->DeviceObject, IRP_MJ_READ, 0, 4, &VexaMODEM_Read));
    VexaMODEM_KillAllQueues(s_);
    ASSERT_TRUE(w->completed);
    EXPECT_EQ(w->status, STATUS_CANCELLED);
    for (const auto& r : reads) {
        ASSERT_TRUE(r->completed);
        EXPECT_EQ(r->status, STATUS_CANCELLED);
    }
    EXPECT_EQ(s_->CurrentReadIrp, nullptr);
    EXPECT_TRUE(IsListEmpty(&s_->ReadQueue));
    EXPECT_EQ(s_->CountOnLastRead, VEXA_SERIAL_READ_CANCELLED);
}

// Line changes on another thread meet the wait's cancel: each wait ends once, with the events
// it was given or cancelled with none.
TEST_F(WaitMaskTest, EventsRacingTheCancelEndTheWaitOnce)
{
    ASSERT_EQ(setMask(SERIAL_EV_CTS), STATUS_SUCCESS);
    for (int i = 0; i < 100; ++i) {
        auto w = wait();
        std::thread lines([&] {
            update(0x10);
            update(0x00);
        });
        w->cancel();
        lines.join();
        hkernel::advanceMs(0);
        ASSERT_TRUE(w->completed);
        if (w->status == STATUS_SUCCESS) {
            EXPECT_EQ(w->word(), static_cast<ULONG>(SERIAL_EV_CTS));
        } else {
            EXPECT_EQ(w->status, STATUS_CANCELLED);
            EXPECT_EQ(w->information, 0u);
        }
        s_->EventHistory = 0;
    }
}

} // namespace
} // namespace serialtest
