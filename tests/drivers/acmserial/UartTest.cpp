// The emulated UART's data path over the simulated CDC ACM phone: the interrupt and transmit
// threads exist exactly while the port is open, the transmit ring's CTS flow control and its
// 768-byte chunks, and the bulk-in reader's length rule, throttle and 3 ms restart.
#include "AcmFixture.h"

#include "hkernel/Pool.h"
#include "hkernel/Threads.h"

#include <functional>

namespace {

using namespace acmtest;
using usbsim::Bytes;
using usbsim::LogEntry;

// Drives the UART's open, transmit and close routines directly, with no program's file handle in
// between. The results are read from the transfer log of phones_[0], so each test works with the
// fixture's first phone.
class AcmUartTest : public AcmDeviceTest {
public:
    // OpenCount is set by hand because AcmOpenUart is called directly. The expectation is not
    // fatal, so p comes back even when the open fails.
    AcmPortExtension* opened(PDEVICE_OBJECT pdo)
    {
        AcmPortExtension* p = started(pdo);
        p->OpenCount = 1;
        EXPECT_EQ(AcmOpenUart(p), STATUS_SUCCESS);
        return p;
    }
    // Undoes opened() in reverse: the UART closes while OpenCount is still 1.
    void close(AcmPortExtension* p)
    {
        AcmCloseUart(p);
        p->OpenCount = 0;
    }
    // Lengths asked for, not received. A read is in the log as soon as it is posted, so the size
    // of the list counts the reads posted so far.
    std::vector<std::uint32_t> bulkInReads() const
    {
        std::vector<std::uint32_t> out;
        for (const LogEntry& e : phones_[0]->device().log())
            if (e.kind == LogEntry::Kind::Bulk && e.endpoint == 0x82)
                out.push_back(e.requested);
        return out;
    }
    // One size per bulk-out transfer, which shows how the transmit thread cut the ring into
    // chunks.
    std::vector<std::size_t> written() const
    {
        std::vector<std::size_t> out;
        for (const Bytes& b : phones_[0]->device().written(0x03))
            out.push_back(b.size());
        return out;
    }
};

TEST_F(AcmUartTest, ThreadsRunExactlyWhileThePortIsOpen)
{
    struct Case {
        const char* name;
        // Each ending must leave the device removed, since the next round starts a new phone on
        // COM7.
        std::function<void(AcmUartTest&, PDEVICE_OBJECT, AcmPortExtension*)> end;
    };
    const Case cases[] = {
        {"close", [](AcmUartTest& t, PDEVICE_OBJECT pdo, AcmPortExtension* p) {
             t.close(p);
             EXPECT_EQ(runningSystemThreads(), 0u);
             t.remove(pdo);
         }},
        {"surprise removal", [](AcmUartTest& t, PDEVICE_OBJECT pdo, AcmPortExtension*) {
             t.hub_->unplug(pdo);
             EXPECT_EQ(PnpHarness(t.driver_, pdo).surpriseRemoval(), STATUS_SUCCESS);
             EXPECT_EQ(runningSystemThreads(), 0u);
             t.remove(pdo);
         }},
        {"removal while open", [](AcmUartTest& t, PDEVICE_OBJECT pdo, AcmPortExtension*) { t.remove(pdo); }},
    };
    for (const Case& c : cases) {
        PDEVICE_OBJECT pdo = phone("COM7");
        EXPECT_EQ(runningSystemThreads(), 0u) << c.name;
        AcmPortExtension* p = opened(pdo);
        EXPECT_EQ(runningSystemThreads(), 2u) << c.name;
        for (const SystemThreadInfo& t : systemThreads()) {
            if (t.running) {
                EXPECT_EQ(t.priority, LOW_REALTIME_PRIORITY) << c.name;
            }
        }
        // Bit 0x10 is the CTS level and 0x01 its change bit.
        EXPECT_EQ(p->Uart->Msr & 0x11, 0x11) << "open turns CTS on";
        c.end(*this, pdo, p);
        EXPECT_EQ(runningSystemThreads(), 0u) << c.name;
    }
}

TEST_F(AcmUartTest, TransmitRingDropsCtsWhenFullAndGoesOutIn768ByteChunks)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = opened(pdo);
    advanceMs(3); // the first timer wake finds nothing to send
    // Multiples of 7 modulo 256 run through every byte value before repeating, so a dropped or
    // doubled byte shows in the final comparison.
    Bytes data(4000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(AcmTransmitBytes(p, data.data(), static_cast<ULONG>(data.size())), 4000u);
    settle();
    // The ring goes 4000, 3232, 2464, 1696, 928, 160. At 928 it is still above the 819 bytes that
    // make 20 %, so a fifth chunk follows; the last 160 bytes wait for the timer.
    EXPECT_EQ(written(), (std::vector<std::size_t>{768, 768, 768, 768, 768}))
        << "at once while 20 % or more of the ring is still full";
    EXPECT_EQ(p->Uart->Msr & 0x10, 0x10) << "CTS back below 819 bytes";
    advanceMs(3);
    EXPECT_EQ(written().back(), 160u);
    Bytes sent;
    for (const Bytes& b : phones_[0]->device().written(0x03))
        sent.insert(sent.end(), b.begin(), b.end());
    EXPECT_EQ(sent, data);

    // CTS drops as soon as more than 80 % of the ring is queued.
    phones_[0]->nak(0x03, 0); // the phone stops taking data
    // 3300 is just over the 3276-byte mark. Even with one 768-byte chunk taken out, 2532 bytes
    // would remain, far above the 819 at which CTS returns.
    const Bytes block(3300, 0x41);
    AcmTransmitBytes(p, block.data(), static_cast<ULONG>(block.size()));
    EXPECT_EQ(p->Uart->Msr & 0x10, 0) << "more than 3276 bytes queued";
    // The phone still refuses data, so a close that waited for the ring to drain would not return.
    close(p);
    remove(pdo);
}

TEST_F(AcmUartTest, SmallWritesWaitForTheTimerAndLargerOnesWakeTheThread)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = opened(pdo);
    advanceMs(3);
    const Bytes small(100, 0x31), large(200, 0x32);
    AcmTransmitBytes(p, small.data(), static_cast<ULONG>(small.size()));
    settle();
    EXPECT_TRUE(written().empty());
    advanceMs(3);
    EXPECT_EQ(written(), (std::vector<std::size_t>{100}));
    AcmTransmitBytes(p, large.data(), static_cast<ULONG>(large.size()));
    settle();
    EXPECT_EQ(written(), (std::vector<std::size_t>{100, 200})) << "more than 128 bytes: at once";
    close(p);
    remove(pdo);
}

TEST_F(AcmUartTest, ReadLengthFollowsTheRoomInTheReceiveRing)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    // The length is the room left of 16384 bytes, capped at 4096 and rounded down to a multiple of
    // 64. A count of 12300 leaves 4084, which gives 4032; 16350 leaves 34, which gives 0.
    const std::pair<ULONG, ULONG> cases[] = {{0, 4096}, {12288, 4096}, {12300, 4032}, {16320, 64}, {16350, 0}};
    for (const auto& [count, length] : cases) {
        p->Uart->ReceiveRing.Count = count;
        EXPECT_EQ(AcmReadLength(p->Uart), length) << count;
    }
    // The counts were made up with no bytes behind them, so the ring is set back to empty before
    // the removal.
    p->Uart->ReceiveRing.Count = 0;
    remove(pdo);
}

TEST_F(AcmUartTest, ReaderStartsAfterOpenFillsTheRingAndRestartsAfterACancel)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = opened(pdo);
    advanceMs(99);
    EXPECT_TRUE(bulkInReads().empty());
    advanceMs(1);
    EXPECT_EQ(bulkInReads(), (std::vector<std::uint32_t>{4096})) << "100 ms after open";
    phones_[0]->send(0, usbsim::bytesOf("RING\r\n"));
    EXPECT_EQ(p->Uart->ReceiveRing.Count, 6u);
    EXPECT_EQ(p->Uart->Lsr & 0x01, 0x01) << "data ready";
    EXPECT_EQ(bulkInReads().size(), 2u) << "the next read is posted at once";

    // A cancelled read comes back 3 ms later.
    AcmAbortPipe(p, p->Uart->BulkInPipe);
    advanceMs(2);
    EXPECT_EQ(bulkInReads().size(), 2u);
    advanceMs(1);
    EXPECT_EQ(bulkInReads().size(), 3u);
    close(p);
    EXPECT_EQ(p->Uart->ReceiveRing.Count, 0u) << "close empties the rings";
    remove(pdo);
}

TEST_F(AcmUartTest, AFullReceiveRingThrottlesTheReader)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = opened(pdo);
    // Filled before the reader's first start at 100 ms. The 34 bytes of room round down to a read
    // length of 0, so no read is posted; Write moves along with Count to keep the ring consistent.
    p->Uart->ReceiveRing.Count = 16350;
    p->Uart->ReceiveRing.Write = 16350;
    advanceMs(100);
    EXPECT_TRUE(bulkInReads().empty());
    EXPECT_EQ(p->Uart->ReceiveThrottled, 1);
    close(p);
    remove(pdo);
}

TEST_F(AcmUartTest, ATransmitThreadWithoutItsChunkFailsTheOpen)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    // The fault is set after the device has started, so it hits only the allocations made by the
    // open.
    failTag(ACM_POOL_TAG);
    EXPECT_EQ(AcmOpenUart(p), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(runningSystemThreads(), 0u) << "the interrupt thread is stopped again";
    clearPoolFaults();
    // The same extension opens once memory is back, so the failed attempt must leave nothing that
    // blocks a retry.
    EXPECT_EQ(AcmOpenUart(p), STATUS_SUCCESS);
    close(p);
    remove(pdo);
}

} // namespace
