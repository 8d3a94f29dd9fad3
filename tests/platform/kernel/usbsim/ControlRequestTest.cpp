// URBs and internal IOCTLs sent straight to the hub PDO: control answers as scripted, the setup
// packet each URB function puts on the wire, idle notification and wait-wake.
#include "HostRequests.h"
#include "KernelTest.h"
#include "hkernel/UsbApi.h"
#include "usbsim/Expect.h"
#include "usbsim/UsbHub.h"

#include <memory>

namespace {

using namespace usbsim;
using namespace usbsim::host;

// Plugs a simulated device into a fresh hub for each test. No driver is loaded: the tests send
// their requests to pdo_ themselves through send(), so the hub and the device are exercised alone.
class ControlRequestTest : public hkernel::testing::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        hub_ = std::make_unique<UsbHub>();
        ConfigurationInfo c;
        // One interface with a single interrupt IN endpoint, 0x81 with 16-byte packets, which the
        // clear-feature test needs as a pipe to halt.
        c.interfaces = {InterfaceInfo{0, 0, 0x02, 0x02, 0x01, 0, {}, {{0x81, 0x03, 16, 8, {}}}}};
        device_ = std::make_unique<UsbDevice>(deviceDescriptor({}), std::vector<Bytes>{configurationDescriptor(c)});
        pdo_ = hub_->plug(*device_);
    }
    void TearDown() override
    {
        // A test has to see its requests completed or cancelled, or this report is not empty. The
        // hub is then destroyed by hand while the plugged device still exists; plain member
        // destruction runs in reverse order and would destroy device_ first.
        EXPECT_EQ(hub_->pendingReport(), "");
        hub_.reset();
        KernelTest::TearDown();
    }

    std::unique_ptr<UsbHub> hub_;
    std::unique_ptr<UsbDevice> device_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

TEST_F(ControlRequestTest, ControlAnswersEndAsScripted)
{
    struct Case {
        const char* name;
        ControlAnswer answer;
        NTSTATUS status;
        USBD_STATUS usbd;
        ULONG length;
    };
    // The URB below offers 8 bytes. Three scripted bytes therefore come back with length 3, while
    // 12 are cut to 8 and still count as success. The two failures must set the length to 0, so a
    // caller cannot take the size it asked for as data received.
    const Case cases[] = {
        {"success", ControlAnswer::ok({1, 2, 3}), STATUS_SUCCESS, USBD_STATUS_SUCCESS, 3},
        {"truncated to the buffer", ControlAnswer::ok(Bytes(12, 0xAA)), STATUS_SUCCESS, USBD_STATUS_SUCCESS, 8},
        {"stall", ControlAnswer::stall(), STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 0},
        {"not responding", ControlAnswer::noResponse(), STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING, 0},
    };
    for (const Case& c : cases) {
        // The same request is scripted anew in each round, so the cases differ in the answer
        // alone.
        device_->scriptControl(0xC0, 0x42, c.answer);
        std::uint8_t buffer[8] = {};
        URB urb = vendorIn(0x42, 0x1234, 0x0005, buffer, sizeof buffer);
        auto sent = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
        EXPECT_EQ(sent->status, c.status) << c.name;
        EXPECT_EQ(urb.UrbHeader.Status, c.usbd) << c.name;
        EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, c.length) << c.name;
    }
    // The 16-bit setup fields travel low byte first: value 0x1234 becomes 34 12, index 0x0005
    // becomes 05 00 and the 8-byte buffer gives length 08 00. 0xC0 marks an IN vendor request to
    // the device.
    EXPECT_TRUE(sameBytes({0xC0, 0x42, 0x34, 0x12, 0x05, 0x00, 0x08, 0x00}, device_->controlLog()[0].setup.bytes()));
}

TEST_F(ControlRequestTest, UnknownRequestsStallAndAGoneDeviceFailsEverythingAfter)
{
    std::uint8_t buffer[4];
    // Nothing was scripted for request 0x99, and an unscripted vendor request ends in a stall, not
    // in an empty success.
    URB unknown = vendorIn(0x99, 0, 0, buffer, sizeof buffer);
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &unknown)->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(unknown.UrbHeader.Status, USBD_STATUS_STALL_PID);

    device_->scriptControl(0xC0, 0x01, ControlAnswer::gone());
    URB gone = vendorIn(0x01, 0, 0, buffer, sizeof buffer);
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &gone)->status, STATUS_DEVICE_NOT_CONNECTED);
    // This is request 0x99 again, which stalled while the device was there. That it now reports
    // the device gone shows that the state outlasts the one scripted answer.
    URB after = vendorIn(0x99, 0, 0, buffer, sizeof buffer);
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &after)->status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(after.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // Starting from 0xFF proves that the hub wrote the 0. The port query itself still succeeds
    // without a device; the 0 has neither the enabled nor the connected bit set.
    ULONG port = 0xFF;
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port)->status, STATUS_SUCCESS);
    EXPECT_EQ(port, 0u);
}

TEST_F(ControlRequestTest, LateAnswersArriveOnTheVirtualClockAndNeverAnswersWaitForCancel)
{
    std::uint8_t buffer[4] = {};
    device_->scriptControl(0xC0, 0x10, ControlAnswer::late(30, {0x5A}));
    URB late = vendorIn(0x10, 0, 0, buffer, sizeof buffer);
    auto sent = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &late);
    // The answer is due at 30 ms of virtual time. Advancing 29 and then 1 checks both sides of
    // that moment without any real waiting.
    hkernel::advanceMs(29);
    EXPECT_EQ(sent->status, STATUS_PENDING);
    hkernel::advanceMs(1);
    EXPECT_EQ(sent->status, STATUS_SUCCESS);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(late.UrbControlVendorClassRequest.TransferBufferLength, 1u);

    device_->scriptControl(0xC0, 0x11, ControlAnswer::never());
    URB never = vendorIn(0x11, 0, 0, buffer, sizeof buffer);
    auto waiting = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &never);
    // A full virtual second passes to show that no timeout ends the request. The cancel below has
    // to complete it at once, because the status is read straight after and the URB and buffer are
    // locals of this test.
    hkernel::advanceMs(1000);
    EXPECT_EQ(waiting->status, STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(waiting->irp));
    EXPECT_EQ(waiting->status, STATUS_CANCELLED);
    EXPECT_EQ(never.UrbHeader.Status, USBD_STATUS_CANCELED);
}

TEST_F(ControlRequestTest, UrbFunctionsPutTheirSetupPacketOnTheWire)
{
    // The handler accepts whatever data stage arrives; the bytes themselves are checked against
    // the log at the end.
    device_->onControl(0x21, 0x20, [](const SetupPacket&, const Bytes&) { return ControlAnswer::ok(); });
    // A CDC line coding: the rate 0x0001C200 = 115200 with its low byte first, then one stop bit,
    // no parity and 8 data bits.
    std::uint8_t coding[7] = {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08};
    URB cls{};
    auto& c = cls.UrbControlVendorClassRequest;
    c.Hdr.Length = sizeof(c);
    c.Hdr.Function = URB_FUNCTION_CLASS_INTERFACE;
    c.Request = 0x20;
    // The interface number goes into wIndex. TransferFlags stays 0, which makes this an OUT
    // request, so the request type on the wire is 0x21 and not 0xA1.
    c.Index = 0;
    c.TransferBuffer = coding;
    c.TransferBufferLength = sizeof coding;
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &cls)->status, STATUS_SUCCESS);

    URB feature{};
    feature.UrbControlFeatureRequest.Hdr.Length = sizeof(feature.UrbControlFeatureRequest);
    feature.UrbControlFeatureRequest.Hdr.Function = URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
    feature.UrbControlFeatureRequest.Index = 0x81;
    // The endpoint is halted first, because clearing a halt that was never set would prove
    // nothing.
    device_->halt(0x81);
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &feature)->status, STATUS_SUCCESS);
    EXPECT_FALSE(device_->halted(0x81));

    std::uint8_t status[2];
    URB get{};
    get.UrbControlGetStatusRequest.Hdr.Length = sizeof(get.UrbControlGetStatusRequest);
    get.UrbControlGetStatusRequest.Hdr.Function = URB_FUNCTION_GET_STATUS_FROM_DEVICE;
    get.UrbControlGetStatusRequest.TransferBuffer = status;
    get.UrbControlGetStatusRequest.TransferBufferLength = 2;
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &get)->status, STATUS_SUCCESS);

    const std::vector<LogEntry> log = device_->controlLog();
    ASSERT_EQ(log.size(), 3u);
    // The URB function picks the first byte: 0x21 is class, interface, OUT; 0x02 is standard,
    // endpoint, OUT; 0x80 is standard, device, IN. For the clear-feature and get-status URBs the
    // request codes 0x01 and 0x00 come from the function too, since the test sets no request field
    // there.
    EXPECT_TRUE(sameSetups({{0x21, 0x20, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00},
                            {0x02, 0x01, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00},
                            {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
                           log));
    EXPECT_TRUE(sameBytes(Bytes(coding, coding + 7), log[0].data));
}

// A global, because the idle callback is a plain function and gets no context here. The test sets
// it to 0 itself, so repeated runs in one process start alike.
int idleCalls = 0;
void onIdle(PVOID) { ++idleCalls; }

TEST_F(ControlRequestTest, IdleNotificationCallsBackOnRequestAndEndsOnD0OrCancel)
{
    idleCalls = 0;
    // The pending request refers to this record, so it has to live until the last idle request has
    // ended.
    USB_IDLE_CALLBACK_INFO info{&onIdle, nullptr};
    auto idle = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    EXPECT_EQ(idle->status, STATUS_PENDING);
    EXPECT_TRUE(hub_->idleCallback(pdo_));
    EXPECT_EQ(idleCalls, 1);
    // The callback does not end the first request, so a second one for the same PDO is turned away
    // as busy.
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info)->status, STATUS_DEVICE_BUSY);

    // Power down, then back to D0: the idle request ends with success.
    for (DEVICE_POWER_STATE state : {PowerDeviceD2, PowerDeviceD0}) {
        // This IRP is built by hand because send() fills in the major and minor codes of a power
        // request but not its power type and state. It reuses Sent for the completion and for
        // freeing the IRP.
        auto sent = std::make_unique<Sent>();
        KeInitializeEvent(&sent->done, NotificationEvent, FALSE);
        sent->irp = IoAllocateIrp(pdo_->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(sent->irp);
        next->MajorFunction = IRP_MJ_POWER;
        next->MinorFunction = IRP_MN_SET_POWER;
        next->Parameters.Power.Type = DevicePowerState;
        next->Parameters.Power.State.DeviceState = state;
        IoSetCompletionRoutine(sent->irp, &Sent::completed, sent.get(), TRUE, TRUE, TRUE);
        PoCallDriver(pdo_, sent->irp);
        EXPECT_EQ(sent->status, STATUS_SUCCESS);
    }
    EXPECT_EQ(idle->status, STATUS_SUCCESS);

    // The first request has ended, so the hub takes a new one instead of answering busy. The same
    // holds for the third, which follows the cancelled one.
    auto again = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    EXPECT_TRUE(IoCancelIrp(again->irp));
    EXPECT_EQ(again->status, STATUS_CANCELLED);
    auto scripted = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    // Here the test picks the final status, which lets it play a device that vanished while idle.
    EXPECT_TRUE(hub_->completeIdle(pdo_, STATUS_NO_SUCH_DEVICE));
    EXPECT_EQ(scripted->status, STATUS_NO_SUCH_DEVICE);
}

TEST_F(ControlRequestTest, WaitWakeStaysPendingUntilTheDeviceWakesOrIsRemoved)
{
    // For a power IRP, send() ignores the code and the argument, so 0 and nullptr are only
    // placeholders.
    auto wake = send(pdo_, 0, nullptr, IRP_MJ_POWER, IRP_MN_WAIT_WAKE);
    EXPECT_TRUE(hub_->waitWakePending(pdo_));
    EXPECT_TRUE(hub_->wake(pdo_));
    EXPECT_EQ(wake->status, STATUS_SUCCESS);

    auto second = send(pdo_, 0, nullptr, IRP_MJ_POWER, IRP_MN_WAIT_WAKE);
    // Unplugging has to complete the waiting IRP; otherwise TearDown would find it still pending.
    hub_->unplug(pdo_);
    EXPECT_EQ(second->status, STATUS_NO_SUCH_DEVICE);
}

} // namespace

namespace {

// A composite device: a communication interface with a notification pipe and a data interface
// with an alternate setting that has its bulk pipes.
class CompositeTest : public ControlRequestTest {
protected:
    // Calls the SetUp of KernelTest directly, since the one in ControlRequestTest would plug its
    // own single-interface device. TearDown is inherited unchanged.
    void SetUp() override
    {
        KernelTest::SetUp();
        hub_ = std::make_unique<UsbHub>();
        ConfigurationInfo c;
        // The extra bytes 05 24 00 10 01 are a CDC header descriptor for version 1.10, carried
        // between the interface and its endpoint 0x83.
        InterfaceInfo comm{0, 0, 0x02, 0x02, 0x01, 0, {5, 0x24, 0x00, 0x10, 0x01}, {{0x83, 0x03, 16, 10, {}}}};
        // Setting 0 has no endpoints, so selecting the configuration gives the data interface no
        // pipes; they come with setting 1.
        InterfaceInfo dataIdle{1, 0, 0x0A, 0, 0, 0, {}, {}};
        InterfaceInfo dataOn{1, 1, 0x0A, 0, 0, 0, {}, {{0x84, 0x02, 64, 0, {}}, {0x04, 0x02, 64, 0, {}}}};
        c.interfaces = {comm, dataIdle, dataOn};
        config_ = configurationDescriptor(c);
        device_ = std::make_unique<UsbDevice>(deviceDescriptor({}), std::vector<Bytes>{config_});
        pdo_ = hub_->plug(*device_);
    }
    // Kept for the whole test, because the parsed interface descriptors are pointers into these
    // bytes.
    Bytes config_;
};

TEST_F(CompositeTest, SelectsInterfacesFillsPipesAndDeliversNotifications)
{
    auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config_.data());
    // The three -1 arguments match any class, subclass and protocol, so the search goes by
    // interface number and setting 0. The entry with a null descriptor ends the list.
    USBD_INTERFACE_LIST_ENTRY list[3] = {{USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 0, -1, -1, -1), nullptr},
                                         {USBD_ParseConfigurationDescriptorEx(cd, cd, 1, 0, -1, -1, -1), nullptr},
                                         {nullptr, nullptr}};
    ASSERT_NE(list[0].InterfaceDescriptor, nullptr);
    // Allocates the URB from pool and points each Interface in the list into it. Everything read
    // through the list must therefore be read before ExFreePool(select).
    PURB select = USBD_CreateConfigurationRequestEx(cd, list);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, select)->status, STATUS_SUCCESS);
    EXPECT_EQ(list[0].Interface->NumberOfPipes, 1u);
    EXPECT_EQ(list[0].Interface->Class, 0x02);
    // A copy, not a reference: the pipe handle is used for the read below, long after the URB is
    // freed.
    const USBD_PIPE_INFORMATION notify = list[0].Interface->Pipes[0];
    EXPECT_EQ(notify.PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(notify.Interval, 10);
    EXPECT_EQ(list[1].Interface->NumberOfPipes, 0u);
    USBD_CONFIGURATION_HANDLE handle = select->UrbSelectConfiguration.ConfigurationHandle;
    ExFreePool(select);

    // The data interface's alternate setting 1 brings its bulk pipes.
    std::vector<std::uint8_t> storage(GET_SELECT_INTERFACE_REQUEST_SIZE(2));
    // Typed as the request it holds: the buffer is smaller than a whole URB union.
    auto* alt = reinterpret_cast<struct _URB_SELECT_INTERFACE*>(storage.data());
    alt->Hdr.Length = static_cast<USHORT>(storage.size());
    alt->Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    alt->ConfigurationHandle = handle;
    // Interface.Length tells the hub how many pipe entries there is room for, here two for the
    // bulk pair.
    alt->Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(2));
    alt->Interface.InterfaceNumber = 1;
    alt->Interface.AlternateSetting = 1;
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, reinterpret_cast<PURB>(alt))->status, STATUS_SUCCESS);
    EXPECT_EQ(alt->Interface.NumberOfPipes, 2u);
    EXPECT_EQ(alt->Interface.Pipes[0].EndpointAddress, 0x84);
    EXPECT_EQ(device_->alternateSetting(1), 1);
    // SET_CONFIGURATION carries configuration value 1 in wValue. SET_INTERFACE carries the setting
    // in wValue and the interface in wIndex, both 1 here. Parsing the descriptors caused no
    // traffic.
    EXPECT_TRUE(sameSetups({{0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
                            {0x01, 0x0B, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
                           device_->log()));

    // A SERIAL_STATE notification on the interrupt pipe completes the pending read.
    std::uint8_t buffer[16] = {};
    URB read{};
    auto& t = read.UrbBulkOrInterruptTransfer;
    t.Hdr.Length = sizeof(t);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = notify.PipeHandle;
    // The notification has 10 bytes and the buffer 16, so the read ends short and the flag allows
    // that.
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = buffer;
    t.TransferBufferLength = sizeof buffer;
    auto pending = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &read);
    EXPECT_EQ(pending->status, STATUS_PENDING);
    // An 8-byte header with length field 2, followed by the two state bytes 03 00.
    const Bytes serialState{0xA1, 0x20, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00};
    device_->pushIn(0x83, serialState);
    hub_->deliver(pdo_);
    EXPECT_EQ(pending->status, STATUS_SUCCESS);
    EXPECT_EQ(t.TransferBufferLength, serialState.size());
    EXPECT_EQ(device_->log().back().kind, LogEntry::Kind::Interrupt);
    EXPECT_TRUE(sameBytes(serialState, device_->log().back().data));
}

TEST_F(CompositeTest, AnInterfaceEntryTooSmallForItsPipesIsRefused)
{
    std::vector<std::uint8_t> storage(GET_SELECT_CONFIGURATION_REQUEST_SIZE(1, 1));
    // Typed as the request it holds: the buffer is smaller than a whole URB union.
    auto* urb = reinterpret_cast<struct _URB_SELECT_CONFIGURATION*>(storage.data());
    urb->Hdr.Length = static_cast<USHORT>(storage.size());
    urb->Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    // The change goes into a copy, which has to stay alive while the URB points to it.
    Bytes oneInterface = config_;
    oneInterface[4] = 1; // bNumInterfaces: only the data interface, whose setting 1 has two pipes
    urb->ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(oneInterface.data());
    // There is room for one pipe while setting 1 has two. The hub must refuse the URB rather than
    // write a second pipe entry past the end of storage.
    urb->Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(1));
    urb->Interface.InterfaceNumber = 1;
    urb->Interface.AlternateSetting = 1;
    EXPECT_EQ(send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, reinterpret_cast<PURB>(urb))->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb->Hdr.Status, USBD_STATUS_INTERFACE_NOT_FOUND);
}

// Needs no fixture, as it only checks the text of a failed comparison. The third bytes differ, 03
// against 00, and offsets count from 0, hence offset 2.
TEST(UsbSimLog, AMismatchPrintsBothSidesInHex)
{
    const ::testing::AssertionResult r = sameBytes({0x21, 0x22, 0x03}, {0x21, 0x22, 0x00});
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("offset 2"), std::string::npos);
    EXPECT_NE(std::string(r.message()).find("expected: [21 22 03]"), std::string::npos);
    EXPECT_NE(std::string(r.message()).find("actual: [21 22 00]"), std::string::npos);
}

} // namespace
