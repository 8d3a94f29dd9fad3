// The simulated phones at the USB level, without a driver: each personality enumerates with its
// descriptors byte for byte, answers its class and vendor requests, sends its notifications, and
// its AT responder answers on the data channel; the faults a phone can be told to produce.
#include "HostRequests.h"
#include "KernelTest.h"
#include "usbsim/Expect.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/PnpManager.h"
#include "usbsim/Phones.h"
#include "usbsim/UsbHub.h"

#include <memory>

namespace {

using namespace usbsim;
using namespace usbsim::host;

// Both address an interface, so the index argument of Host::control() is the interface number. The
// direction bit comes from inLength, not from these codes.
constexpr USHORT kClass = URB_FUNCTION_CLASS_INTERFACE;
constexpr USHORT kVendor = URB_FUNCTION_VENDOR_INTERFACE;

TEST(AtResponderTest, AnswersCommandsWithEchoAndReplies)
{
    // The output lists the transfers of all inputs in one row, so it shows how the answers are cut
    // up as well as their text.
    struct Case {
        const char* name;
        std::vector<std::string> input; // transfers from the host
        std::vector<std::string> output;
    };
    // Input is echoed as it comes and a command is run at its CR. In "at\r\n" the LF is therefore
    // echoed only after the OK, and "A" is echoed before "T\r" completes the command. ATE0 is
    // still echoed itself; the AT after it is not. An empty line gets its echo but no OK.
    const Case cases[] = {
        {"plain AT", {"AT\r"}, {"AT\r", "\r\nOK\r\n"}},
        {"lower case, CR LF", {"at\r\n"}, {"at\r", "\r\nOK\r\n", "\n"}},
        {"a command in two pieces", {"A", "T\r"}, {"A", "T\r", "\r\nOK\r\n"}},
        {"echo off", {"ATE0\r", "AT\r"}, {"ATE0\r", "\r\nOK\r\n", "\r\nOK\r\n"}},
        {"unknown", {"AT+NONSENSE\r"}, {"AT+NONSENSE\r", "\r\nERROR\r\n"}},
        {"an information line", {"AT+CGSN\r"}, {"AT+CGSN\r", "\r\n350000000000018\r\n\r\nOK\r\n"}},
        {"an empty line", {"\r"}, {"\r"}},
    };
    for (const Case& c : cases) {
        // A new responder for each case, since ATE0 would otherwise switch the echo off for the
        // cases after it.
        AtResponder at;
        std::vector<std::string> got;
        for (const std::string& in : c.input)
            for (const Bytes& t : at.receive(bytesOf(in)))
                got.push_back(textOf(t));
        EXPECT_EQ(got, c.output) << c.name;
    }
    AtResponder together;
    // In this mode the echo and the reply arrive as one transfer, so at(0) holds both.
    together.setChunking(AtResponder::Chunking::Together);
    // The reply is registered in lower case and must still be found for "AT+COPS?", so the lookup
    // ignores case.
    together.setReply("at+cops?", "\r\n+COPS: 0,0,\"SIM\"\r\n\r\nOK\r\n");
    EXPECT_EQ(textOf(together.receive(bytesOf("AT+COPS?\r")).at(0)), "AT+COPS?\r\r\n+COPS: 0,0,\"SIM\"\r\n\r\nOK\r\n");
    together.setSilent(true);
    EXPECT_EQ(together.receive(bytesOf("AT\r")).size(), 1u) << "only the echo";
    // A silent responder still records the commands it gets, without their CR, so a test can tell
    // "not answered" from "not received".
    EXPECT_EQ(together.commands(), (std::vector<std::string>{"AT+COPS?", "AT"}));
}

// Has no SetUp of its own: each test first calls plug(), which creates the hub, the phone and the
// host. Until then those pointers are null.
class PhoneTest : public hkernel::testing::KernelTest {
protected:
    void TearDown() override
    {
        // The hub is null when a test has reset it itself, and the check for pending requests is
        // then skipped. Otherwise the hub goes before the phone whose device is plugged into it.
        if (hub_) {
            EXPECT_EQ(hub_->pendingReport(), "");
            hub_.reset();
        }
        phone_.reset();
        KernelTest::TearDown();
    }
    // May be called more than once in a test. Replacing hub_ first means that the old hub is gone
    // before the old phone is destroyed, and host_ is rebuilt because it holds a reference to the
    // device of the phone.
    SimPhone& plug(PhoneOptions options)
    {
        hub_ = std::make_unique<UsbHub>();
        phone_ = std::make_unique<SimPhone>(std::move(options));
        pdo_ = phone_->plugInto(*hub_);
        host_ = std::make_unique<Host>(pdo_, phone_->device());
        return *phone_;
    }
    SimPhone& plug(Personality p)
    {
        FunctionOptions f;
        f.personality = p;
        PhoneOptions o;
        o.functions = {f};
        return plug(o);
    }
    // Joins what successive reads bring until one does not end at once, which means that nothing
    // more is queued. That last read is cancelled so that none is left pending. The pipe has to be
    // working: a read that fails counts as done and brings no text, so the loop would not end on a
    // stalled pipe.
    std::string readText(std::uint8_t endpoint)
    {
        std::string text;
        for (;;) {
            auto t = host_->start(endpoint, 64);
            if (!t->done()) {
                host_->cancel(*t);
                return text;
            }
            text += textOf(t->result().data);
        }
    }

    std::unique_ptr<UsbHub> hub_;
    std::unique_ptr<SimPhone> phone_;
    std::unique_ptr<Host> host_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

// The configuration descriptor of each personality, as the drivers' descriptor walks expect it.
TEST_F(PhoneTest, EveryPersonalityEnumeratesWithItsDescriptors)
{
    // Split in two because the WMC modem has the same descriptors as the ACM modem, with two more
    // between the union descriptor and the interrupt endpoint.
    const Bytes acmBody = {
        0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00, // communication interface 02/02/01
        0x05, 0x24, 0x00, 0x10, 0x01,                         // header, CDC 1.10
        0x05, 0x24, 0x01, 0x03, 0x01,                         // call management, data on 1
        0x04, 0x24, 0x02, 0x07,                               // ACM
        0x05, 0x24, 0x06, 0x00, 0x01,                         // union 0 -> 1
    };
    const Bytes acmRest = {
        0x07, 0x05, 0x81, 0x03, 0x10, 0x00, 0x0A,             // interrupt IN, 16 bytes, 10 ms
        0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00, // data interface
        0x07, 0x05, 0x82, 0x02, 0x40, 0x00, 0x00,             // bulk IN
        0x07, 0x05, 0x03, 0x02, 0x40, 0x00, 0x00,             // bulk OUT
    };
    // The length byte 0x15 = 21 covers these 5 bytes and the 16 of the GUID appended next.
    Bytes mdlm = {0x15, 0x24, 0x12, 0x00, 0x01};
    mdlm.insert(mdlm.end(), kMdlmGuid.begin(), kMdlmGuid.end());
    const Bytes detail = {0x06, 0x24, 0x13, 0x00, 0x01, 0x01};
    const auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Puts the 9-byte configuration header in front of the body and works out wTotalLength, low
    // byte first. For the ACM modem that is 9 + 28 + 30 = 67, so 43 00. 0xA0 stands for bus power
    // with remote wakeup, and 0x32 for 50 units of 2 mA.
    const auto configuration = [](std::uint8_t interfaces, const Bytes& body) {
        const std::size_t total = 9 + body.size();
        Bytes c = {0x09, 0x02, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), interfaces,
                   0x01, 0x00, 0xA0, 0x32};
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    struct Case {
        Personality personality;
        std::uint8_t deviceClass;
        Bytes expected;
    };
    // The personalities with CDC interfaces declare class 0x02 on the device. The other two
    // declare 0 there and carry the vendor class 0xFF in their interface descriptor instead.
    const Case cases[] = {
        {Personality::AcmModem, 0x02, configuration(2, concat({acmBody, acmRest}))},
        {Personality::WmcModem, 0x02, configuration(2, concat({acmBody, mdlm, detail, acmRest}))},
        {Personality::DeviceManagement, 0x02,
         configuration(1, {0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x09, 0x00, 0x00, 0x05, 0x24, 0x00, 0x10, 0x01,
                           0x07, 0x24, 0x14, 0x00, 0x01, 0x00, 0x01, 0x07, 0x05, 0x81, 0x03, 0x10, 0x00, 0x0A})},
        {Personality::Obex, 0x02,
         configuration(2, {0x09, 0x04, 0x00, 0x00, 0x00, 0x02, 0x0B, 0x00, 0x00, 0x05, 0x24, 0x00, 0x10, 0x01,
                           0x05, 0x24, 0x15, 0x00, 0x01, 0x05, 0x24, 0x06, 0x00, 0x01,
                           0x09, 0x04, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,   // alternate 0: none
                           0x09, 0x04, 0x01, 0x01, 0x02, 0x0A, 0x00, 0x00, 0x00,   // alternate 1: bulk pair
                           0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00})},
        {Personality::TerminalAdapter, 0x02,
         configuration(1, {0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x88, 0x00, 0x00, 0x05, 0x24, 0x00, 0x10, 0x01,
                           0x07, 0x44, 0x11, 0x01, 0x11, 0x12, 0x13, 0x07, 0x05, 0x81, 0x03, 0x10, 0x00, 0x0A})},
        {Personality::Klsi, 0x00,
         configuration(1, {0x09, 0x04, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0x04, 0x00, 0x07, 0x05, 0x81, 0x03, 0x10, 0x00,
                           0x0A, 0x07, 0x05, 0x82, 0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x03, 0x02, 0x40, 0x00, 0x00})},
        {Personality::VendorBridge, 0x00,
         configuration(1, {0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x07, 0x05, 0x81, 0x02, 0x40, 0x00,
                           0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        plug(c.personality);
        const Result device = host_->descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18);
        ASSERT_EQ(device.status, STATUS_SUCCESS);
        // Vendor 0x1234, product 0x5678 and revision 0x0100 appear low byte first; only the class
        // byte changes from one personality to another.
        EXPECT_TRUE(sameBytes({0x12, 0x01, 0x00, 0x02, c.deviceClass, 0x00, 0x00, 0x40, 0x34, 0x12, 0x78, 0x56, 0x00,
                               0x01, 0x00, 0x00, 0x00, 0x01},
                              device.data));
        // 512 is more than any of these configurations needs, and the result is cut to what
        // arrived, so an extra or missing byte at the end fails the comparison too.
        EXPECT_TRUE(sameBytes(c.expected, host_->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 512).data))
            << static_cast<int>(c.personality);
        // Takes this phone off its hub before the next round plugs another one. After the last
        // round no hub is left for TearDown to check.
        hub_.reset();
    }
}

TEST_F(PhoneTest, CompositePhoneIsOneDeviceWithTheUsbIdsOfAComposite)
{
    PhoneOptions o;
    o.functions = {{Personality::WmcModem}, {Personality::DeviceManagement}, {Personality::Obex},
                   {Personality::TerminalAdapter}};
    SimPhone& phone = plug(o);
    const Bytes config = host_->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 1024).data;
    ASSERT_GE(config.size(), 9u);
    EXPECT_EQ(config[4], 6) << "modem 2, management 1, OBEX 2, terminal adapter 1";
    // Interfaces are numbered through in the order of the functions: the modem takes 0 and 1,
    // management 2, OBEX 3 for control and 4 for data, and the terminal adapter 5.
    EXPECT_EQ(phone.function(1).controlInterface, 2);
    EXPECT_EQ(phone.function(2).dataInterface, 4);
    EXPECT_EQ(phone.function(3).controlInterface, 5);
    ULONG_PTR info = 0;
    // The query returns a pool block with a list of strings, its address passed as an integer, and
    // the caller has to free it. Windows matches USB\COMPOSITE to its generic parent driver, which
    // splits such a device into its functions.
    ASSERT_EQ(PnpHarness(nullptr, pdo_).pnp(IRP_MN_QUERY_ID, reinterpret_cast<PVOID>(BusQueryCompatibleIDs), &info),
              STATUS_SUCCESS);
    EXPECT_EQ(readPnpText(reinterpret_cast<PCWSTR>(info), true), (std::vector<std::string>{"USB\\COMPOSITE"}));
    ExFreePool(reinterpret_cast<PVOID>(info));
    ASSERT_EQ(PnpHarness(nullptr, pdo_).pnp(IRP_MN_QUERY_ID, reinterpret_cast<PVOID>(BusQueryHardwareIDs), &info),
              STATUS_SUCCESS);
    // The more specific ID, with the revision, has to come first, since the order sets the
    // preference when a driver is matched.
    EXPECT_EQ(readPnpText(reinterpret_cast<PCWSTR>(info), true),
              (std::vector<std::string>{"USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"}));
    ExFreePool(reinterpret_cast<PVOID>(info));
}

TEST_F(PhoneTest, ModemAnswersAtWithEchoAndOkAtTheUsbLevel)
{
    SimPhone& phone = plug(Personality::AcmModem);
    const SimPhone::Function& f = phone.function(0);
    EXPECT_EQ(host_->write(f.bulkOut, bytesOf("AT\r")).status, STATUS_SUCCESS);
    // The echo and the OK are separate transfers, which readText() joins.
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");
    // A read already waiting gets the echo as soon as the command is written.
    auto pending = host_->start(f.bulkIn, 64);
    EXPECT_FALSE(pending->done());
    host_->write(f.bulkOut, bytesOf("ATI\r"));
    ASSERT_TRUE(pending->done());
    // The waiting read takes the echo transfer alone. The answer is not added to it, though 64
    // bytes were asked for, and stays queued for the readText() that follows.
    EXPECT_EQ(textOf(pending->result().data), "ATI\r");
    EXPECT_EQ(readText(f.bulkIn), "\r\nSimulated phone\r\n\r\nOK\r\n");
    EXPECT_EQ(phone.at(0).commands(), (std::vector<std::string>{"AT", "ATI"}));
}

TEST_F(PhoneTest, CdcClassRequestsSetAndReadTheLineState)
{
    SimPhone& phone = plug(Personality::AcmModem);
    // 0x0001C200 = 115200 with its low byte first, one stop bit, no parity, 8 data bits. The phone
    // has to decode the rate and also return the same 7 bytes on a read.
    const Bytes coding115200 = {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(host_->control(kClass, cdc::kSetLineCoding, 0, 0, coding115200).status, STATUS_SUCCESS);
    EXPECT_EQ(phone.lineCoding(0).rate, 115200u);
    EXPECT_TRUE(sameBytes(coding115200, host_->control(kClass, cdc::kGetLineCoding, 0, 0, {}, 7).data));
    // Bit 0 is DTR and bit 1 is RTS, so 0x0003 raises both.
    EXPECT_EQ(host_->control(kClass, cdc::kSetControlLineState, 0x0003, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(phone.controlLineState(0), 0x0003);
    // For a break, 0xFFFF is not a duration but means "on until told otherwise".
    EXPECT_EQ(host_->control(kClass, cdc::kSendBreak, 0xFFFF, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(host_->control(kClass, cdc::kSetCommFeature, 1, 0, {0x02, 0x00}).status, STATUS_SUCCESS);
    EXPECT_TRUE(sameBytes({0x02, 0x00}, host_->control(kClass, cdc::kGetCommFeature, 1, 0, {}, 2).data));
    // A line coding of the wrong length and a request to an interface the phone lacks stall.
    EXPECT_EQ(host_->control(kClass, cdc::kSetLineCoding, 0, 0, {1, 2, 3}).usbd, USBD_STATUS_STALL_PID);
    // The value is fine; the stall comes from interface 7, as this phone has only 0 and 1.
    EXPECT_EQ(host_->control(kClass, cdc::kSetControlLineState, 1, 7).usbd, USBD_STATUS_STALL_PID);
}

TEST_F(PhoneTest, SerialStateNotificationsWholeSplitAndMalformed)
{
    FunctionOptions f;
    // With 8-byte packets the 10-byte notification no longer fits into one packet, which is what
    // makes the split below realistic.
    f.interruptPacketSize = 8;
    PhoneOptions o;
    o.functions = {f};
    SimPhone& phone = plug(o);
    const std::uint8_t ep = phone.function(0).interruptIn;
    auto whole = host_->start(ep, 16);
    phone.serialState(0, 0x0003);
    ASSERT_TRUE(whole->done());
    // Without a split the 10 bytes still complete one read, despite the smaller packet size.
    EXPECT_TRUE(sameBytes({0xA1, 0x20, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00}, whole->result().data));
    // Split over two transfers of an 8-byte pipe: 8 bytes, then 2.
    phone.serialState(0, 0x000B, {{8}});
    // Both pieces were queued before any read. Each read asks for 16 bytes but ends with its own
    // piece, so a driver has to put the notification together itself.
    EXPECT_EQ(host_->read(ep, 16).data.size(), 8u);
    EXPECT_TRUE(sameBytes({0x0B, 0x00}, host_->read(ep, 16).data));
    // A header announcing more than it carries.
    phone.serialState(0, 0x0001, {{}, 0xFFFF});
    // The length field says 0xFFFF while only two state bytes follow; the transfer still has 10
    // bytes, so the count received is what a reader has to go by.
    EXPECT_TRUE(sameBytes({0xA1, 0x20, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00}, host_->read(ep, 16).data));
}

TEST_F(PhoneTest, WmcModemSwitchesToTheEscapeCodedStreamAfterItsHandshake)
{
    SimPhone& phone = plug(Personality::WmcModem);
    const SimPhone::Function& f = phone.function(0);
    EXPECT_FALSE(phone.escapeMode(0));
    // Reading these four bytes is itself the handshake: the phone changes its mode as a result of
    // the request, with no further step.
    const Result code = host_->control(URB_FUNCTION_VENDOR_DEVICE, 0xFE, 0, 0, {}, 4);
    EXPECT_TRUE(sameBytes(Bytes(kEscapeReplyCode.begin(), kEscapeReplyCode.end()), code.data));
    EXPECT_TRUE(phone.escapeMode(0));
    // "AT\r" as two groups: FF FF 'A' 'T', then the last byte alone.
    host_->write(f.bulkOut, {0xFF, 0xFF, 'A', 'T', 0xFF, 0xFF, '\r'});
    // Only the data from the host is coded in groups here; the answers come back as plain text in
    // either mode.
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");
    // Vendor request 0xFF ends the mode, after which the same command has to work without any
    // group marks.
    EXPECT_EQ(host_->control(URB_FUNCTION_VENDOR_DEVICE, 0xFF, 0, 0, {}, 4).status, STATUS_SUCCESS);
    EXPECT_FALSE(phone.escapeMode(0));
    host_->write(f.bulkOut, bytesOf("AT\r"));
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");
}

TEST_F(PhoneTest, WmcModemWithAnotherCodeStaysPlain)
{
    FunctionOptions f;
    f.personality = Personality::WmcModem;
    // The same request is answered with a code other than kEscapeReplyCode, so it is the code
    // sent, not the request, that switches the mode.
    f.escapeCode = {1, 2, 3, 4};
    PhoneOptions o;
    o.functions = {f};
    SimPhone& phone = plug(o);
    EXPECT_TRUE(sameBytes({1, 2, 3, 4}, host_->control(URB_FUNCTION_VENDOR_DEVICE, 0xFE, 0, 0, {}, 4).data));
    EXPECT_FALSE(phone.escapeMode(0));
}

TEST_F(PhoneTest, DeviceManagementAnswersEncapsulatedCommands)
{
    // Runs with and without the interrupt pipe. Without it interruptIn is 0 and no notification
    // can be read, but the commands and answers on the control pipe have to work the same.
    for (bool interrupt : {true, false}) {
        FunctionOptions f;
        f.personality = Personality::DeviceManagement;
        f.interruptPipe = interrupt;
        PhoneOptions o;
        o.functions = {f};
        SimPhone& phone = plug(o);
        const std::uint8_t ep = phone.function(0).interruptIn;
        EXPECT_EQ(ep != 0, interrupt);
        EXPECT_EQ(host_->control(kClass, cdc::kGetEncapsulatedResponse, 0, 0, {}, 64).usbd, USBD_STATUS_STALL_PID)
            << "nothing queued";
        EXPECT_EQ(host_->control(kClass, cdc::kSendEncapsulatedCommand, 0, 0, bytesOf("AT\r")).status, STATUS_SUCCESS);
        if (interrupt) {
            // Notification 0x01 says that a response is available. It has no data of its own, only
            // the 8-byte header, so the host has to fetch the answer with a control request.
            EXPECT_TRUE(sameBytes({0xA1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, host_->read(ep, 16).data));
        }
        // A short buffer takes part of the answer; the rest is announced again.
        EXPECT_EQ(textOf(host_->control(kClass, cdc::kGetEncapsulatedResponse, 0, 0, {}, 4).data), "AT\r\r");
        if (interrupt) {
            EXPECT_EQ(host_->read(ep, 16).data.size(), 8u);
        }
        // The whole answer is "AT\r\r\nOK\r\n", 9 bytes. The 4-byte request took "AT\r\r", so
        // these 5 remain; what a short request leaves over must not be lost.
        EXPECT_EQ(textOf(host_->control(kClass, cdc::kGetEncapsulatedResponse, 0, 0, {}, 256).data), "\nOK\r\n");
        hub_.reset();
    }
}

TEST_F(PhoneTest, ObexDataInterfaceLoopsBack)
{
    SimPhone& phone = plug(Personality::Obex);
    const SimPhone::Function& f = phone.function(0);
    const Bytes connect = {0x80, 0x00, 0x07, 0x10, 0x00, 0x20, 0x00};
    host_->write(f.bulkOut, connect);
    // The read asks for the default 64 bytes and ends with the 7 that were written.
    EXPECT_TRUE(sameBytes(connect, host_->read(f.bulkIn).data));
}

TEST_F(PhoneTest, TerminalAdapterConfirmsMcpcRequestsWithAVendorNotification)
{
    SimPhone& phone = plug(Personality::TerminalAdapter);
    const std::uint8_t ep = phone.function(0).interruptIn;
    // The read waits before the request is sent, which lets the test see that the confirmation
    // does not come together with the end of the control request.
    auto confirm = host_->start(ep, 16);
    EXPECT_EQ(host_->control(kVendor, 0x62, 0x0000, 0, {0x02, 0x11}).status, STATUS_SUCCESS);
    EXPECT_FALSE(confirm->done()) << "the confirmation comes after its delay";
    hkernel::advanceMs(10);
    ASSERT_TRUE(confirm->done());
    EXPECT_TRUE(sameBytes({0xC1, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, confirm->result().data));
    // This time no read is waiting, so the confirmation has to be kept until the read below picks
    // it up. It carries the new mode 0x11 in its value field, where the one before had 0.
    EXPECT_EQ(host_->control(kVendor, 0x60, 0x0011, 0).status, STATUS_SUCCESS);
    hkernel::advanceMs(10);
    EXPECT_EQ(phone.mcpcMode(0), 0x11);
    EXPECT_TRUE(sameBytes({0xC1, 0x31, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00}, host_->read(ep, 16).data));
    // The request is the one accepted above; only the first data byte differs, 01 in place of 02,
    // and that alone makes it stall.
    EXPECT_EQ(host_->control(kVendor, 0x62, 0, 0, {0x01, 0x11}).usbd, USBD_STATUS_STALL_PID) << "set link data is 02 mode";
}

TEST_F(PhoneTest, TerminalAdapterThatNeverConfirms)
{
    FunctionOptions f;
    f.personality = Personality::TerminalAdapter;
    f.mcpcConfirms = false;
    PhoneOptions o;
    o.functions = {f};
    SimPhone& phone = plug(o);
    auto confirm = host_->start(phone.function(0).interruptIn, 16);
    // The request itself succeeds, so a driver can notice the missing confirmation only by a
    // timeout of its own.
    EXPECT_EQ(host_->control(kVendor, 0x63, 0, 0).status, STATUS_SUCCESS);
    hkernel::advanceMs(2000);
    EXPECT_FALSE(confirm->done());
    // The read has to be cancelled here, or TearDown would report it as still pending.
    EXPECT_EQ(host_->cancel(*confirm).usbd, USBD_STATUS_CANCELED);
}

TEST_F(PhoneTest, KlsiBridgeRegistersRequestsAndPacketData)
{
    SimPhone& phone = plug(Personality::Klsi);
    const SimPhone::Function& f = phone.function(0);
    // The index field names the register, 0x046A, whose four bytes come back.
    EXPECT_TRUE(sameBytes({0xFF, 0xFF, 0x24, 0xC0}, host_->control(kVendor, 0xFF, 7, 0x046A, {}, 4).data));
    // A fixed prefix, then the register address 6A 04 = 0x046A and the value FF DF 24 C0, both low
    // byte first. The value therefore reads back as 0xC024DFFF. The block after it differs in its
    // third byte, 05 in place of 04, and is refused.
    EXPECT_EQ(host_->control(kVendor, 0xFF, 0, 0, {0xB6, 0xC3, 0x04, 0x00, 0x00, 0x6A, 0x04, 0xFF, 0xDF, 0x24, 0xC0}).status,
              STATUS_SUCCESS);
    EXPECT_EQ(phone.klsiRegister(0, 0x046A), 0xC024DFFFu);
    EXPECT_EQ(host_->control(kVendor, 0xFF, 0, 0, {0xB6, 0xC3, 0x05, 0x00, 0x00, 0x6A, 0x04, 0, 0, 0, 0}).usbd,
              USBD_STATUS_STALL_PID)
        << "a write block with the wrong prefix";
    EXPECT_EQ(host_->control(kVendor, 0x01, 0, 0, {0x05, 0x0B, 0x08, 0x00, 0x00}).status, STATUS_SUCCESS);
    phone.setModemStatus(0, 0xB0);
    EXPECT_TRUE(sameBytes({0xB0, 0x00}, host_->control(kVendor, 0x02, 0, 0, {}, 2).data));
    // One 64-byte packet carrying "AT\r"; the answers come back with their length header.
    Bytes packet(64, 0);
    // The first two bytes are the payload length, low byte first. The phone has to take 3 bytes
    // from offset 2 and ignore the 59 zero bytes that fill the packet.
    packet[0] = 3;
    packet[2] = 'A';
    packet[3] = 'T';
    packet[4] = '\r';
    host_->write(f.bulkOut, packet);
    // Echo and answer come as two transfers, each with its own length header: 3 for "AT\r" and 6
    // for the OK with its line ends. readText() would mix these headers into the text, so the
    // transfers are read one by one.
    EXPECT_TRUE(sameBytes({0x03, 0x00, 'A', 'T', '\r'}, host_->read(f.bulkIn).data));
    EXPECT_TRUE(sameBytes({0x06, 0x00, '\r', '\n', 'O', 'K', '\r', '\n'}, host_->read(f.bulkIn).data));
}

TEST_F(PhoneTest, VendorBridgeRequestsAndRefusedDivisors)
{
    SimPhone& phone = plug(Personality::VendorBridge);
    const SimPhone::Function& f = phone.function(0);
    const Result prop = host_->control(kVendor, 0x0F, 0, 0, {}, 576);
    // An assertion that stops the test, because the next check takes the first four bytes of this
    // data.
    ASSERT_EQ(prop.data.size(), 576u);
    EXPECT_TRUE(sameBytes({0x40, 0x00, 0x02, 0x00}, Bytes(prop.data.begin(), prop.data.begin() + 4)));
    EXPECT_EQ(host_->control(kVendor, 0x10, 0, 0, {}, 19).data.size(), 19u);
    EXPECT_TRUE(sameBytes({0x30}, host_->control(kVendor, 0x08, 0, 0, {}, 1).data));
    EXPECT_EQ(host_->control(kVendor, 0x01, 64, 0).status, STATUS_SUCCESS);
    // Only the value 37 is refused from here on; it stands for a rate the phone does not support,
    // and the driver gets to know it as a stall of the control request.
    phone.refuseDivisor(0, 37);
    EXPECT_EQ(host_->control(kVendor, 0x01, 37, 0).usbd, USBD_STATUS_STALL_PID);
    // The block must have exactly 16 bytes: the same request with 15 stalls.
    EXPECT_EQ(host_->control(kVendor, 0x13, 0, 0, Bytes(16, 0)).status, STATUS_SUCCESS);
    EXPECT_EQ(host_->control(kVendor, 0x13, 0, 0, Bytes(15, 0)).usbd, USBD_STATUS_STALL_PID);
    EXPECT_EQ(host_->control(kVendor, 0x0B, 0, 0).usbd, USBD_STATUS_STALL_PID) << "not a request of the bridge";
    host_->write(f.bulkOut, bytesOf("AT\r"));
    // The data channel carries plain text without a length header, and the stalled control
    // requests before have not disturbed it.
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");
}

TEST_F(PhoneTest, StallNakAndUnplugFaults)
{
    SimPhone& phone = plug(Personality::AcmModem);
    const SimPhone::Function& f = phone.function(0);
    // A stall ends the pending read, and every transfer, until the pipe is reset.
    auto read = host_->start(f.bulkIn, 64);
    phone.stall(f.bulkIn);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->result().usbd, USBD_STATUS_STALL_PID);
    // The stall concerns the IN pipe alone, so the command still goes out. Its answer waits behind
    // the halted pipe and has to be there, complete, after the reset.
    EXPECT_EQ(host_->write(f.bulkOut, bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(host_->read(f.bulkIn).usbd, USBD_STATUS_STALL_PID);
    phone.device().resetPipe(f.bulkIn);
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");

    // NAK for 50 ms on the OUT pipe: the write waits, then goes through.
    phone.nak(f.bulkOut, 50);
    auto write = host_->start(f.bulkOut, 0, bytesOf("AT\r"));
    // The 50 ms are checked on both sides, at 49 and at 50, on the virtual clock.
    hkernel::advanceMs(49);
    EXPECT_FALSE(write->done());
    hkernel::advanceMs(1);
    ASSERT_TRUE(write->done());
    EXPECT_EQ(write->result().status, STATUS_SUCCESS);
    EXPECT_EQ(readText(f.bulkIn), "AT\r\r\nOK\r\n");

    // NAK for ever on the IN pipe: only a cancel ends the read.
    phone.nak(f.bulkIn, 0);
    // With data ready to send, it is the NAK that holds the read back and not an empty queue.
    phone.send(0, bytesOf("RING"));
    auto held = host_->start(f.bulkIn, 64);
    hkernel::advanceMs(1000);
    EXPECT_FALSE(held->done());
    EXPECT_EQ(host_->cancel(*held).usbd, USBD_STATUS_CANCELED);

    // Unplugged in the middle of a transfer: it ends with the device gone, and so does the next.
    auto interrupted = host_->start(f.interruptIn, 16);
    phone.unplug();
    ASSERT_TRUE(interrupted->done());
    // The read ends through the unplugging itself, without a cancel. The write after it goes to
    // another pipe and fails in the same way, as the whole device is gone.
    EXPECT_EQ(interrupted->result().status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(interrupted->result().usbd, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(host_->write(f.bulkOut, bytesOf("AT\r")).usbd, USBD_STATUS_DEVICE_GONE);
}

TEST_F(PhoneTest, MalformedDescriptorsAreReturnedAsScripted)
{
    SimPhone& phone = plug(Personality::AcmModem);
    Bytes config = host_->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 512).data;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The first damage adds 40 to the low byte of the total length: 67 becomes 107, which still
    // fits into one byte. The second hits offset 18, behind the 9-byte configuration and interface
    // descriptors, where the length of the CDC header stands. The third leaves 4 of the last
    // endpoint's 7 bytes, while the total length still says 67.
    const Case cases[] = {
        {"wTotalLength past the data", [](Bytes& c) { c[2] = static_cast<std::uint8_t>(c[2] + 40); }},
        {"a descriptor of length 1", [](Bytes& c) { c[9 + 9] = 1; }},
        {"a truncated endpoint", [](Bytes& c) { c.resize(c.size() - 3); }},
    };
    for (const Case& c : cases) {
        // Each case damages a copy of the good descriptor, so the faults do not add up.
        Bytes damaged = config;
        c.damage(damaged);
        phone.device().setConfiguration(0, damaged);
        // The count returned follows the bytes stored, not the total length they announce, so a
        // host sees the same mismatch as with a real faulty device.
        EXPECT_TRUE(sameBytes(damaged, host_->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 512).data)) << c.name;
        // Drivers commonly ask for the 9-byte header first to learn the total length, so this
        // request has to show the damaged header as well.
        EXPECT_TRUE(sameBytes(Bytes(damaged.begin(), damaged.begin() + 9),
                              host_->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9).data))
            << c.name << ": the first 9 bytes for a short request";
    }
}

} // namespace
