// A program drives the modem's COM port through a handle of the kernel substitute, the phone a
// bulk pair behind the library's generic interface operations: read time-outs on the virtual
// clock, cancelled reads and waits, a close in the middle of everything, the removal channel,
// and 16 MiB through a loopback phone with hardware flow control.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"
#include "hkernel/Namespace.h"
#include "hkernel/UserClient.h"
#include "serial/Protocol.h"
#include "serial/RemovalChannel.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/PnpDispatch.h"
#include "usbsim/PnpHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace serialtest {
namespace {

using hkernel::IoResult;
using hkernel::UserFile;
using usbsim::Bytes;
using usbsim::raw;

const ULONG kMax = 0xFFFFFFFFu;


// A plain bulk protocol: the framework's own find-pipes, space check and kick.
const SerialProtocolDescriptor kBulkProtocol = [] {
    SerialProtocolDescriptor d{};
    d.FindPipes = &VexaMODEM_FindDataPipes;
    d.ReceiveSpaceCheck = &VexaMODEM_ReceiveSpaceAvailable;
    d.KickReceive = &VexaMODEM_KickReceive;
    return d;
}();

// The generic interface operations with the bulk protocol, as a function match list pairs them.
const FunctionMatchEntry kGenericList[] = {
    {&VexaUSB_GenericInterfaceOps, &kBulkProtocol, nullptr, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

// The modem's descriptor with the generic interface operations and the library's PnP handler,
// in place of the protocol's start.
const ClassDriverDescriptor* g_descriptor = nullptr;
NTSTATUS addDeviceWithThisDescriptor(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    return VexaUSB_AddDevice(g_descriptor, driver, pdo);
}

ULONG word(const IoResult& r)
{
    ULONG v = 0;
    std::memcpy(&v, r.data.data(), std::min<std::size_t>(4, r.data.size()));
    return v;
}

class ComPortTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        usbsim::ConfigurationInfo c;
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        configuration_ = c;
    }
    void TearDown() override
    {
        if (file_.isOpen())
            file_.close();
        hkernel::settle();
        EXPECT_EQ(hub_->pendingReport(), "");
        ModemTest::TearDown();
    }
    // Starts the modem on the phone as COM7 and opens it.
    void openPort(ULONG ringSize = 4096)
    {
        ClassDriverDescriptor d = *VexaMODEM_Descriptor();
        d.FunctionMatchList = kGenericList;
        d.Pnp = &VexaUSB_DispatchPnp;
        d.AddDevice = &addDeviceWithThisDescriptor;
        scriptedsupport::reportSystemVersion(5);
        driver_ = loadClass(d);
        g_descriptor = &descriptors_.back();
        s_ = add([&](PDEVICE_OBJECT pdo) {
            setHardwareString(pdo, "PortName", "COM7");
            setDword(pdo, "ReceiveQueueSize", ringSize);
        });
        ASSERT_NE(s_, nullptr);
        pdo_ = s_->UsbExtension->PhysicalDeviceObject;
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).start(), STATUS_SUCCESS);
        EXPECT_EQ(s_->Protocol, &kBulkProtocol); // bound by the start
        s_->Line.DataMask = 0xFF;
        ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
        hkernel::settle();
    }
    IoResult control(ULONG code, const Bytes& in = {}, ULONG out = 0) { return file_.deviceControl(code, in, out); }
    void setTimeouts(ULONG interval, ULONG multiplier, ULONG constant)
    {
        const SERIAL_TIMEOUTS t{interval, multiplier, constant, 0, 0};
        ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(t)).status, STATUS_SUCCESS);
    }
    void push(const std::string& text)
    {
        phone().pushIn(0x81, Bytes(text.begin(), text.end()));
        hub_->deliver(pdo_);
        hkernel::settle();
    }
    static std::string text(const IoResult& r) { return std::string(r.data.begin(), r.data.end()); }

    SerialExtension* s_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    UserFile file_;
};

TEST_F(ComPortTest, ReadTimeoutsRunOnTheVirtualClock)
{
    openPort();
    struct Case {
        const char* what;
        ULONG interval, multiplier, constant, length;
        std::int64_t dataAtMs; // -1: no data
        std::int64_t endsAtMs, endsByMs; // -1: still pending a minute later (then cancelled)
        NTSTATUS status;
        std::string got;
    };
    const std::int64_t tick = 16; // timers fall due on the clock's ticks
    const ULONG max = kMax;
    const Case cases[] = {
        {"return at once", max, 0, 0, 10, -1, 0, 0, STATUS_SUCCESS, ""},
        {"first byte or 1 s: none", max, max, 1000, 10, -1, 1000, 1000, STATUS_TIMEOUT, ""},
        {"first byte or 1 s: data", max, max, 1000, 10, 300, 300, 300, STATUS_SUCCESS, "a"},
        {"total 10 ms per byte plus 100", 0, 10, 100, 20, -1, 300, 300, STATUS_TIMEOUT, ""},
        {"total time-out keeps what came", 0, 10, 100, 20, 50, 300, 300, STATUS_TIMEOUT, "abc"},
        {"interval 50 ms after the last byte", 50, 0, 0, 10, 400, 450, 450 + 2 * tick, STATUS_TIMEOUT, "abc"},
        {"interval never starts before the first byte", 50, 0, 0, 10, -1, -1, -1, STATUS_CANCELLED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setTimeouts(c.interval, c.multiplier, c.constant);
        const std::int64_t start = hkernel::nowMs();
        auto read = file_.startRead(c.length);
        if (c.dataAtMs >= 0) {
            hkernel::advanceMs(c.dataAtMs);
            push("abc");
        }
        if (c.endsAtMs < 0) {
            hkernel::advanceMs(60000);
            EXPECT_FALSE(read->done());
            read->cancel();
        }
        while (!read->done() && hkernel::nowMs() - start < 5000)
            hkernel::advanceMs(1);
        const IoResult& r = read->wait();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r), c.got);
        if (c.endsAtMs >= 0) {
            EXPECT_GE(hkernel::nowMs() - start, c.endsAtMs);
            EXPECT_LE(hkernel::nowMs() - start, c.endsByMs);
        }
        ASSERT_EQ(control(IOCTL_SERIAL_PURGE, raw<ULONG>(SERIAL_PURGE_RXCLEAR)).status, STATUS_SUCCESS);
    }
}

TEST_F(ComPortTest, CancelledReadsAndWaitsEndAloneAndThePortGoesOn)
{
    openPort();
    setTimeouts(0, 0, 0); // reads wait for their bytes
    auto read = file_.startRead(8);
    push("1234");
    EXPECT_FALSE(read->done());
    EXPECT_TRUE(read->cancel());
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(read->wait().information, 0u); // the bytes copied are not reported

    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, raw<ULONG>(SERIAL_EV_RXCHAR)).status, STATUS_SUCCESS);
    auto wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    hkernel::settle();
    EXPECT_FALSE(wait->done());
    EXPECT_EQ(control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4).status, STATUS_INVALID_PARAMETER); // one at a time
    EXPECT_TRUE(wait->cancel());
    EXPECT_EQ(wait->wait().status, STATUS_CANCELLED);

    auto next = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    push("5");
    ASSERT_TRUE(next->done());
    EXPECT_EQ(next->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(word(next->wait()), static_cast<ULONG>(SERIAL_EV_RXCHAR));
    setTimeouts(kMax, 0, 0);
    EXPECT_EQ(text(file_.read(16)), "5"); // the cancelled read took 1234 with it
}

TEST_F(ComPortTest, ClosingInTheMiddleEndsEveryRequestAndLeavesNothingBehind)
{
    openPort();
    s_->RemovalChannel.Enabled = 1;
    VexaMODEM_InitRemovalChannel(s_);
    setTimeouts(0, 0, 0);
    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, raw<ULONG>(SERIAL_EV_RING)).status, STATUS_SUCCESS);
    auto read = file_.startRead(100);
    auto wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    auto removal = file_.startDeviceControl(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4);
    phone().scriptOut(0x02, usbsim::InStep::Kind::Nak);
    const Bytes data(10, 'x');
    auto write = file_.startWrite(data);
    hkernel::settle();
    ASSERT_FALSE(read->done());
    ASSERT_FALSE(wait->done());
    ASSERT_FALSE(removal->done());
    ASSERT_FALSE(write->done());
    file_.close();
    hkernel::settle();
    for (auto* r : {read.get(), wait.get(), removal.get(), write.get()}) {
        ASSERT_TRUE(r->done());
        EXPECT_EQ(r->wait().status, STATUS_CANCELLED);
    }
    EXPECT_EQ(s_->OpenCount, 0u);
    EXPECT_EQ(s_->RxReading, 0);
    EXPECT_EQ(s_->RemovalChannel.PendingIrp, nullptr);
    // The port opens again and works.
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    setTimeouts(kMax, 0, 0);
    push("again");
    EXPECT_EQ(text(file_.read(16)), "again");
}

TEST_F(ComPortTest, TheRemovalChannelAnswersOnlyWhileEnabled)
{
    openPort();
    // Not enabled: the code goes on to the library's private requests, which refuse it.
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 44).status, STATUS_INVALID_PARAMETER);
    s_->RemovalChannel.Enabled = 1;
    VexaMODEM_InitRemovalChannel(s_);
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 43).status, STATUS_BUFFER_TOO_SMALL);
    const IoResult name = control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 60);
    EXPECT_EQ(name.status, STATUS_SUCCESS);
    EXPECT_EQ(name.information, 44u);
    EXPECT_EQ(std::string(name.data.begin(), name.data.end()),
              std::string("{87E5A6EA-D48B-4883-8440-81D8A22508D7}:DATA\0", 44));
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 3).status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(control(0x2223FC, {}, 4).status, STATUS_INVALID_PARAMETER); // not the channel's

    auto wait = file_.startDeviceControl(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4);
    hkernel::settle();
    EXPECT_FALSE(wait->done());
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4).status, STATUS_INVALID_PARAMETER); // one wait
    VexaMODEM_CompleteCR1146Request(s_, STATUS_SUCCESS); // what removal does
    ASSERT_TRUE(wait->done());
    EXPECT_EQ(wait->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(wait->wait().information, 4u);
    EXPECT_EQ(word(wait->wait()), 1u);

    auto cancelled = file_.startDeviceControl(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4);
    EXPECT_TRUE(cancelled->cancel());
    EXPECT_EQ(cancelled->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(s_->RemovalChannel.PendingIrp, nullptr);
}

// The phone is pulled out with the port open: what waits for the device ends, the lines fall
// for a waiter, serial requests fail STATUS_DELETE_PENDING and the names go; the handle closes.
TEST_F(ComPortTest, UnpluggingWithThePortOpen)
{
    openPort();
    s_->RemovalChannel.Enabled = 1;
    VexaMODEM_InitRemovalChannel(s_);
    VexaMODEM_UpdateModemStatus(s_->DeviceObject, nullptr, 0xB0); // CTS, DSR and DCD up
    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, raw<ULONG>(SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RLSD)).status,
              STATUS_SUCCESS);
    auto removal = file_.startDeviceControl(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4);
    auto lines = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    setTimeouts(0, 0, 0);
    auto read = file_.startRead(10);
    hkernel::settle();
    ASSERT_FALSE(removal->done());
    ASSERT_FALSE(lines->done());
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
    hkernel::settle();
    ASSERT_TRUE(removal->done());
    EXPECT_EQ(removal->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(word(removal->wait()), 1u);
    ASSERT_TRUE(lines->done());
    EXPECT_EQ(word(lines->wait()), static_cast<ULONG>(SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RLSD));
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(s_->OutputLines & 0x3u, 0u);
    EXPECT_EQ(s_->LineState & 0xB0u, 0u);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\COM7").has_value());
    file_.close();
    hkernel::settle();
}

// 16 MiB written to a phone that sends back what it gets, with RTS/CTS handshaking on: the
// receive side stops reading while the ring is full and picks up as the program reads.
TEST_F(ComPortTest, SixteenMebibytesComeBackWithHardwareFlowControl)
{
    openPort(16384);
    const SERIAL_HANDFLOW h{SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, SERIAL_RTS_HANDSHAKE, 4096, 4096};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_HANDFLOW, raw(h)).status, STATUS_SUCCESS);
    setTimeouts(kMax, 0, 0);
    phone().onOut(0x02, [this](const Bytes& data) { phone().pushIn(0x81, data); });

    const std::size_t total = 16u << 20, chunk = 32u << 10;
    Bytes data(chunk);
    std::size_t mismatches = 0;
    for (std::size_t done = 0; done < total; done += chunk) {
        for (std::size_t i = 0; i < chunk; ++i)
            data[i] = static_cast<std::uint8_t>((done + i) * 2654435761u >> 13);
        const IoResult w = file_.write(data);
        ASSERT_EQ(w.status, STATUS_SUCCESS);
        ASSERT_EQ(w.information, chunk);
        std::size_t got = 0;
        while (got < chunk) {
            hub_->deliver(pdo_);
            const IoResult r = file_.read(static_cast<ULONG>(chunk - got));
            ASSERT_EQ(r.status, STATUS_SUCCESS);
            ASSERT_GT(r.information, 0u) << "the receive side stalled at " << done + got;
            for (std::size_t i = 0; i < r.information; ++i)
                mismatches += r.data[i] != data[got + i];
            got += r.information;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(s_->ErrorWord, 0u);
    EXPECT_EQ(s_->Perf.ReceivedCount, total);
    EXPECT_EQ(s_->Perf.TransmittedCount, total);
}

} // namespace
} // namespace serialtest
