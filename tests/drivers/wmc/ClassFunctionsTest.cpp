// The device-management and OBEX drivers on simulated WMC phones, end to end: a program opens
// the COM port and talks to the phone through encapsulated commands and responses, or through
// the OBEX data interface's bulk pipes; the serial settings they answer without USB traffic; long,
// missing and interrupted answers.
#include "KernelTest.h"
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/ComPorts.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Kernel.h"
#include "hkernel/Namespace.h"
#include "hkernel/Pnp.h"
#include "hkernel/Pool.h"
#include "hkernel/Threads.h"
#include "hkernel/UserClient.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"
#include "usblib/BuildVariant.h"
#include "usblib/Memory.h"
#include "wmc/DeviceManagement.h"
#include "wmc/ObexProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

using hkernel::IoResult;
using hkernel::UserFile;
using usbsim::Bytes;
using usbsim::ControlAnswer;
using usbsim::raw;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}
std::string providerOf(const SerialCommProperties* p)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += static_cast<char>(p->Record[60 + 2 * i]);
    return text;
}
std::string guidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

const UCHAR kClassOut = 0x21, kClassIn = 0xA1;

class ClassFunctionTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        scriptedsupport::reset();
        scriptedsupport::reportSystemVersion(5);
    }
    void TearDown() override
    {
        if (file_.isOpen())
            file_.close();
        if (pdo_ && !removed_)
            usbsim::PnpHarness(driver_, pdo_).remove();
        hkernel::settle();
        sim_.reset();
        scriptedsupport::reset();
        UsbLibTest::TearDown();
    }
    // Plugs a phone of one function with these driver-key values and starts the driver above it.
    void plug(const ClassDriverDescriptor& descriptor, const char* service, usbsim::FunctionOptions function,
              std::vector<std::pair<const char*, ULONG>> values = {}, const usbsim::Capabilities* capabilities = nullptr)
    {
        if (!driver_)
            driver_ = loadClass(descriptor, service);
        usbsim::PhoneOptions options;
        options.functions = {function};
        sim_.emplace(options);
        pdo_ = sim_->plugInto(*hub_);
        if (capabilities)
            hub_->setCapabilities(pdo_, *capabilities);
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo_), "PortName", "COM8");
        for (const auto& [name, value] : values)
            setDword(pdo_, name, value);
        usbsim::PnpHarness pnp(driver_, pdo_);
        ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    }
    void open()
    {
        ASSERT_EQ(UserFile::open("\\DosDevices\\COM8", file_), STATUS_SUCCESS);
        const SERIAL_TIMEOUTS timeouts{0, 0, 0, 0, 0}; // reads wait for their bytes
        ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts)).status, STATUS_SUCCESS);
        const SERIAL_LINE_CONTROL eightN1{0, 0, 8};
        ASSERT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(eightN1)).status, STATUS_SUCCESS);
    }
    IoResult control(ULONG code, const Bytes& in = {}, ULONG out = 0) { return file_.deviceControl(code, in, out); }
    usbsim::UsbDevice& device() { return sim_->device(); }
    std::vector<usbsim::LogEntry> classRequests(UCHAR type, UCHAR request)
    {
        std::vector<usbsim::LogEntry> out;
        for (const usbsim::LogEntry& e : device().controlLog())
            if (e.setup.requestType == type && e.setup.request == request)
                out.push_back(e);
        return out;
    }
    // The driver's own interfaces, without the COM-port interface of the serial framework.
    std::vector<std::string> interfaceGuids()
    {
        std::vector<std::string> out;
        for (const hkernel::DeviceInterface& i : hkernel::deviceInterfaces())
            if (i.pdo == pdo_ && i.enabled && guidText(i.guid) != "86E0D1E0-8089-11D0-9CE4-08003E301F73")
                out.push_back(guidText(i.guid));
        return out;
    }
    // What the serial requests that touch no USB do: the faked lines, the properties, baud rate
    // and line control stored without a request to the phone.
    void expectSerialSettingsWithoutTraffic(const SerialCommProperties* properties, const char* provider)
    {
        EXPECT_EQ(providerOf(properties), provider);
        EXPECT_EQ(control(IOCTL_SERIAL_GET_PROPERTIES, {}, 63).status, STATUS_BUFFER_TOO_SMALL);
        const IoResult p = control(IOCTL_SERIAL_GET_PROPERTIES, {}, 64);
        EXPECT_EQ(p.information, 64u);
        ASSERT_GE(p.data.size(), 4u);
        EXPECT_EQ(Bytes(p.data.begin(), p.data.begin() + 4), (Bytes{0x64, 0x00, 0x02, 0x00}));
        const IoResult lines = control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4);
        ASSERT_EQ(lines.information, 4u);
        EXPECT_EQ(lines.data[0] & 0x30, 0x30) << "CTS and DSR";
        device().clearLog();
        EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(921600)).status, STATUS_SUCCESS);
        EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(0)).status, STATUS_INVALID_PARAMETER);
        const SERIAL_LINE_CONTROL sevenE1{0, 2, 7};
        EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(sevenE1)).status, STATUS_SUCCESS);
        const SERIAL_LINE_CONTROL twoStops5{2, 0, 4};
        EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(twoStops5)).status, STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(device().controlLog().empty());
        const IoResult baud = control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4);
        ULONG rate = 0;
        std::memcpy(&rate, baud.data.data(), 4);
        EXPECT_EQ(rate, 921600u);
    }

    // Rounds of: plug, open, data on the way, then a close on another thread racing a surprise
    // removal; the removal after both. Whatever the order, the receive side is stopped once
    // its read has come back, and nothing is left (the session's checks and the sanitizers).
    void closeRacingSurpriseRemoval(const std::function<void()>& plugOne)
    {
        for (int round = 0; round < 20; ++round) {
            plugOne();
            open();
            sim_->send(0, Bytes(40, 'x'));
            std::atomic<bool> go{false};
            std::thread closer([&] {
                KeGetCurrentIrql(); // a kernel thread before the race starts
                while (!go)
                    std::this_thread::yield();
                file_.close();
            });
            go = true;
            ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
            closer.join();
            ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
            hkernel::settle();
            ASSERT_EQ(hub_->pendingReport(), "") << "round " << round;
            ASSERT_TRUE(hkernel::serialCommValues().empty()) << "round " << round;
        }
        removed_ = true;
    }

    std::optional<usbsim::SimPhone> sim_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    bool removed_ = false;
    UserFile file_;
};

usbsim::FunctionOptions deviceManagement(bool interruptPipe = true)
{
    usbsim::FunctionOptions f;
    f.personality = usbsim::Personality::DeviceManagement;
    f.interruptPipe = interruptPipe;
    return f;
}

class DeviceManagementTest : public ClassFunctionTest {
protected:
    void plugDm(bool interruptPipe = true, std::vector<std::pair<const char*, ULONG>> values = {})
    {
        plug(*VexaMODEM_DeviceManagementDescriptor(), "sulvarmgmt", deviceManagement(interruptPipe), std::move(values));
    }
    // A RESPONSE_AVAILABLE notification from the phone.
    void announce() { sim_->notify(0, kClassIn, usbsim::cdc::kResponseAvailable, 0, {}); }
};

// With and without an interrupt pipe, and with the notifications started at open instead of
// start: the port and its names appear, a command goes out as SEND_ENCAPSULATED_COMMAND and its
// answer comes back through the ring, announced or polled.
TEST_F(DeviceManagementTest, AProgramTalksAtThroughEncapsulatedCommands)
{
    struct Case {
        const char* what;
        bool interrupt;
        ULONG notificationsAtOpen; // EnableOpenCloseNotificationControl
    };
    const Case cases[] = {{"notified", true, 0}, {"polled", false, 0}, {"notified from open", true, 1}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugDm(c.interrupt, {{"EnableOpenCloseNotificationControl", c.notificationsAtOpen}});
        EXPECT_EQ(hkernel::serialCommValues(),
                  (std::map<std::string, std::string>{{"\\Device\\sulvarmgmt0", "COM8"}}));
        if (first) { // the later phones' instances reuse the first one's interfaces
            EXPECT_EQ(interfaceGuids(), (std::vector<std::string>{"6BAFC5D1-EDF0-417E-8E85-EA89D17F14CB",
                                                                  "BE21E751-FDA7-4E18-B073-0CAF27BEF09F",
                                                                  "876ACA18-8578-406F-AB92-E6A1FE6413A1",
                                                                  "9D096670-4226-4645-AECC-66C6DD098162"}));
        }
        first = false;
        open();
        EXPECT_EQ(file_.write(bytesOf("AT\r")).information, 3u);
        const auto commands = classRequests(kClassOut, usbsim::cdc::kSendEncapsulatedCommand);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(textOf(commands[0].data), "AT\r");
        auto reply = file_.startRead(9);
        hkernel::advanceMs(VEXA_DM_POLL_INTERVAL_MS); // the polled reader asks again
        ASSERT_TRUE(reply->done());
        EXPECT_EQ(textOf(reply->wait().data), "AT\r\r\nOK\r\n");
        // Every GET_ENCAPSULATED_RESPONSE asks for the whole buffer: 8 x 64 against 1024.
        for (const usbsim::LogEntry& e : classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse))
            EXPECT_EQ(e.setup.length, 1024);
        file_.close();
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
        hkernel::settle();
        pdo_ = nullptr;
        sim_.reset();
    }
}

// EnableSetClearFeatureIdle: start clears the abstract state and sets it idle, open takes the
// idle bit away and close sets it again unless bit 1 of EnableCloseProcessingHeuristics; the data
// multiplexing bit stays on throughout.
TEST_F(DeviceManagementTest, TheAbstractStateFollowsStartOpenAndClose)
{
    struct Case {
        ULONG closeHeuristics;
        std::vector<Bytes> states;
    };
    const Case cases[] = {{0, {{0x03, 0x00}, {0x02, 0x00}, {0x03, 0x00}}}, {2, {{0x03, 0x00}, {0x02, 0x00}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeHeuristics);
        plugDm(true, {{"EnableSetClearFeatureIdle", 1}, {"EnableCloseProcessingHeuristics", c.closeHeuristics}});
        EXPECT_EQ(classRequests(kClassOut, usbsim::cdc::kClearCommFeature).size(), 1u);
        open();
        file_.close();
        std::vector<Bytes> states;
        for (const usbsim::LogEntry& e : classRequests(kClassOut, usbsim::cdc::kSetCommFeature))
            states.push_back(e.data);
        EXPECT_EQ(states, c.states);
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
        hkernel::settle();
        pdo_ = nullptr;
        sim_.reset();
    }
}

TEST_F(DeviceManagementTest, SettingsAndPropertiesNeedNoUsbTraffic)
{
    plugDm();
    open();
    expectSerialSettingsWithoutTraffic(VexaMODEM_DeviceManagementProperties(), "WMC DEVICE MGMT V1.0");
}

// Eight control packets or MinGetEncapsulatedSize, whichever is larger, and a long write in
// pieces of at most eight control packets.
TEST_F(DeviceManagementTest, ResponseBufferAndWritePiecesFollowTheControlPacketSize)
{
    EXPECT_EQ(VexaMODEM_DeviceManagementResponseSize(64, 1024), 1024u);
    EXPECT_EQ(VexaMODEM_DeviceManagementResponseSize(64, 256), 512u);
    plugDm(true, {{"MinGetEncapsulatedSize", 256}});
    open();
    const auto reads = classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().setup.length, 512);
    device().clearLog();
    EXPECT_EQ(file_.write(Bytes(1300, 'x')).information, 1300u);
    std::vector<std::size_t> pieces;
    for (const usbsim::LogEntry& e : classRequests(kClassOut, usbsim::cdc::kSendEncapsulatedCommand))
        pieces.push_back(e.data.size());
    EXPECT_EQ(pieces, (std::vector<std::size_t>{512, 512, 276}));
}

// A response that fills the buffer is read again at once without a notification, and the whole
// of it reaches the program in order.
TEST_F(DeviceManagementTest, AResponseLongerThanTheBufferIsReadToItsEnd)
{
    plugDm();
    open();
    Bytes first(1024), second(100);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>(i + 3);
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::ok(first));
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::ok(second));
    device().clearLog();
    announce();
    hkernel::settle();
    EXPECT_EQ(classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse).size(), 2u);
    const IoResult all = file_.read(1124);
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(all.data, expected);
}

// An answer longer than the ring holds: reading pauses when the ring has no room for another
// buffer and goes on, without a notification, once the program has read what arrived.
TEST_F(DeviceManagementTest, AnAnswerLongerThanTheRingWaitsForRoomAndIsNotLost)
{
    plugDm(true, {{"ReceiveQueueSize", 2048}});
    open();
    Bytes answer(2148);
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 1024}, {1024, 2048}, {2048, 2148}})
        device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse,
                               ControlAnswer::ok(Bytes(answer.begin() + from, answer.begin() + to)));
    device().clearLog();
    announce();
    hkernel::settle();
    EXPECT_EQ(classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse).size(), 1u)
        << "no room for a second buffer";
    Bytes got = file_.read(2048).data;
    hkernel::settle();
    EXPECT_EQ(classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse).size(), 3u);
    const Bytes rest = file_.read(100).data;
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, answer);
}

// Two notifications while a read is with the phone give two more reads after it; the empty
// answer (a stall) of the first of them does not end the reading.
TEST_F(DeviceManagementTest, NotificationsDuringAReadGiveAsManyMoreReads)
{
    plugDm();
    open();
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::late(10, bytesOf("one")));
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::stall());
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::ok(bytesOf("two")));
    device().clearLog();
    announce();
    hkernel::settle();
    announce();
    announce();
    hkernel::settle();
    EXPECT_EQ(classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse).size(), 1u) << "one read at a time";
    hkernel::advanceMs(10);
    EXPECT_EQ(classRequests(kClassIn, usbsim::cdc::kGetEncapsulatedResponse).size(), 3u);
    EXPECT_EQ(textOf(file_.read(6).data), "onetwo");
}

// An answer that never comes: the program's read ends by its time-out on the virtual clock, and
// closing the port ends the reader's request, after which the port opens and works again.
TEST_F(DeviceManagementTest, AResponseThatNeverComesEndsByTimeOutAndClose)
{
    plugDm();
    open();
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::never());
    announce();
    hkernel::settle();
    const SERIAL_TIMEOUTS timeouts{0, 0, 100, 0, 0};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts)).status, STATUS_SUCCESS);
    auto read = file_.startRead(4);
    hkernel::advanceMs(99);
    EXPECT_FALSE(read->done());
    hkernel::advanceMs(1);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->wait().status, STATUS_TIMEOUT);
    file_.close();
    open();
    EXPECT_EQ(file_.write(bytesOf("AT\r")).information, 3u);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");
}

// The phone leaves while its answer is on the way: the waiting read ends, further requests fail,
// and closing and removing leave nothing behind (the sanitizer checks the leaks).
TEST_F(DeviceManagementTest, AnUnplugInTheMiddleOfAnExchange)
{
    plugDm();
    open();
    device().scriptControl(kClassIn, usbsim::cdc::kGetEncapsulatedResponse, ControlAnswer::late(50, bytesOf("late")));
    announce();
    hkernel::settle();
    auto read = file_.startRead(4);
    hkernel::settle();
    sim_->unplug();
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
    hkernel::advanceMs(50);
    ASSERT_TRUE(read->done());
    EXPECT_NE(read->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_DELETE_PENDING);
    file_.close();
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
    removed_ = true;
    EXPECT_TRUE(hkernel::serialCommValues().empty());
}

TEST_F(DeviceManagementTest, ACloseRacingASurpriseRemovalLeavesNothingInUse)
{
    closeRacingSurpriseRemoval([this] { plugDm(); });
}

// A surprise removal that comes while an open starts the notifications (at its first
// allocation, for their buffers) frees the reader only once the open has let go of it; the port
// then goes as usual and nothing is left with the phone.
TEST_F(DeviceManagementTest, ARemovalWhileAnOpenStartsTheNotificationsFreesTheReaderAfterTheOpen)
{
    plugDm(true, {{"EnableOpenCloseNotificationControl", 1}});
    NTSTATUS removal = STATUS_PENDING;
    std::optional<hkernel::testing::Aside> remove;
    hkernel::atNextAllocation(VEXA_USB_TAG_ZEROED, [&] {
        remove.emplace([&] { removal = usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(); });
    });
    UserFile::open("\\DosDevices\\COM8", file_);
    ASSERT_TRUE(remove);
    remove->join();
    EXPECT_EQ(removal, STATUS_SUCCESS);
    if (file_.isOpen())
        file_.close();
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
    removed_ = true;
    hkernel::settle();
    EXPECT_EQ(hub_->pendingReport(), "");
}

// A sleep with the port open stops the reader and frees it with the function; the return to the
// working state starts a new one and the port works as before.
TEST_F(DeviceManagementTest, SleepAndWakeWithThePortOpen)
{
    usbsim::Capabilities sleepsInD2;
    sleepsInD2.deviceState[PowerSystemSleeping3] = PowerDeviceD2;
    plug(*VexaMODEM_DeviceManagementDescriptor(), "sulvarmgmt", deviceManagement(), {}, &sleepsInD2);
    open();
    usbsim::PnpHarness pnp(driver_, pdo_);
    ASSERT_EQ(pnp.sleep(), STATUS_SUCCESS);
    hkernel::settle();
    ASSERT_EQ(pnp.resume(), STATUS_SUCCESS);
    hkernel::settle();
    EXPECT_EQ(file_.write(bytesOf("AT\r")).information, 3u);
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");
}

// One immediate character at a time: a second one while the first is with the phone is refused.
TEST_F(DeviceManagementTest, ASecondImmediateCharWhileTheFirstIsOnItsWayIsRefused)
{
    plugDm();
    open();
    device().scriptControl(kClassOut, usbsim::cdc::kSendEncapsulatedCommand, ControlAnswer::never());
    auto first = file_.startDeviceControl(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'A'}, 0);
    hkernel::settle();
    ASSERT_FALSE(first->done());
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'B'}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR).status, STATUS_BUFFER_TOO_SMALL);
    first->cancel();
    hkernel::settle();
    ASSERT_TRUE(first->done());
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'C'}).status, STATUS_SUCCESS);
    const auto sent = classRequests(kClassOut, usbsim::cdc::kSendEncapsulatedCommand);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().data, Bytes{'C'});
}

// At close the reader's end is waited for; the generations before V4.42 wait for it under a
// label of their own, the newer ones on its idle event directly.
TEST_F(DeviceManagementTest, EachGenerationWaitsForTheReadersEndAsItsLibraryVersionDoes)
{
    const struct {
        VexaGeneration generation;
        const char* name;
        bool labelled;
    } cases[] = {
        {VexaGenerationSulvar, "sulvar", false}, {VexaGenerationMaddex, "maddex", false},
        {VexaGenerationQuorin, "quorin", true},  {VexaGenerationPellan, "pellan", true},
        {VexaGenerationVostri, "vostri", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexaUSB_SelectGeneration(c.generation);
        plugDm();
        open();
        std::vector<std::string> labels;
        {
            hkernel::WaitLabelRecord record;
            file_.close();
            labels = record.labels();
        }
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "VexaMODEM_wmcdevmgmt_WaitForReadDone"), c.labelled ? 1 : 0);
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
        hkernel::settle();
        pdo_ = nullptr;
        sim_.reset();
    }
}

// The driver's own AT command: its reply is gathered from the responses, which also reach the
// ring; an answer that never comes ends the command by its time-out on the virtual clock.
TEST_F(DeviceManagementTest, TheDriversAtCommandEndsByItsReplyOrItsTimeOut)
{
    plugDm();
    open();
    PDEVICE_OBJECT port = deviceAbove(pdo_);
    EXPECT_EQ(VexaMODEM_wmcdevmgmt_SendAtCmd(port, 2, "AT", 0), STATUS_SUCCESS);
    EXPECT_EQ(textOf(classRequests(kClassOut, usbsim::cdc::kSendEncapsulatedCommand).back().data), "AT\r");
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n");

    sim_->at(0).setReply("AT+X", "\r\nERROR\r\n");
    EXPECT_EQ(VexaMODEM_wmcdevmgmt_SendAtCmd(port, 4, "AT+X", 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(textOf(file_.read(14).data), "AT+X\r\r\nERROR\r\n");

    sim_->at(0).setEcho(false);
    sim_->at(0).setSilent(true);
    const std::int64_t before = hkernel::nowMs();
    EXPECT_EQ(VexaMODEM_wmcdevmgmt_SendAtCmd(port, 2, "AT", 300), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hkernel::nowMs() - before, 300);
}

class ObexTest : public ClassFunctionTest {
protected:
    void plugObex(std::vector<std::pair<const char*, ULONG>> values = {})
    {
        usbsim::FunctionOptions f;
        f.personality = usbsim::Personality::Obex;
        plug(*VexaMODEM_ObexDescriptor(), "sulvarobex", f, std::move(values));
    }
    std::uint8_t dataSetting() { return device().alternateSetting(sim_->function(0).dataInterface); }
};

TEST_F(ObexTest, ACloseRacingASurpriseRemovalLeavesNothingInUse)
{
    closeRacingSurpriseRemoval([this] { plugObex(); });
}

// The bulk setting is chosen at open and setting 0 restored at close, unless bit 1 of
// EnableCloseProcessingHeuristics keeps it; the OBEX stream flows both ways in between.
TEST_F(ObexTest, TheBulkSettingCarriesTheStreamWhileThePortIsOpen)
{
    for (ULONG heuristics : {0u, 2u}) {
        SCOPED_TRACE(heuristics);
        plugObex({{"EnableCloseProcessingHeuristics", heuristics}});
        EXPECT_EQ(hkernel::serialCommValues(),
                  (std::map<std::string, std::string>{{"\\Device\\sulvarobex0", "COM8"}}));
        if (heuristics == 0) { // the first phone: the second one's instance reuses its interfaces
            EXPECT_EQ(interfaceGuids(), (std::vector<std::string>{"6BAFC5D1-EDF0-417E-8E85-EA89D17F14CB",
                                                              "757BA907-A2B3-48DA-8A95-2D6CED294126",
                                                              "876ACA18-8578-406F-AB92-E6A1FE6413A1",
                                                              "3E5A2E53-00E9-4F72-AD77-E230972FB471"}));
        }
        EXPECT_EQ(dataSetting(), 0);
        open();
        EXPECT_EQ(dataSetting(), 1);
        const Bytes connect = {0x80, 0x00, 0x07, 0x10, 0x00, 0x20, 0x00};
        EXPECT_EQ(file_.write(connect).information, connect.size());
        EXPECT_EQ(file_.read(static_cast<ULONG>(connect.size())).data, connect);
        file_.close();
        EXPECT_EQ(dataSetting(), heuristics ? 1 : 0);
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
        hkernel::settle();
        pdo_ = nullptr;
        sim_.reset();
    }
}

TEST_F(ObexTest, SettingsAndPropertiesNeedNoUsbTraffic)
{
    plugObex();
    open();
    expectSerialSettingsWithoutTraffic(VexaMODEM_ObexProperties(), "WMC OBEX Serial V1.0");
}

TEST_F(ObexTest, ASecondImmediateCharWhileTheFirstIsOnItsWayIsRefused)
{
    plugObex();
    open();
    sim_->nak(sim_->function(0).bulkOut, 0);
    auto first = file_.startDeviceControl(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'A'}, 0);
    hkernel::settle();
    ASSERT_FALSE(first->done());
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'B'}).status, STATUS_INVALID_PARAMETER);
    first->cancel();
    hkernel::settle();
    ASSERT_TRUE(first->done());
    EXPECT_EQ(first->wait().status, STATUS_CANCELLED);
}

// A data interface whose settings lack the bulk pair: no bulk or isochronous endpoint at all
// fails STATUS_UNSUCCESSFUL, a bulk-IN pipe without its OUT pipe STATUS_NO_SUCH_DEVICE, and the
// program's open fails the same way.
TEST_F(ObexTest, ADataInterfaceWithoutItsBulkPairCannotBeOpened)
{
    struct Case {
        const char* what;
        std::vector<usbsim::EndpointInfo> endpoints;
        NTSTATUS configured;
    };
    const Case cases[] = {
        {"an interrupt pipe only", {{0x83, 0x03, 16, 1, {}}}, STATUS_UNSUCCESSFUL},
        {"a bulk-IN pipe only", {{0x82, 0x02, 64, 0, {}}}, STATUS_NO_SUCH_DEVICE},
    };
    driver_ = loadClass(*VexaMODEM_ObexDescriptor(), "sulvarobex");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::InterfaceInfo control{0, 0, 0x02, 0x0B, 0x00, 0,
                                      {0x05, 0x24, 0x00, 0x10, 0x01, 0x05, 0x24, 0x15, 0x00, 0x01, 0x05, 0x24, 0x06, 0x00, 0x01},
                                      {}};
        usbsim::InterfaceInfo empty{1, 0, 0x0A, 0x00, 0x00, 0, {}, {}};
        usbsim::InterfaceInfo data{1, 1, 0x0A, 0x00, 0x00, 0, {}, c.endpoints};
        usbsim::ConfigurationInfo configuration;
        configuration.interfaces = {control, empty, data};
        PDEVICE_OBJECT pdo = plugPhone(configuration);
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), "PortName", "COM9");
        usbsim::PnpHarness pnp(driver_, pdo);
        ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
        EXPECT_EQ(VexaMODEM_obex_ConfigureDataInterface(deviceAbove(pdo)), c.configured);
        UserFile file;
        EXPECT_EQ(UserFile::open("\\DosDevices\\COM9", file), c.configured);
        ASSERT_EQ(pnp.remove(), STATUS_SUCCESS);
        hkernel::settle();
    }
}

} // namespace
