// The write engine on the modem's device above a phone with a bulk pair: how writes are cut into
// URBs, escape encoding, the total time-out against a device that never takes data, a stall and
// the pipe reset, flushes in the write queue and the transmit-empty event.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"
#include "serial/Protocol.h"
#include "usbsim/Descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace serialtest {
namespace {

using usbsim::Bytes;
using usbsim::InStep;
using usbsim::LogEntry;

// Runs writes through the modem's write path into a simulated phone and checks what arrived on its
// bulk OUT endpoint. A test calls port to add a device and wire its out pipe by hand, may script
// the endpoint to NAK or stall, then issues requests and advances the simulated clock until they
// complete. The sizes and sentBytes helpers read the phone's log, so the cutting into transfers
// and the byte stream can be checked separately. The pipe description is a member shared by
// successive ports, so a test uses one port at a time.
class WriteEngineTest : public ModemTest {
protected:
    // The configuration is replaced after the base set-up and before port adds a device, so the
    // phone offers bulk endpoints 0x81 and 0x02 with 64-byte packets.
    void SetUp() override
    {
        ModemTest::SetUp();
        usbsim::ConfigurationInfo c;
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        configuration_ = c;
    }
    void TearDown() override
    {
        // Checked before the base teardown, while the hub still exists: no transfer may be left
        // waiting there.
        if (hub_) {
            EXPECT_EQ(hub_->pendingReport(), "");
        }
        ModemTest::TearDown();
    }
    SerialExtension* port(ULONG heuristics = 0, ULONG maxTransfer = 4096)
    {
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "EnableWriteHeuristics", heuristics); });
        EXPECT_NE(s, nullptr);
        pdo_ = s->UsbExtension->PhysicalDeviceObject;
        s->UsbExtension->Stopped = 0;
        out_ = {};
        out_.MaximumPacketSize = 64;
        out_.EndpointAddress = 0x02;
        out_.PipeType = UsbdPipeTypeBulk;
        out_.PipeHandle = phone().endpoint(0x02);
        out_.MaximumTransferSize = maxTransfer;
        // The extension keeps a pointer to out_, so the member has to outlive the device's use of
        // it.
        s->OutPipe = &out_;
        // Zeroed time-outs let a write wait without limit; a test that wants one sets it
        // afterwards.
        s->Timeouts = {};
        return s;
    }
    std::unique_ptr<SerialRequest> write(SerialExtension* s, const Bytes& data)
    {
        return std::make_unique<SerialRequest>(s->DeviceObject, IRP_MJ_WRITE, 0, static_cast<ULONG>(data.size()),
                                               &VexaMODEM_Write, data.data());
    }
    // One entry per transfer, not per 64-byte packet: a 4096-byte URB shows up as a single 4096.
    std::vector<std::size_t> sizes()
    {
        std::vector<std::size_t> out;
        for (const Bytes& b : phone().written(0x02))
            out.push_back(b.size());
        return out;
    }
    Bytes sentBytes()
    {
        Bytes out;
        for (const Bytes& b : phone().written(0x02))
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    static Bytes pattern(std::size_t n)
    {
        Bytes b(n);
        // The sequence runs 1, 8, 15 and wraps at 256, so index 37 gives 4. Neighbouring bytes
        // differ, which makes a lost or repeated byte visible.
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return b;
    }

    PDEVICE_OBJECT pdo_ = nullptr;
    USBD_PIPE_INFORMATION out_{};
};

TEST_F(WriteEngineTest, WritesAreCutIntoUrbs)
{
    struct Case {
        const char* name;
        ULONG heuristics, maxTransfer, length;
        std::vector<std::size_t> urbs;
    };
    // With the heuristics on, a length that is a multiple of 64 is split so that the last URB ends
    // in a short packet: 64 goes as 63 and 1, while 65 already ends short and stays whole. Without
    // them 64 is sent as it is. A long write is cut at the transfer size: 4096 + 4096 + 1808 =
    // 10000.
    const Case cases[] = {
        {"one packet", 0, 4096, 64, {64}},
        {"short packet at the end", 1, 4096, 64, {63, 1}},
        {"not a packet multiple", 1, 4096, 65, {65}},
        {"over the transfer size", 0, 4096, 10000, {4096, 4096, 1808}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExtension* s = port(c.heuristics, c.maxTransfer);
        const Bytes data = pattern(c.length);
        auto w = write(s, data);
        hkernel::advanceMs(0);
        ASSERT_TRUE(w->completed);
        EXPECT_EQ(w->status, STATUS_SUCCESS);
        EXPECT_EQ(w->information, c.length);
        EXPECT_EQ(sizes(), c.urbs);
        EXPECT_EQ(sentBytes(), data);
        EXPECT_EQ(s->Perf.TransmittedCount, c.length);
        EXPECT_EQ(s->WriteLength, 0u);
        // The request was made on this device, so it is released before the device is removed.
        w.reset();
        remove(s);
    }
}

TEST_F(WriteEngineTest, EscapeModeSendsFiveBytesAsEleven)
{
    SerialExtension* s = port();
    s->TxEscapeMode = 1;
    auto w = write(s, {1, 2, 3, 4, 5});
    hkernel::advanceMs(0);
    ASSERT_TRUE(w->completed);
    EXPECT_EQ(w->status, STATUS_SUCCESS);
    // The caller is told about its own five bytes, not the eleven on the wire. Two marker bytes go
    // before each pair and before the odd last byte: 3 * 2 + 5 = 11.
    EXPECT_EQ(w->information, 5u);
    EXPECT_EQ(sentBytes(), (Bytes{0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 3, 4, 0xFF, 0xFF, 5}));
}

TEST_F(WriteEngineTest, AStreamTurnedPlainWhileAPieceIsOutCountsThatPieceAsItWasSent)
{
    // A stop turns the escape-coded stream off while the first piece, 4 data bytes coded as 8,
    // waits at the phone: that piece still counts 4, and the other 4 bytes go out plain.
    SerialExtension* s = port(0, 8);
    s->TxEscapeMode = 1;
    // Holding the first piece for 10 ms leaves time to change the mode between its submission and
    // its completion.
    phone().scriptOut(0x02, InStep::nak(10));
    auto w = write(s, {1, 2, 3, 4, 5, 6, 7, 8});
    hkernel::advanceMs(0);
    ASSERT_FALSE(w->completed);
    s->TxEscapeMode = 0;
    hkernel::advanceMs(10);
    ASSERT_TRUE(w->completed);
    EXPECT_EQ(w->status, STATUS_SUCCESS);
    // Judged by the mode at completion, the 8 bytes on the wire would count as 8 data bytes, and
    // the write would end with 5 to 8 never sent.
    EXPECT_EQ(w->information, 8u);
    EXPECT_EQ(sentBytes(), (Bytes{0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 3, 4, 5, 6, 7, 8}));
}

TEST_F(WriteEngineTest, ATotalTimeoutEndsAWriteTheDeviceNeverTakes)
{
    SerialExtension* s = port();
    // The per-byte multiplier is still zero, so the limit is 100 ms whatever the length; the write
    // is pending at 99 and ends at 100.
    s->Timeouts.WriteTotalTimeoutConstant = 100;
    phone().scriptOut(0x02, InStep::nak(0)); // NAK for ever
    auto w = write(s, pattern(10));
    hkernel::advanceMs(99);
    EXPECT_FALSE(w->completed);
    hkernel::advanceMs(1);
    ASSERT_TRUE(w->completed);
    EXPECT_EQ(w->status, STATUS_TIMEOUT);
    EXPECT_EQ(w->information, 0u);
    // The current slot has to be empty again before another write can start.
    EXPECT_EQ(s->CurrentWriteIrp, nullptr);
}

TEST_F(WriteEngineTest, AStallResetsThePipeOnceAndTheNextWriteGoesOut)
{
    SerialExtension* s = port();
    phone().scriptOut(0x02, InStep::Kind::Stall);
    auto failed = write(s, pattern(8));
    hkernel::advanceMs(0);
    ASSERT_TRUE(failed->completed);
    EXPECT_FALSE(NT_SUCCESS(failed->status));
    EXPECT_EQ(failed->information, 0u);
    EXPECT_EQ(phone().resetCount(0x02), 1u);
    // The count is back at zero, so no reset is still outstanding to hold up the next write.
    EXPECT_EQ(s->TxResetsInProgress, 0);

    auto next = write(s, pattern(8));
    hkernel::advanceMs(0);
    ASSERT_TRUE(next->completed);
    EXPECT_EQ(next->status, STATUS_SUCCESS);
    // The log holds one pattern: the stalled write left nothing there, and its data isn't sent
    // again.
    EXPECT_EQ(sentBytes(), pattern(8));
    EXPECT_EQ(phone().resetCount(0x02), 1u);
}

TEST_F(WriteEngineTest, AFlushEndsAfterTheWritesBeforeItAndTxEmptyComesOnce)
{
    SerialExtension* s = port();
    // Events outside the mask are not recorded, so the mask is set before the writes start.
    s->WaitMask = SERIAL_EV_TXEMPTY;
    // The delay keeps the first write current, so the second write and the flush have to queue
    // behind it.
    phone().scriptOut(0x02, InStep::nak(10));
    auto first = write(s, pattern(4));
    auto second = write(s, pattern(6));
    SerialRequest flush(s->DeviceObject, IRP_MJ_FLUSH_BUFFERS, 0, 0, &VexaMODEM_Flush);
    // Queued bytes count along with the current write, 4 + 6; the flush adds none.
    EXPECT_EQ(s->WriteLength, 10u);
    EXPECT_FALSE(first->completed);
    EXPECT_FALSE(flush.completed);
    hkernel::advanceMs(10);
    ASSERT_TRUE(first->completed);
    ASSERT_TRUE(second->completed);
    EXPECT_TRUE(flush.completed);
    EXPECT_EQ(flush.status, STATUS_SUCCESS);
    EXPECT_EQ(second->information, 6u);
    // The report comes when the queue runs dry, not per write, so two writes give one. No wait is
    // pending, which is why the event stays in the history.
    EXPECT_EQ(s->TxEmptyReports, 1u);
    EXPECT_EQ(s->EventHistory & SERIAL_EV_TXEMPTY, static_cast<ULONG>(SERIAL_EV_TXEMPTY));
    EXPECT_EQ(s->WriteLength, 0u);
}

// A protocol that frames each piece of a write as a length byte and at most 15 data bytes; its
// done hook counts only the data.
UCHAR g_out[16];
// Carries the data count of the current piece from the builder to the done hook; a single variable
// is enough because pieces go out one after another.
ULONG g_taken = 0;
NTSTATUS buildFramed(SerialExtension*, PIRP, PURB urb, PUCHAR data, ULONG length)
{
    g_taken = length < 15 ? length : 15;
    g_out[0] = static_cast<UCHAR>(g_taken);
    std::memcpy(g_out + 1, data, g_taken);
    // The URB points at the static buffer, which has to stay unchanged until the transfer
    // completes.
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = g_out;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = g_taken + 1;
    return STATUS_SUCCESS;
}
VOID framedDone(SerialExtension*, PIRP irp, PURB urb)
{
    // The transfer length includes the length byte, so a full piece counts 15 and not 16; a
    // transfer that moved nothing counts 0.
    irp->IoStatus.Information = urb->UrbBulkOrInterruptTransfer.TransferBufferLength ? g_taken : 0;
}

TEST_F(WriteEngineTest, AProtocolsWriteBuilderFramesEveryPiece)
{
    SerialExtension* s = port();
    SerialProtocolDescriptor framed{};
    framed.BuildWriteUrb = &buildFramed;
    framed.WriteDone = &framedDone;
    s->Protocol = &framed;
    const Bytes data = pattern(40);
    {
        auto w = write(s, data);
        hkernel::settle();
        ASSERT_TRUE(w->completed);
        EXPECT_EQ(w->status, STATUS_SUCCESS);
        EXPECT_EQ(w->information, 40u);
    }
    // Forty bytes split into 15, 15 and 10, each with one length byte in front.
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{16, 16, 11}));
    Bytes expected;
    for (std::size_t at = 0; at < data.size(); at += 15) {
        const std::size_t n = std::min<std::size_t>(15, data.size() - at);
        expected.push_back(static_cast<std::uint8_t>(n));
        expected.insert(expected.end(), data.begin() + at, data.begin() + at + n);
    }
    EXPECT_EQ(sentBytes(), expected);
    EXPECT_EQ(s->Perf.TransmittedCount, 40u);
    // The descriptor lives on this test's stack, so the extension must drop its pointer before the
    // function returns.
    s->Protocol = nullptr;
}

} // namespace
} // namespace serialtest
