// The bulk receive engine on the modem's device above a phone with a bulk pair: reads into the
// ring or the packet buffer, data reaching a waiting read, the idle receiver kicked by a read,
// the statuses a transfer may end with, stream mode, and stopping with a read in flight or while
// a kick or the start builds one.
#include "ModemFixture.h"

#include "KernelTest.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pool.h"
#include "serial/AtCommand.h"
#include "serial/Protocol.h"
#include "usbsim/Descriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace serialtest {
namespace {

using usbsim::Bytes;
using usbsim::InStep;
using usbsim::LogEntry;

class ReceiveEngineTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        usbsim::ConfigurationInfo c;
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        configuration_ = c;
    }
    void TearDown() override
    {
        for (SerialExtension* s : ports_) {
            EXPECT_EQ(VexaMODEM_KillRxIrp(s->DeviceObject), STATUS_SUCCESS);
            EXPECT_EQ(s->RxReading, 0);
        }
        EXPECT_EQ(hub_->pendingReport(), "");
        ModemTest::TearDown();
    }
    // A port with its pipes found and its ring of `ringSize` bytes, not yet receiving.
    SerialExtension* port(ULONG ringSize = 4096, ULONG cr3027 = 0, ULONG streams = 0)
    {
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
            setDword(pdo, "ReceiveQueueSize", ringSize);
            setDword(pdo, "EnableCR3027", cr3027);
            if (streams) {
                setDword(pdo, "EnableRxBulkStream", 1);
                setDword(pdo, "nRxBulkStreamObjects", streams);
            }
        });
        EXPECT_NE(s, nullptr);
        pdo_ = s->UsbExtension->PhysicalDeviceObject;
        in_ = pipe(0x81);
        out_ = pipe(0x02);
        s->InPipe = &in_;
        s->OutPipe = &out_;
        s->Line.DataMask = 0xFF;
        EXPECT_EQ(VexaMODEM_PrepareDataInterface(s->DeviceObject), STATUS_SUCCESS);
        ports_.push_back(s);
        return s;
    }
    USBD_PIPE_INFORMATION pipe(UCHAR address)
    {
        USBD_PIPE_INFORMATION p{};
        p.MaximumPacketSize = 64;
        p.EndpointAddress = address;
        p.PipeType = UsbdPipeTypeBulk;
        p.PipeHandle = phone().endpoint(address);
        p.MaximumTransferSize = 4096;
        return p;
    }
    void push(InStep step)
    {
        phone().pushIn(0x81, std::move(step));
        hub_->deliver(pdo_);
    }
    void push(const std::string& text) { push(InStep{InStep::Kind::Data, Bytes(text.begin(), text.end())}); }
    static PURB urb(SerialExtension* s) { return reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_RX_URB]); }
    std::vector<LogEntry> logOf(LogEntry::Kind kind)
    {
        std::vector<LogEntry> out;
        for (const LogEntry& e : phone().log())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    static std::string ring(const SerialExtension* s)
    {
        std::string out;
        for (PUCHAR p = s->Ring->Get; p != s->Ring->Put; p = p + 1 == s->Ring->End ? s->Ring->Start : p + 1)
            out.push_back(static_cast<char>(*p));
        return out;
    }

    PDEVICE_OBJECT pdo_ = nullptr;
    USBD_PIPE_INFORMATION in_{}, out_{};
    std::vector<SerialExtension*> ports_;
};

TEST_F(ReceiveEngineTest, ReadsGoIntoTheRingForWholePacketsOrIntoThePacketBuffer)
{
    struct Case {
        ULONG put, get; // offsets into a 4096-byte ring
        ULONG length;
        bool intoRing;
    };
    const Case cases[] = {
        {0, 0, 4032, true},     // 4095 free: whole packets below the transfer size
        {100, 201, 64, true},   // 100 bytes of room: one packet straight into the ring
        {100, 141, 64, false},  // 40 bytes: the packet buffer
        {4000, 0, 64, true},    // 95 up to the end, the last byte kept free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.put);
        SerialExtension* s = port();
        s->Ring->Put = s->Ring->Start + c.put;
        s->Ring->Get = s->Ring->Start + c.get;
        ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
        EXPECT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS); // already started
        EXPECT_EQ(urb(s)->UrbBulkOrInterruptTransfer.TransferBufferLength, c.length);
        EXPECT_EQ(urb(s)->UrbBulkOrInterruptTransfer.TransferBuffer == s->Ring->Start + c.put, c.intoRing);
        EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
        EXPECT_EQ(VexaMODEM_KillRxIrp(s->DeviceObject), STATUS_SUCCESS);
        EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
        EXPECT_EQ(s->RxStarted, 0);
        ports_.clear();
        remove(s);
    }
}

TEST_F(ReceiveEngineTest, ReceivedDataReachTheWaitingReadInOrder)
{
    SerialExtension* s = port();
    s->Timeouts = {};
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    SerialRequest read(s->DeviceObject, IRP_MJ_READ, 0, 11, &VexaMODEM_Read);
    push("hello ");
    push(InStep{InStep::Kind::Underrun, Bytes{'w', 'o'}}); // an underrun is delivered as data
    push("rld!");
    hkernel::advanceMs(0);
    ASSERT_TRUE(read.completed);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(std::string(read.buffer.begin(), read.buffer.end()), "hello world");
    EXPECT_EQ(ring(s), "!");
    EXPECT_EQ(s->Perf.ReceivedCount, 12u);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u); // the next read is out
}

TEST_F(ReceiveEngineTest, ANearlyFullRingStopsReadingUntilAReadTakesBytes)
{
    SerialExtension* s = port(512);
    s->Timeouts = {};
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    EXPECT_EQ(urb(s)->UrbBulkOrInterruptTransfer.TransferBufferLength, 448u);
    push(std::string(400, 'a')); // 111 bytes left: not more than two packets
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(s->RxReading, 0);
    EXPECT_EQ(s->RxStarted, 1);
    {
        SerialRequest read(s->DeviceObject, IRP_MJ_READ, 0, 400, &VexaMODEM_Read);
        EXPECT_TRUE(read.completed);
        EXPECT_EQ(read.information, 400u);
    }
    EXPECT_EQ(s->RxReading, 1);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    push("b");
    EXPECT_EQ(ring(s), "b");
}

TEST_F(ReceiveEngineTest, StallsResetThePipeAndAGoneDeviceStopsTheReads)
{
    struct Case {
        const char* name;
        InStep::Kind kind;
        ULONG cr3027;
        bool readsOn;
        bool markedGone;
    };
    const Case cases[] = {
        {"stall", InStep::Kind::Stall, 0, true, false},
        {"not responding without the heuristic", InStep::Kind::NoResponse, 0, false, false},
        {"not responding with it", InStep::Kind::NoResponse, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExtension* s = port(4096, c.cr3027);
        phone().clearLog();
        ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
        push(InStep{c.kind, {}});
        hkernel::advanceMs(0);
        EXPECT_EQ(logOf(LogEntry::Kind::ResetPipe).size(), c.readsOn ? 1u : 0u);
        EXPECT_EQ(hub_->pendingCount(pdo_), c.readsOn ? 1u : 0u);
        EXPECT_EQ((s->Parameters.EnableSurpriseRemovalHeuristics & 0x8) != 0, c.markedGone);
        if (c.readsOn) {
            push("after");
            EXPECT_EQ(ring(s), "after");
        }
        EXPECT_EQ(VexaMODEM_KillRxIrp(s->DeviceObject), STATUS_SUCCESS);
        ports_.clear();
        remove(s);
    }
}

// A framing protocol: every transfer lands in its own buffer and starts with a header byte.
UCHAR g_frame[64];
ULONG g_prepared = 0;
BOOLEAN prepareFramed(SerialExtension*, PURB urb)
{
    ++g_prepared;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = g_frame;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = sizeof g_frame;
    return TRUE;
}
NTSTATUS extractFramed(SerialExtension*, PUCHAR buffer, ULONG length, PUCHAR* data, PULONG dataLength, PULONG consumed)
{
    if (length == 0 || buffer[0] != 0xA5)
        return STATUS_UNSUCCESSFUL;
    *data = buffer + 1;
    *dataLength = length - 1;
    *consumed = length;
    return STATUS_SUCCESS;
}

TEST_F(ReceiveEngineTest, AProtocolsHooksPlaceTheReadAndStripItsFraming)
{
    SerialExtension* s = port();
    SerialProtocolDescriptor framed{};
    framed.PrepareReceiveTransfer = &prepareFramed;
    framed.ExtractReceivedData = &extractFramed;
    framed.ReceiveSpaceCheck = &VexaMODEM_ReceiveSpaceAvailable;
    s->Protocol = &framed;
    g_prepared = 0;
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    EXPECT_EQ(urb(s)->UrbBulkOrInterruptTransfer.TransferBuffer, g_frame);
    push("\xA5hello");
    push("\xA5 world");
    EXPECT_EQ(ring(s), "hello world");
    EXPECT_EQ(g_prepared, 3u);
    // A transfer the protocol refuses reaches nobody, and the receiver rests until kicked.
    push("junk");
    EXPECT_EQ(ring(s), "hello world");
    EXPECT_EQ(s->RxReading, 0);
    EXPECT_EQ(VexaMODEM_KillRxIrp(s->DeviceObject), STATUS_SUCCESS);
    s->Protocol = nullptr;
    ports_.clear();
}

// The receive slots follow the protocol: without a space check the receiver is never kicked, and
// a function whose interface operations give no pipes has no data interface to prepare.
TEST_F(ReceiveEngineTest, AProtocolWithoutASpaceCheckIsNeverKicked)
{
    SerialExtension* s = port(512);
    SerialProtocolDescriptor unchecked{};
    s->Protocol = &unchecked;
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    push(std::string(448, 'x')); // two packets of room or less left: the receiver rests
    ASSERT_EQ(s->RxReading, 0);
    s->Ring->Get = s->Ring->Put;
    VexaMODEM_KickIfIdle(s);
    EXPECT_EQ(s->RxReading, 0);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    s->Protocol = nullptr;
    VexaMODEM_KickIfIdle(s); // the bulk engine's own check lets it go on
    EXPECT_EQ(s->RxReading, 1);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);

    SerialExtension* bare = add([](PDEVICE_OBJECT) {});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(VexaMODEM_FindDataPipes(bare->DeviceObject), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(VexaMODEM_PrepareDataInterface(bare->DeviceObject), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(bare->InPipe, nullptr);
}

// A read-preparation hook that runs what a test places in it once (and leaves the transfer to
// the engine): the point where a kick has claimed the receiver and builds its read.
std::function<void()> g_whilePreparing;
BOOLEAN runWhilePreparing(SerialExtension*, PURB)
{
    if (const std::function<void()> run = std::exchange(g_whilePreparing, nullptr))
        run();
    return FALSE;
}

// A stop of the receive side (a close's or a removal's) that comes while a kick builds its read
// into the packet buffer waits for that read: it ends as cancelled before the buffer goes, and
// none is left with the phone to fill freed pool.
TEST_F(ReceiveEngineTest, AStopComingWhileAKickBuildsItsReadWaitsForTheRead)
{
    SerialExtension* s = port(512);
    SerialProtocolDescriptor placing{};
    placing.PrepareReceiveTransfer = &runWhilePreparing;
    placing.ReceiveSpaceCheck = &VexaMODEM_ReceiveSpaceAvailable;
    s->Protocol = &placing;
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    push(std::string(448, 'x')); // two packets of room or less left: the receiver rests
    ASSERT_EQ(s->RxReading, 0);
    s->Ring->Get = s->Ring->Put = s->Ring->End - 10; // less than a packet of room: the packet buffer
    std::optional<hkernel::testing::Aside> stop;
    g_whilePreparing = [&] { stop.emplace([s] { VexaMODEM_ProtocolStopReceive(s); }); };
    VexaMODEM_KickIfIdle(s);
    ASSERT_TRUE(stop);
    stop->join();
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(s->RxReading, 0);
    EXPECT_EQ(s->RxStarted, 0);
    EXPECT_EQ(s->PacketBuffer, nullptr);
    push("late"); // reaches no read
    EXPECT_EQ(ring(s), "");
    s->Protocol = nullptr;
}

// A stop that comes while the receive side starts (at the start's allocation of its pipe-reset
// work item, as when an open races a surprise removal) waits for the first read, or for the bulk
// stream the start makes, and the receive side is stopped after both.
TEST_F(ReceiveEngineTest, AStopComingWhileTheReceiveSideStartsWaitsForTheStart)
{
    for (const ULONG streams : {0u, 4u}) {
        SCOPED_TRACE(streams);
        SerialExtension* s = port(4096, 0, streams);
        std::optional<hkernel::testing::Aside> stop;
        hkernel::atNextAllocation(HX_TAG('I', 'o', 'W', 'k'),
                                  [&] { stop.emplace([s] { VexaMODEM_ProtocolStopReceive(s); }); });
        VexaMODEM_StartReceive(s->DeviceObject);
        ASSERT_TRUE(stop);
        stop->join();
        EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
        EXPECT_EQ(s->RxReading, 0);
        EXPECT_EQ(s->RxStarted, 0);
        EXPECT_EQ(s->RxStream, nullptr);
        EXPECT_EQ(s->InPipe, nullptr);
        ports_.clear();
        remove(s);
    }
}

// The driver-issued AT command against a phone that answers on its bulk pipe: the echo and the
// reply never reach the ring, a missing reply ends by the time-out, removal ends it at once.
TEST_F(ReceiveEngineTest, TheDriverIssuedAtCommandWaitsForItsReply)
{
    SerialExtension* s = port();
    s->AtCommand.Enabled = 1;
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    struct Case {
        const char* what;
        std::string command;
        std::vector<std::string> answer; // what the phone sends back for the command
        ULONG timeoutMs;
        bool removal;
        NTSTATUS status;
        std::int64_t tookMs;
        std::string inRing;
    };
    const Case cases[] = {
        {"echo, then OK", "ATE0", {"ATE0", "\r\nOK\r\n"}, 0, false, STATUS_SUCCESS, 0, ""},
        {"echo and OK in one transfer", "ATE0", {"ATE0\r\r\nOK\r\n"}, 0, false, STATUS_SUCCESS, 0, ""},
        {"ERROR", "AT+X", {"AT+X", "\r\nERROR\r\n"}, 0, false, STATUS_UNSUCCESSFUL, 0, ""},
        {"no reply", "ATE0", {}, 0, false, STATUS_UNSUCCESSFUL, 5000, ""},
        {"given time-out", "ATE0", {}, 250, false, STATUS_UNSUCCESSFUL, 250, ""},
        {"data in between", "ATE0", {"ATE0", "\r\n1\r\n", "\r\nOK\r\n"}, 0, false, STATUS_UNSUCCESSFUL, 5000,
         "\r\n1\r\n\r\nOK\r\n"},
        {"removal", "ATE0", {}, 0, true, STATUS_UNSUCCESSFUL, 0, ""},
        {"too long", std::string(1024, 'A'), {}, 0, false, STATUS_INVALID_PARAMETER, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> written;
        phone().onOut(0x02, [&, s](const Bytes& data) {
            written.emplace_back(data.begin(), data.end());
            for (const std::string& a : c.answer)
                phone().pushIn(0x81, Bytes(a.begin(), a.end()));
            if (c.removal)
                VexaMODEM_WakeAtCommand(s);
        });
        const std::int64_t start = hkernel::nowMs();
        EXPECT_EQ(VexaMODEM_SendAtCmd(s->DeviceObject, static_cast<ULONG>(c.command.size()), c.command.data(), c.timeoutMs),
                  c.status);
        hub_->deliver(pdo_);
        EXPECT_EQ(hkernel::nowMs() - start, c.tookMs);
        if (c.status == STATUS_INVALID_PARAMETER)
            EXPECT_TRUE(written.empty());
        else
            EXPECT_EQ(written, std::vector<std::string>{c.command + "\r"});
        EXPECT_EQ(ring(s), c.inRing);
        EXPECT_EQ(s->AtCommand.Active, 0);
        s->Ring->Get = s->Ring->Put;
        VexaMODEM_KickIfIdle(s);
    }
    phone().onOut(0x02, nullptr);
    push("after");
    EXPECT_EQ(ring(s), "after"); // the filter is gone with the command
}

TEST_F(ReceiveEngineTest, StreamModeKeepsItsReadsOutAndDeliversEveryTransferInOrder)
{
    SerialExtension* s = port(4096, 0, 4);
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo_), 4u);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const std::string piece = "<" + std::to_string(i) + ">";
        expected += piece;
        push(piece);
    }
    EXPECT_EQ(ring(s), expected);
    EXPECT_EQ(hub_->pendingCount(pdo_), 4u);
}

} // namespace
} // namespace serialtest

namespace serialtest {
namespace {

// 16 MiB written to a phone that sends back what it gets: the receive side stops reading while
// the ring is full and picks up again as the application reads, so every byte comes back once
// and in order.
TEST_F(ReceiveEngineTest, SixteenMebibytesComeBackThroughTheLoopbackWithoutLoss)
{
    SerialExtension* s = port(16384); // smaller than one written chunk
    s->UsbExtension->Stopped = 0;
    s->Timeouts = {};
    phone().onOut(0x02, [this](const Bytes& data) { phone().pushIn(0x81, data); });
    ASSERT_EQ(VexaMODEM_StartReceive(s->DeviceObject), STATUS_SUCCESS);

    const std::size_t total = 16u << 20, chunk = 32u << 10;
    Bytes data(chunk);
    std::size_t mismatches = 0, idleStops = 0;
    for (std::size_t done = 0; done < total; done += chunk) {
        for (std::size_t i = 0; i < chunk; ++i)
            data[i] = static_cast<std::uint8_t>((done + i) * 2654435761u >> 13);
        {
            SerialRequest w(s->DeviceObject, IRP_MJ_WRITE, 0, static_cast<ULONG>(chunk), &VexaMODEM_Write, data.data());
            hkernel::advanceMs(0);
            ASSERT_TRUE(w.completed);
            ASSERT_EQ(w.information, chunk);
        }
        idleStops += s->RxReading == 0;
        std::size_t got = 0;
        while (got < chunk) {
            SerialRequest r(s->DeviceObject, IRP_MJ_READ, 0, static_cast<ULONG>(chunk - got), &VexaMODEM_Read);
            hub_->deliver(pdo_);
            hkernel::advanceMs(0);
            ASSERT_TRUE(r.completed);
            ASSERT_GT(r.information, 0u) << "the receive side stalled at " << done + got;
            for (std::size_t i = 0; i < r.information; ++i)
                mismatches += r.buffer[i] != data[got + i];
            got += r.information;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(idleStops, 0u); // the ring did fill
    EXPECT_EQ(s->ErrorWord, 0u);
    EXPECT_EQ(s->Perf.ReceivedCount, total);
    EXPECT_EQ(s->Perf.TransmittedCount, total);
}

} // namespace
} // namespace serialtest
