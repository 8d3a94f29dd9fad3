// The COM port end to end over the simulated plain CDC ACM phone: open and close, an AT command
// and its reply, the read and write time-outs, error abort, and the one-open rule.
#include "SerialFixture.h"

#include "hkernel/Namespace.h"

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace acmtest;
using usbsim::bytesOf;
using usbsim::textOf;

TEST_F(AcmSerialTest, AnAtCommandGetsItsEchoAndReply)
{
    openPort();
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{115200})).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 8})).status,
              STATUS_SUCCESS);
    EXPECT_EQ(sim().lineCoding(0).rate, 115200u);
    EXPECT_EQ(sim().controlLineState(0) & 0x03, 0x03) << "DTR and RTS on after open";
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);

    const IoResult w = file_.write(bytesOf("AT\r"));
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    EXPECT_EQ(w.information, 3u);
    const IoResult r = file_.read(9);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(r.data), "AT\r\r\nOK\r\n");

    UserFile second;
    EXPECT_EQ(UserFile::open("\\DosDevices\\COM7", second), STATUS_ACCESS_DENIED);
    EXPECT_EQ(file_.write(bytesOf("ATE0\r")).status, STATUS_SUCCESS) << "the first handle stays usable";

    file_.close();
    EXPECT_EQ(sim().controlLineState(0) & 0x03, 0) << "close lowers DTR and RTS";
    EXPECT_EQ(runningSystemThreads(), 0u);
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS) << "and the port opens again";
}

TEST_F(AcmSerialTest, ASubclass0BPortSelectsItsDataSettingAtOpenAndDropsItAtClose)
{
    usbsim::FunctionOptions f;
    f.dataOnAlternate = true;
    usbsim::PhoneOptions options;
    options.functions = {f};
    openPort(options);
    const std::uint8_t data = sim().function(0).dataInterface;
    EXPECT_EQ(sim().device().alternateSetting(data), 1);
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n") << "the bulk pair of setting 1 carries the data";
    file_.close();
    EXPECT_EQ(sim().device().alternateSetting(data), 0);
}

TEST_F(AcmSerialTest, ReadTimeoutsFollowTheTimeoutFields)
{
    openPort();
    // Interval off, totals 0: what is there, at once.
    ASSERT_EQ(setTimeouts(ACM_FOREVER, 0, 0), STATUS_SUCCESS);
    IoResult r = file_.read(10);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 0u);

    // One byte as soon as it arrives, or a time-out after the constant.
    ASSERT_EQ(setTimeouts(ACM_FOREVER, ACM_FOREVER, 500), STATUS_SUCCESS);
    auto pending = file_.startRead(10);
    advanceMs(499);
    EXPECT_FALSE(pending->done());
    advanceMs(1);
    ASSERT_TRUE(pending->done());
    EXPECT_EQ(pending->wait().status, STATUS_TIMEOUT);
    EXPECT_EQ(pending->wait().information, 0u);
    pending = file_.startRead(10);
    sim().send(0, bytesOf("xy"));
    settle();
    ASSERT_TRUE(pending->done());
    EXPECT_EQ(pending->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(pending->wait().data), "x");
    EXPECT_EQ(textOf(file_.read(10).data), "y");

    // Interval 100 ms: three bytes and silence end 100 ms after the third; nothing at all waits.
    ASSERT_EQ(setTimeouts(100, 0, 0), STATUS_SUCCESS);
    pending = file_.startRead(10);
    advanceMs(1000);
    EXPECT_FALSE(pending->done()) << "the interval runs only once something has arrived";
    sim().send(0, bytesOf("abc"));
    advanceMs(90);
    EXPECT_FALSE(pending->done());
    advanceMs(15);
    ASSERT_TRUE(pending->done());
    EXPECT_EQ(pending->wait().status, STATUS_TIMEOUT);
    EXPECT_EQ(textOf(pending->wait().data), "abc");

    // A total time-out of M x N + C.
    ASSERT_EQ(setTimeouts(0, 10, 50), STATUS_SUCCESS);
    pending = file_.startRead(5);
    advanceMs(99);
    EXPECT_FALSE(pending->done());
    advanceMs(1);
    ASSERT_TRUE(pending->done());
    EXPECT_EQ(pending->wait().status, STATUS_TIMEOUT);

    // Cancelled: no information.
    ASSERT_EQ(setTimeouts(0, 0, 0), STATUS_SUCCESS);
    pending = file_.startRead(5);
    EXPECT_TRUE(pending->cancel());
    EXPECT_EQ(pending->wait().status, STATUS_CANCELLED);
}

TEST_F(AcmSerialTest, AWriteToAPhoneThatTakesNothingTimesOutWithWhatTheRingTook)
{
    openPort();
    sim().nak(sim().function(0).bulkOut, 0);
    ASSERT_EQ(setTimeouts(0, 0, 0, 0, 50), STATUS_SUCCESS);
    const Bytes data(10000, 0x55);
    auto pending = file_.startWrite(data);
    advanceMs(49);
    EXPECT_FALSE(pending->done());
    advanceMs(1);
    ASSERT_TRUE(pending->done());
    const IoResult& w = pending->wait();
    EXPECT_EQ(w.status, STATUS_TIMEOUT);
    EXPECT_GT(w.information, 0u);
    EXPECT_LT(w.information, data.size());
    const auto stats = as<SERIALPERF_STATS>(control(IOCTL_SERIAL_GET_STATS, {}, sizeof(SERIALPERF_STATS)));
    EXPECT_EQ(stats.TransmittedCount, w.information) << "information is what the transmit ring took";
}

// A write the phone never took ends as not connected with the bytes that went out, before any
// removal comes: one started after the phone had left (its transfers ended "device gone"), one
// the phone was refusing when it left, and one it had taken the first chunk of. A chunk that
// fails for a passing reason is lost, as on a line, and its write still ends as sent. A chunk
// is what the transmit ring holds when the transmit thread takes it (at most
// ACM_TRANSMIT_CHUNK bytes), which depends on the threads' timing.
TEST_F(AcmSerialTest, AWriteThePhoneNeverTookEndsAsNotConnected)
{
    using usbsim::InStep;
    const InStep taken{InStep::Kind::Data, {}}, refused = InStep::nak(0), notAnswered{InStep::Kind::NoResponse, {}};
    // What the phone took of the write.
    enum class Took { Nothing, OneChunk, AllButOneChunk };
    const struct {
        const char* what;
        std::vector<InStep> out; // the first answers of the phone's bulk-OUT endpoint
        bool goneBefore, leavesAfter; // the phone leaves before, or after, the write
        ULONG length;
        NTSTATUS status;
        Took took;
    } cases[] = {
        {"after the phone left", {}, true, false, 64, STATUS_DEVICE_NOT_CONNECTED, Took::Nothing},
        {"refused when the phone left", {refused}, false, true, 10000, STATUS_DEVICE_NOT_CONNECTED, Took::Nothing},
        {"the first chunk taken", {taken, refused}, false, true, 10000, STATUS_DEVICE_NOT_CONNECTED, Took::OneChunk},
        {"a chunk not answered", {notAnswered}, false, false, 10000, STATUS_SUCCESS, Took::AllButOneChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openPort();
        usbsim::SimPhone& phone = *phones_.back();
        const std::uint8_t bulkOut = phone.function(0).bulkOut;
        for (const InStep& step : c.out)
            phone.device().scriptOut(bulkOut, step);
        if (c.goneBefore) {
            hub_->unplug(pdo_);
            settle();
        }
        auto write = file_.startWrite(Bytes(c.length, 'w'));
        advanceMs(10);
        if (c.leavesAfter) {
            ASSERT_FALSE(write->done());
            hub_->unplug(pdo_);
            settle();
        }
        ASSERT_TRUE(write->done()) << "ended before any removal";
        EXPECT_EQ(write->wait().status, c.status);
        ULONG taken = 0;
        for (const Bytes& b : phone.device().written(bulkOut))
            taken += static_cast<ULONG>(b.size());
        switch (c.took) {
        case Took::Nothing:
            EXPECT_EQ(taken, 0u);
            EXPECT_EQ(write->wait().information, 0u);
            break;
        case Took::OneChunk: // ends with what went out
            EXPECT_GT(taken, 0u);
            EXPECT_LE(taken, ULONG{ACM_TRANSMIT_CHUNK});
            EXPECT_EQ(write->wait().information, taken);
            break;
        case Took::AllButOneChunk: // ends as sent
            EXPECT_LT(taken, c.length);
            EXPECT_GE(taken, c.length - ACM_TRANSMIT_CHUNK);
            EXPECT_EQ(write->wait().information, c.length);
            break;
        }
        ASSERT_EQ(PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
        file_.close();
        remove(pdo_);
        pdo_ = nullptr;
        settle();
        EXPECT_EQ(hub_->pendingReport(), "");
    }
}

TEST_F(AcmSerialTest, WithErrorAbortAParityErrorCancelsEverythingUntilTheStatusIsRead)
{
    openPort();
    ASSERT_EQ(setHandFlow(SERIAL_DTR_CONTROL | SERIAL_ERROR_ABORT, SERIAL_RTS_CONTROL, 4096, 4096), STATUS_SUCCESS);
    ASSERT_EQ(setTimeouts(0, 0, 0, 0, 0), STATUS_SUCCESS);
    sim().nak(sim().function(0).bulkOut, 0);
    auto read = file_.startRead(4);
    auto write = file_.startWrite(Bytes(6000, 0x41));
    settle();
    EXPECT_FALSE(read->done());
    sim().serialState(0, 0x0020); // parity error
    settle();
    ASSERT_TRUE(read->done());
    ASSERT_TRUE(write->done());
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(write->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_CANCELLED);
    EXPECT_EQ(file_.read(1).status, STATUS_CANCELLED);
    const IoResult status = control(IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS));
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(as<SERIAL_STATUS>(status).Errors, SERIAL_ERROR_PARITY);
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).Errors, 0u) << "reported once";
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_SUCCESS);
}

TEST_F(AcmSerialTest, AFlushCompletesAfterTheWritesQueuedBeforeIt)
{
    openPort();
    sim().nak(sim().function(0).bulkOut, 20);
    auto first = file_.startWrite(Bytes(3000, 0x31));
    auto second = file_.startWrite(Bytes(3000, 0x32));
    const IoResult flush = file_.flushBuffers();
    EXPECT_EQ(flush.status, STATUS_SUCCESS);
    EXPECT_TRUE(first->done());
    EXPECT_TRUE(second->done());
    EXPECT_EQ(second->wait().status, STATUS_SUCCESS);
    advanceMs(50);
    EXPECT_EQ(received().size(), 6000u);
}

TEST_F(AcmSerialTest, FileInformationAndClosedHandles)
{
    openPort();
    const IoResult standard = file_.queryInformation(FileStandardInformation, 24);
    EXPECT_EQ(standard.status, STATUS_SUCCESS);
    EXPECT_EQ(standard.data, Bytes(24, 0));
    EXPECT_EQ(file_.queryInformation(FilePositionInformation, 8).information, 8u);
    EXPECT_EQ(file_.queryInformation(FileBasicInformation, 40).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(file_.setInformation(FileEndOfFileInformation, Bytes(8)).status, STATUS_SUCCESS);
    EXPECT_EQ(file_.setInformation(FileBasicInformation, Bytes(40)).status, STATUS_INVALID_PARAMETER);
    port_->PortOpen = 0; // as after the close has begun
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_INVALID_DEVICE_REQUEST);
    port_->PortOpen = 1;
}

} // namespace

namespace {

using namespace acmtest;

// 16 MiB through a phone that sends back what it receives, with software or hardware flow
// control: every byte comes back, in order, and nothing overruns.
TEST_F(AcmSerialTest, FlowControlUnderALoopbackKeepsEveryByte)
{
    struct Case {
        const char* name;
        ULONG control, flow;
    };
    const Case cases[] = {
        {"XON/XOFF", SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL | SERIAL_AUTO_RECEIVE | SERIAL_AUTO_TRANSMIT},
        {"RTS/CTS", SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, SERIAL_RTS_HANDSHAKE},
    };
    constexpr std::size_t kTotal = 16u << 20;
    Bytes data(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) {
        const auto b = static_cast<std::uint8_t>((i * 131 + (i >> 9)) & 0xFF);
        data[i] = (b == 0x11 || b == 0x13) ? 0x20 : b; // the flow characters stay out of the data
    }
    openPort();
    const auto& f = sim().function(0);
    sim().device().onOut(f.bulkOut, [this, in = f.bulkIn](const Bytes& d) { sim().device().pushIn(in, d); });
    for (const Case& c : cases) {
        sim().device().clearLog();
        ASSERT_EQ(setHandFlow(c.control, c.flow, 32768, 8192), STATUS_SUCCESS) << c.name;
        ASSERT_EQ(setTimeouts(ACM_FOREVER, 0, 0), STATUS_SUCCESS); // what is there, at once
        auto write = file_.startWrite(data);
        Bytes back;
        back.reserve(kTotal);
        std::int64_t idleMs = 0;
        while (back.size() < kTotal) {
            const IoResult r = file_.read(65536);
            ASSERT_EQ(r.status, STATUS_SUCCESS) << c.name;
            back.insert(back.end(), r.data.begin(), r.data.end());
            idleMs = r.information ? 0 : idleMs + 1;
            ASSERT_LT(idleMs, 1000) << c.name << ": stalled at " << back.size();
            if (!r.information)
                advanceMs(1);
        }
        EXPECT_EQ(write->wait().status, STATUS_SUCCESS) << c.name;
        EXPECT_TRUE(back == data) << c.name;
        // The flow control was used: XOFF went out, or RTS was lowered.
        const Bytes sent = received();
        const bool xoffSent = std::find(sent.begin(), sent.end(), 0x13) != sent.end();
        bool rtsLowered = false;
        for (const usbsim::LogEntry& e : classRequests(usbsim::cdc::kSetControlLineState))
            rtsLowered |= !(e.setup.value & 0x02);
        EXPECT_TRUE((c.flow & SERIAL_AUTO_RECEIVE) ? xoffSent : rtsLowered) << c.name;
        // What is still on its way (a flow character the loopback echoed late) arrives under
        // this case's settings, and is no data, before the next case changes them.
        for (int ms = 0; ms < 50; ++ms) {
            advanceMs(1);
            EXPECT_EQ(file_.read(65536).information, 0u) << c.name << ": bytes after the end";
        }
        const auto status = as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20));
        EXPECT_EQ(status.Errors, 0u) << c.name;
        const auto stats = as<SERIALPERF_STATS>(control(IOCTL_SERIAL_GET_STATS, {}, 24));
        EXPECT_EQ(stats.BufferOverrunErrorCount, 0u) << c.name;
        control(IOCTL_SERIAL_CLEAR_STATS);
    }
}

// Requests outstanding when the phone leaves, in both orders (the phone off the bus and then the
// surprise removal; the removal while the phone still answers): a read waiting for its bytes, a
// 16 KiB write the phone takes nothing of, what is queued behind each and a wait for a received
// character stay pending through ten quiet seconds, and the removal ends each of them once, as
// cancelled, while the program still holds the handle. Once the phone is off the bus, a write
// it took nothing of may end as not connected before the removal comes.
TEST_F(AcmSerialTest, ASurpriseRemovalEndsEveryRequestOutstanding)
{
    for (const bool goneFirst : {true, false}) {
        SCOPED_TRACE(goneFirst ? "phone gone first" : "removal first");
        openPort();
        usbsim::SimPhone& phone = *phones_.back();
        ASSERT_EQ(setTimeouts(0, 0, 0), STATUS_SUCCESS);
        ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, raw<ULONG>(SERIAL_EV_RXCHAR)).status, STATUS_SUCCESS);
        phone.nak(phone.function(0).bulkOut, 0);
        const struct {
            const char* what;
            std::shared_ptr<PendingRequest> request;
            ULONG written; // a write's length
        } outstanding[] = {
            {"read", file_.startRead(16), 0},
            {"read queued behind it", file_.startRead(16), 0},
            {"16 KiB write", file_.startWrite(Bytes(16384, 'x')), 16384},
            {"write queued behind it", file_.startWrite(Bytes(64, 'y')), 64},
            {"wait on RXCHAR", file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, sizeof(ULONG)), 0},
        };
        advanceMs(10000);
        for (const auto& o : outstanding)
            ASSERT_FALSE(o.request->done()) << o.what;
        if (goneFirst)
            hub_->unplug(pdo_);
        ASSERT_EQ(PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
        settle();
        for (const auto& o : outstanding) {
            ASSERT_TRUE(o.request->done()) << o.what;
            const IoResult& r = o.request->wait();
            if (goneFirst && o.written && r.status == STATUS_DEVICE_NOT_CONNECTED)
                EXPECT_EQ(r.information, 0u) << o.what;
            else
                EXPECT_EQ(r.status, STATUS_CANCELLED) << o.what;
        }
        file_.close();
        remove(pdo_);
        pdo_ = nullptr;
        settle();
        EXPECT_EQ(hub_->pendingReport(), "");
    }
}

// Rounds of: open, data on the way, then a close on another thread racing a surprise removal;
// the removal after both. Every request ends once, nothing stays pending at the hub and no
// name is left (the session's checks and the sanitizers do the rest).
TEST_F(AcmSerialTest, ACloseRacingASurpriseRemovalLeavesNothingInUse)
{
    for (int round = 0; round < 20; ++round) {
        openPort();
        phones_.back()->send(0, Bytes(40, 'x'));
        NTSTATUS removal = STATUS_PENDING;
        hkernel::testing::race([&] { file_.close(); }, [&] { removal = PnpHarness(driver_, pdo_).surpriseRemoval(); });
        ASSERT_EQ(removal, STATUS_SUCCESS);
        remove(pdo_);
        pdo_ = nullptr;
        settle();
        ASSERT_EQ(hub_->pendingReport(), "") << "round " << round;
        ASSERT_FALSE(symbolicLinkTarget("\\DosDevices\\COM7")) << "round " << round;
    }
}

// The program has closed the port; a new open is on its way when the surprise removal comes,
// placed on another thread at points of the open's path: as it takes its receive buffer, and as
// it creates the UART's interrupt thread and then its transmit thread. The phone then leaves and
// the removal follows. The open either ends before the removal stops the port or is refused;
// either way no thread of the port runs any more, nothing stays pending at the hub, and no timer
// is left queued in the device's freed memory (the session's checks stop the test if one is).
TEST_F(AcmSerialTest, AnOpenRacingASurpriseRemovalLeavesNoThreadOrTimerBehind)
{
    const struct {
        const char* where;
        ULONG tag;
        int skip; // allocations of the tag let by first
    } placements[] = {{"receive buffer", ACM_POOL_TAG, 0},
                      {"interrupt thread", HX_TAG('T', 'h', 'r', 'e'), 0},
                      {"transmit thread", HX_TAG('T', 'h', 'r', 'e'), 1}};
    for (const auto& p : placements) {
        SCOPED_TRACE(p.where);
        openPort();
        file_.close();
        NTSTATUS removal = STATUS_PENDING;
        std::optional<hkernel::testing::Aside> aside;
        std::function<void()> removeThere;
        int skip = p.skip;
        removeThere = [&] {
            if (skip-- > 0)
                return hkernel::atNextAllocation(p.tag, removeThere);
            aside.emplace([&] { removal = PnpHarness(driver_, pdo_).surpriseRemoval(); });
        };
        hkernel::atNextAllocation(p.tag, removeThere);
        const NTSTATUS opened = UserFile::open("\\DosDevices\\COM7", file_);
        ASSERT_TRUE(aside) << "the open went by the placement";
        aside->join();
        ASSERT_EQ(removal, STATUS_SUCCESS);
        if (NT_SUCCESS(opened)) {
            EXPECT_EQ(file_.read(1).status, STATUS_DELETE_PENDING);
        }
        EXPECT_EQ(runningSystemThreads(), 0u) << "the removal stopped the threads the open started";
        hub_->unplug(pdo_);
        closeAndRemove();
    }
}

// Rounds of a program's opens racing the removal's query and its cancel, which change the
// device's flags while each open tests them: an open is taken (the query then finds the port
// busy) or refused while a removal is pending; the port opens afterwards (ThreadSanitizer
// checks the flags are read under their lock).
TEST_F(AcmSerialTest, OpensRacingRemovalQueriesTestTheStateUnderItsLock)
{
    openPort();
    file_.close();
    PnpHarness pnp(driver_, pdo_);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        hkernel::testing::race(
            [&] {
                for (int i = 0; i < 8; ++i) {
                    const NTSTATUS query = pnp.queryRemove();
                    EXPECT_TRUE(query == STATUS_SUCCESS || query == STATUS_DEVICE_BUSY) << std::hex << query;
                    if (query == STATUS_SUCCESS) {
                        EXPECT_EQ(pnp.cancelRemove(), STATUS_SUCCESS);
                    }
                }
            },
            [&] {
                for (int i = 0; i < 8; ++i) {
                    UserFile program;
                    const NTSTATUS opened = UserFile::open("\\DosDevices\\COM7", program);
                    EXPECT_TRUE(opened == STATUS_SUCCESS || opened == STATUS_DELETE_PENDING) << std::hex << opened;
                    if (program.isOpen())
                        program.close();
                }
            });
    }
    EXPECT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
}

// Rounds of a program closing the port while a second program's open, refused because the port
// is open, raises and lowers the open count: the close ends with success and closes the port,
// which the next open then gets.
TEST_F(AcmSerialTest, ACloseMeetingARefusedOpenStillClosesThePort)
{
    openPort();
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        UserFile second;
        NTSTATUS refused = STATUS_PENDING;
        hkernel::testing::race([&] { refused = UserFile::open("\\DosDevices\\COM7", second); },
                               [&] { file_.close(); });
        EXPECT_TRUE(refused == STATUS_ACCESS_DENIED || refused == STATUS_SUCCESS) << refused;
        if (second.isOpen())
            second.close();
        ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS) << "the port was closed";
    }
}

} // namespace
