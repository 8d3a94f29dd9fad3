// The modem driver with the CDC protocol on a simulated CDC ACM phone, end to end: the COM port
// appears, a program opens it, sets the line and talks AT; SERIAL_STATE reaches the modem
// status; unplugging with the port open fails further requests and the names go.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/ComPorts.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Kernel.h"
#include "hkernel/Namespace.h"
#include "hkernel/Pnp.h"
#include "hkernel/UserClient.h"
#include "serial/ModemDriver.h"
#include "usbsim/Descriptors.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"
#include "serial/RemovalChannel.h"
#include "wmc/CdcProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include <string>

namespace {

using hkernel::IoResult;
using hkernel::UserFile;
using usbsim::Bytes;
using usbsim::raw;

class ModemEndToEndTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        scriptedsupport::reset();
        scriptedsupport::reportSystemVersion(5);
        // As the modem image's entry sets it up.
        VexaMODEM_SetFunctionMatchList(VexaMODEM_CdcMatchList);
        driver_ = loadClass(*VexaMODEM_Descriptor());
    }
    void TearDown() override
    {
        if (file_.isOpen())
            file_.close();
        if (pdo_ && !removed_)
            usbsim::PnpHarness(driver_, pdo_).remove();
        hkernel::settle();
        scriptedsupport::reset();
        VexaMODEM_SetFunctionMatchList(nullptr);
        UsbLibTest::TearDown();
    }
    // Plugs the phone with these driver-key values, adds and starts the modem above it.
    void plug(std::vector<std::pair<const char*, ULONG>> values = {}, const usbsim::Capabilities* capabilities = nullptr)
    {
        pdo_ = sim_.plugInto(*hub_);
        if (capabilities)
            hub_->setCapabilities(pdo_, *capabilities);
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo_), "PortName", "COM7");
        for (const auto& [name, value] : values)
            setDword(pdo_, name, value);
        usbsim::PnpHarness pnp(driver_, pdo_);
        ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    }
    IoResult control(ULONG code, const Bytes& in = {}, ULONG out = 0) { return file_.deviceControl(code, in, out); }
    ULONG modemStatus()
    {
        const IoResult status = control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4);
        ULONG lines = 0;
        std::memcpy(&lines, status.data.data(), std::min<std::size_t>(4, status.data.size()));
        return lines;
    }
    std::vector<std::uint16_t> breaks()
    {
        std::vector<std::uint16_t> out;
        for (const usbsim::LogEntry& e : sim_.device().controlLog())
            if (e.setup.requestType == 0x21 && e.setup.request == 0x23)
                out.push_back(e.setup.value);
        return out;
    }

    usbsim::SimPhone sim_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    bool removed_ = false;
    UserFile file_;
};

TEST_F(ModemEndToEndTest, ALineCodingThePhoneRefusesFailsTheRequestAndKeepsTheSettings)
{
    plug();
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    const SERIAL_LINE_CONTROL eightN1{0, 0, 8}, sevenE1{0, 2, 7};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(eightN1)).status, STATUS_SUCCESS);
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(115200)).status, STATUS_SUCCESS);
    const Bytes accepted = sim_.lineCoding(0).bytes();
    const struct {
        const char* name;
        ULONG code;
        Bytes in;
    } cases[] = {{"baud rate", IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(57600)},
                 {"line control", IOCTL_SERIAL_SET_LINE_CONTROL, raw(sevenE1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.device().scriptControl(0x21, usbsim::cdc::kSetLineCoding, usbsim::ControlAnswer::stall());
        EXPECT_EQ(control(c.code, c.in).status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).data, raw<ULONG>(115200));
        EXPECT_EQ(control(IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3).data, raw(eightN1));
        EXPECT_EQ(sim_.lineCoding(0).bytes(), accepted);
    }
    // What the phone takes is kept.
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(57600)).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).data, raw<ULONG>(57600));
}

TEST_F(ModemEndToEndTest, AProgramTalksAtThroughTheComPortAndThePortGoesWithThePhone)
{
    plug();
    EXPECT_EQ(hkernel::serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\sulvarmdm0", "COM7"}}));
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);

    const SERIAL_LINE_CONTROL eightN1{0, 0, 8};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(eightN1)).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(115200)).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_.lineCoding(0).bytes(), (Bytes{0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08}));
    const SERIAL_HANDFLOW flow{SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, SERIAL_RTS_CONTROL, 1024, 1024};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_HANDFLOW, raw(flow)).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_.controlLineState(0), 0x3); // DTR and RTS
    EXPECT_EQ(control(IOCTL_SERIAL_CLR_RTS).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_.controlLineState(0), 0x1);

    const SERIAL_TIMEOUTS timeouts{0, 0, 2000, 0, 0};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts)).status, STATUS_SUCCESS);
    const std::string command = "AT\r";
    const IoResult written = file_.write(Bytes(command.begin(), command.end()));
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    EXPECT_EQ(written.information, command.size());
    const IoResult reply = file_.read(9);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(std::string(reply.data.begin(), reply.data.end()), "AT\r\r\nOK\r\n");

    // SERIAL_STATE: carrier and DSR give CTS, DSR and DCD; the ring signal adds RI.
    for (const auto& [bitmap, expected] : {std::pair<std::uint16_t, ULONG>{0x0003, 0xB0}, {0x000B, 0xF0}}) {
        sim_.serialState(0, bitmap);
        hkernel::settle();
        EXPECT_EQ(modemStatus() & 0xF0u, expected) << std::hex << bitmap;
    }

    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_DELETE_PENDING);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\COM7").has_value());
    file_.close();
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
    removed_ = true;
    EXPECT_TRUE(hkernel::serialCommValues().empty());
}

// Break goes out as SEND_BREAK, or nowhere with EnableCR1147; with EnableCR1146 the removal
// channel names itself and its wait ends with 1 when the phone is pulled out.
TEST_F(ModemEndToEndTest, BreakAndTheRemovalChannelFollowTheirOptions)
{
    plug({{"EnableCR1146", 1}});
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_ON).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_OFF).status, STATUS_SUCCESS);
    EXPECT_EQ(breaks(), (std::vector<std::uint16_t>{0xFFFF, 0}));
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 43).status, STATUS_BUFFER_TOO_SMALL);
    const IoResult name = control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 44);
    EXPECT_EQ(name.information, 44u);
    EXPECT_EQ(std::string(name.data.begin(), name.data.end()), std::string("{87E5A6EA-D48B-4883-8440-81D8A22508D7}:DATA\0", 44));
    auto removal = file_.startDeviceControl(VEXA_SERIAL_IOCTL_CR1146_WAIT, {}, 4);
    hkernel::settle();
    ASSERT_FALSE(removal->done());
    ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
    ASSERT_TRUE(removal->done());
    EXPECT_EQ(removal->wait().status, STATUS_SUCCESS);
    ULONG gone = 0;
    std::memcpy(&gone, removal->wait().data.data(), 4);
    EXPECT_EQ(gone, 1u);
}

TEST_F(ModemEndToEndTest, WithEnableCR1147BreakSendsNothing)
{
    plug({{"EnableCR1147", 1}});
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_ON).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_OFF).status, STATUS_SUCCESS);
    EXPECT_TRUE(breaks().empty());
    EXPECT_EQ(control(VEXA_SERIAL_IOCTL_CR1146_NAME, {}, 44).status, STATUS_INVALID_PARAMETER); // not enabled
}

// A system sleep with the port open ends its queued requests and stops the function; the return
// to the working state starts it again and re-opens the port, which works as before. With bit 1
// of EnableSuspendHibernateHeuristics the sleep is refused while the port is open.
TEST_F(ModemEndToEndTest, SleepAndWakeWithThePortOpen)
{
    usbsim::Capabilities sleepsInD2;
    sleepsInD2.deviceState[PowerSystemSleeping3] = PowerDeviceD2; // the device's sleep D-state
    plug({}, &sleepsInD2);
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    const SERIAL_TIMEOUTS wait{0, 0, 0, 0, 0};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(wait)).status, STATUS_SUCCESS);
    auto read = file_.startRead(4);
    hkernel::settle();
    ASSERT_FALSE(read->done());
    usbsim::PnpHarness pnp(driver_, pdo_);
    ASSERT_EQ(pnp.sleep(), STATUS_SUCCESS);
    hkernel::settle();
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    ASSERT_EQ(pnp.resume(), STATUS_SUCCESS);
    hkernel::settle();

    const SERIAL_TIMEOUTS timeouts{0, 0, 2000, 0, 0};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts)).status, STATUS_SUCCESS);
    const std::string command = "AT\r";
    EXPECT_EQ(file_.write(Bytes(command.begin(), command.end())).status, STATUS_SUCCESS);
    const IoResult reply = file_.read(9);
    EXPECT_EQ(std::string(reply.data.begin(), reply.data.end()), "AT\r\r\nOK\r\n");
}

TEST_F(ModemEndToEndTest, AnOpenPortCanRefuseTheSleep)
{
    plug({{"EnableSuspendHibernateHeuristics", 0x2}});
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    EXPECT_EQ(usbsim::PnpHarness(driver_, pdo_).sleep(), STATUS_DEVICE_BUSY);
    file_.close();
    hkernel::settle();
    EXPECT_EQ(usbsim::PnpHarness(driver_, pdo_).sleep(), STATUS_DEVICE_BUSY); // bit 1 refuses even a closed port
}

// A CDC function of this subclass and these functional descriptors on interface 0 with its
// notification pipe, and its data interface 1 with a bulk pair.
usbsim::ConfigurationInfo cdcFunction(std::uint8_t subClass, const Bytes& functional)
{
    usbsim::ConfigurationInfo c;
    c.interfaces = {
        usbsim::InterfaceInfo{0, 0, 2, subClass, 0, 0, functional, {usbsim::EndpointInfo{0x83, 0x03, 16, 10, {}}}},
        usbsim::InterfaceInfo{1, 0, 0x0A, 0, 0, 0, {},
                              {usbsim::EndpointInfo{0x81, 0x02, 64, 0, {}}, usbsim::EndpointInfo{0x02, 0x02, 64, 0, {}}}}};
    return c;
}

// The communication-feature requests the phone saw, in order: "clear", "get", and "set" with
// its two bytes.
std::vector<std::string> commFeatures(usbsim::UsbDevice& device)
{
    std::vector<std::string> out;
    for (const usbsim::LogEntry& e : device.takeLog()) {
        if (e.kind != usbsim::LogEntry::Kind::Control || e.setup.value != 1)
            continue;
        if (e.setup.requestType == 0x21 && e.setup.request == usbsim::cdc::kClearCommFeature)
            out.push_back("clear");
        else if (e.setup.requestType == 0xA1 && e.setup.request == usbsim::cdc::kGetCommFeature)
            out.push_back("get");
        else if (e.setup.requestType == 0x21 && e.setup.request == usbsim::cdc::kSetCommFeature && e.data.size() == 2)
            out.push_back("set " + std::to_string(e.data[0]) + " " + std::to_string(e.data[1]));
    }
    return out;
}

// With EnableSetClearFeatureIdle the function's ABSTRACT_STATE is cleared and made idle at start,
// leaves the idle state while the port is open and is idle again after the close.
TEST_F(ModemEndToEndTest, EnableSetClearFeatureIdleFollowsThePortsUse)
{
    plug({{"EnableSetClearFeatureIdle", 1}});
    EXPECT_EQ(commFeatures(sim_.device()), (std::vector<std::string>{"clear", "get", "set 3 0"}));
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    EXPECT_EQ(commFeatures(sim_.device()), (std::vector<std::string>{"get", "set 2 0"}));
    file_.close();
    hkernel::settle();
    EXPECT_EQ(commFeatures(sim_.device()), (std::vector<std::string>{"get", "set 3 0"}));

    // With the value 0 nothing of it is sent.
    usbsim::PnpHarness(driver_, pdo_).remove();
    removed_ = true;
    usbsim::SimPhone plain;
    PDEVICE_OBJECT pdo = plain.plugInto(*hub_);
    hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), "PortName", "COM7");
    setDword(pdo, "EnableSetClearFeatureIdle", 0);
    usbsim::PnpHarness pnp(driver_, pdo);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    UserFile file;
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file), STATUS_SUCCESS);
    file.close();
    hkernel::settle();
    EXPECT_TRUE(commFeatures(plain.device()).empty());
    ASSERT_EQ(pnp.remove(), STATUS_SUCCESS);

    // Nor with the value for a function whose ACM descriptor does not offer the features.
    const Bytes acmWithoutFeatures{5, 0x24, 0, 0x10, 1, 4, 0x24, 2, 0x06, 5, 0x24, 6, 0, 1};
    usbsim::UsbDevice bare(usbsim::deviceDescriptor({}),
                           {usbsim::configurationDescriptor(cdcFunction(2, acmWithoutFeatures))});
    pdo = hub_->plug(bare);
    hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), "PortName", "COM7");
    setDword(pdo, "EnableSetClearFeatureIdle", 1);
    usbsim::PnpHarness barePnp(driver_, pdo);
    ASSERT_EQ(barePnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(barePnp.start(), STATUS_SUCCESS);
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file), STATUS_SUCCESS);
    file.close();
    hkernel::settle();
    EXPECT_TRUE(commFeatures(bare).empty());
    ASSERT_EQ(barePnp.remove(), STATUS_SUCCESS);
}

// The immediate character goes out alone as a one-byte transfer, one at a time.
TEST_F(ModemEndToEndTest, AnImmediateCharacterIsAOneByteTransferOneAtATime)
{
    plug();
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
    const std::uint8_t out = sim_.function(0).bulkOut;
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR).status, STATUS_BUFFER_TOO_SMALL);
    sim_.device().scriptOut(out, usbsim::InStep::nak(50));
    auto first = file_.startDeviceControl(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'Z'}, 0);
    hkernel::settle();
    ASSERT_FALSE(first->done());
    const IoResult second = control(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'Y'});
    EXPECT_EQ(second.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(second.information, 0u);
    hkernel::advanceMs(50);
    ASSERT_TRUE(first->done());
    EXPECT_EQ(first->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, Bytes{'X'}).status, STATUS_SUCCESS); // the next may go
    EXPECT_EQ(sim_.device().written(out), (std::vector<Bytes>{Bytes{'Z'}, Bytes{'X'}}));
    const IoResult stats = control(IOCTL_SERIAL_GET_STATS, {}, sizeof(SERIALPERF_STATS));
    SERIALPERF_STATS perf{};
    std::memcpy(&perf, stats.data.data(), std::min(stats.data.size(), sizeof(perf)));
    EXPECT_EQ(perf.TransmittedCount, 2u);
}

// An internal device control and a device-relations query reach the USB stack unchanged and come
// back with its answer.
TEST_F(ModemEndToEndTest, InternalControlsAndRelationQueriesPassToTheUsbStack)
{
    plug();
    PDEVICE_OBJECT top = pdo_->AttachedDevice;
    ASSERT_NE(top, nullptr);
    ULONG portStatus = 0;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, top, nullptr, 0, nullptr, 0, TRUE,
                                             &done, &iosb);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &portStatus;
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(portStatus & (USBD_PORT_ENABLED | USBD_PORT_CONNECTED), ULONG(USBD_PORT_ENABLED | USBD_PORT_CONNECTED));

    const auto relations = [](PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
        ULONG_PTR answer = 0;
        const NTSTATUS status = usbsim::PnpHarness(driver, pdo).pnp(
            IRP_MN_QUERY_DEVICE_RELATIONS, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(TargetDeviceRelation)), &answer);
        return std::pair<NTSTATUS, ULONG_PTR>(status, answer);
    };
    EXPECT_EQ(relations(driver_, pdo_), relations(nullptr, pdo_));
}

// An MCPC terminal adapter with a data interface: with the port open a power-down ends the mode
// and clears the link, the return to D0 sets the link again and activates the configured mode.
TEST_F(ModemEndToEndTest, AnOpenMcpcPortLeavesAndRetakesItsLinkAcrossAPowerDown)
{
    const usbsim::ConfigurationInfo c = cdcFunction(0x88, Bytes{5, 0x24, 0, 0x10, 1, 5, 0x24, 6, 0, 1, 5, 0x44, 0x11, 1, 5});
    usbsim::UsbDevice adapter(usbsim::deviceDescriptor({}), {usbsim::configurationDescriptor(c)});
    std::vector<std::pair<int, int>> requests;
    for (std::uint8_t request : {0x60, 0x62, 0x63})
        adapter.onControl(0x41, request, [&](const usbsim::SetupPacket& setup, const Bytes&) {
            requests.emplace_back(setup.request, setup.value);
            adapter.pushIn(0x83, Bytes{0xC1, 0x31, 0, 0, 0, 0, 0, 0}); // the acknowledgement
            return usbsim::ControlAnswer::ok();
        });
    pdo_ = hub_->plug(adapter);
    hkernel::setRegistryString(hkernel::deviceKeyPath(pdo_), "PortName", "COM7");
    setDword(pdo_, "MCPCOperationalLink", 7);
    setDword(pdo_, "MCPCOperationalMode", 5);
    usbsim::PnpHarness pnp(driver_, pdo_);
    ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
    ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
    EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{0x62, 7}}));
    ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);

    requests.clear();
    ASSERT_EQ(pnp.sleep(), STATUS_SUCCESS);
    hkernel::settle();
    EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{0x63, 7}})); // no mode was active yet
    requests.clear();
    ASSERT_EQ(pnp.resume(), STATUS_SUCCESS);
    hkernel::settle();
    EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{0x62, 7}, {0x60, 5}}));
    requests.clear();
    ASSERT_EQ(pnp.sleep(), STATUS_SUCCESS);
    hkernel::settle();
    EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{0x60, 0}, {0x63, 7}}));
    ASSERT_EQ(pnp.resume(), STATUS_SUCCESS);
    hkernel::settle();
    file_.close();
    hkernel::settle();
    ASSERT_EQ(pnp.remove(), STATUS_SUCCESS);
    removed_ = true;
}

// A WMC modem that announces the escape-coded stream and answers its code gets it: what the
// program writes reaches the phone encoded, the phone's reply comes back plain, and stop ends the
// mode. A wrong code or DisableCR1010 leaves the stream plain.
class EscapeModeTest : public ModemEndToEndTest {};

TEST_F(EscapeModeTest, TheEscapeCodedStreamNeedsTheAnnouncementAndTheCode)
{
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> code;
        ULONG disable;
        bool escaped;
    };
    const Case cases[] = {
        {"announced and answered", usbsim::kEscapeReplyCode, 0, true},
        {"a wrong code", {0x51, 0x56, 0x45, 0x32}, 0, false},
        {"DisableCR1010", usbsim::kEscapeReplyCode, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::FunctionOptions wmc;
        wmc.personality = usbsim::Personality::WmcModem;
        wmc.escapeCode = c.code;
        usbsim::PhoneOptions options;
        options.functions = {wmc};
        usbsim::SimPhone phone(options);
        PDEVICE_OBJECT pdo = phone.plugInto(*hub_);
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), "PortName", "COM7");
        setDword(pdo, "DisableCR1010", c.disable);
        usbsim::PnpHarness pnp(driver_, pdo);
        ASSERT_EQ(pnp.addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(pnp.start(), STATUS_SUCCESS);
        EXPECT_EQ(phone.escapeMode(0), c.escaped);
        UserFile file;
        ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file), STATUS_SUCCESS);
        const SERIAL_TIMEOUTS timeouts{0, 0, 2000, 0, 0};
        ASSERT_EQ(file.deviceControl(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts), 0).status, STATUS_SUCCESS);
        const std::string command = "AT\r";
        EXPECT_EQ(file.write(Bytes(command.begin(), command.end())).information, command.size());
        const IoResult reply = file.read(9);
        EXPECT_EQ(std::string(reply.data.begin(), reply.data.end()), "AT\r\r\nOK\r\n");
        file.close();
        Bytes sent;
        for (const Bytes& b : phone.device().written(phone.function(0).bulkOut))
            sent.insert(sent.end(), b.begin(), b.end());
        EXPECT_EQ(sent, c.escaped ? (Bytes{0xFF, 0xFF, 'A', 'T', 0xFF, 0xFF, '\r'}) : Bytes(command.begin(), command.end()));
        ASSERT_EQ(pnp.remove(), STATUS_SUCCESS);
        std::vector<std::uint8_t> requests;
        for (const usbsim::LogEntry& e : phone.device().controlLog())
            if (e.setup.requestType == 0xC0)
                requests.push_back(e.setup.request);
        if (c.disable)
            EXPECT_TRUE(requests.empty());
        else
            EXPECT_EQ(requests, c.escaped ? (std::vector<std::uint8_t>{0xFE, 0xFF}) : std::vector<std::uint8_t>{0xFE});
    }
}

} // namespace
