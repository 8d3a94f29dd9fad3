// The CDC ACM serial driver's USB side over the simulated CDC ACM phone: the configuration and
// its pipes, class requests only with an interrupt pipe, the line control register and the line
// coding, SERIAL_STATE notifications into the emulated registers, and URB submission with its
// 1 s limit below DISPATCH_LEVEL and fire-and-forget at it.
#include "AcmFixture.h"

#include <algorithm>

#include "usbsim/Expect.h"

namespace {

using namespace acmtest;
using usbsim::Bytes;
using usbsim::LogEntry;

// Options for a phone with a single function. By default it has an interrupt pipe and its bulk
// pair on alternate setting 0; dataOnAlternate moves the bulk pair to setting 1.
usbsim::PhoneOptions acm(bool interruptPipe = true, bool dataOnAlternate = false)
{
    usbsim::FunctionOptions f;
    f.interruptPipe = interruptPipe;
    f.dataOnAlternate = dataOnAlternate;
    usbsim::PhoneOptions o;
    o.functions = {f};
    return o;
}

// Bits 5 and 6 of the request type tell standard, class and vendor requests apart, and class is
// 0x20. So 0x21 and 0xA1 pass (0xA1 & 0x60 = 0x20), while the standard 0x80 does not. The entries
// are copied in log order, so the result stays usable after clearLog().
std::vector<LogEntry> classRequests(usbsim::SimPhone& phone)
{
    std::vector<LogEntry> out;
    for (const LogEntry& e : phone.device().controlLog())
        if ((e.setup.requestType & 0x60) == 0x20)
            out.push_back(e);
    return out;
}

class AcmUsbTest : public AcmDeviceTest {};

TEST_F(AcmUsbTest, StartSelectsTheConfigurationAndTakesItsPipes)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmUartState* uart = started(pdo)->Uart;
    // Bit 7 of an endpoint address is the direction: 0x81 and 0x82 are IN, 0x03 is OUT.
    EXPECT_EQ(uart->InterruptPipe.EndpointAddress, 0x81);
    EXPECT_EQ(uart->BulkInPipe.EndpointAddress, 0x82);
    EXPECT_EQ(uart->BulkOutPipe.EndpointAddress, 0x03);
    EXPECT_EQ(uart->ControlInterface, 0);
    EXPECT_EQ(uart->AlternateMark, 0);
    EXPECT_EQ(port(pdo)->RemoteWakeup, 1);
    EXPECT_EQ(phones_[0]->device().currentConfiguration(), 1);
    const std::vector<LogEntry> log = phones_[0]->device().controlLog();
    ASSERT_FALSE(log.empty());
    // GET_DESCRIPTOR with value 0x0200, which is configuration descriptor index 0. The length
    // bytes 09 02 are little-endian, so 0x0209 = 521.
    EXPECT_TRUE(usbsim::sameBytes({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x02}, log[0].setup.bytes()))
        << "one read of 521 bytes";
    EXPECT_TRUE(uart->NotificationActive);
    remove(pdo);
}

TEST_F(AcmUsbTest, StartResetsThePortWithTheDefaultLineCodingAndEveryLineOff)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    std::vector<int> requests;
    for (const LogEntry& e : classRequests(*phones_[0]))
        requests.push_back(e.setup.request);
    // With fewer than two requests, the first and the last would be the same entry, or none at
    // all, and the order checks below would mean nothing.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], 0x21) << "GET_LINE_CODING first";
    EXPECT_EQ(requests.back(), 0x20) << "then SET_LINE_CODING";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 0x22), 0) << "no line was on to switch off";
    const usbsim::LineCoding coding = phones_[0]->lineCoding(0);
    EXPECT_EQ(coding.rate, 19200u);
    EXPECT_EQ(coding.dataBits, 8);
    EXPECT_EQ(coding.parity, 0);
    EXPECT_EQ(coding.stopBits, 0);
    EXPECT_EQ(p->Uart->Mcr, 0);
    EXPECT_EQ(p->HoldingEmpty, 1);
    EXPECT_FALSE(p->PortOpen);
    remove(pdo);
}

TEST_F(AcmUsbTest, AConfigurationLongerThan521BytesIsReadTwice)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    usbsim::UsbDevice& device = phones_[0]->device();
    // A copy is extended and put back before started(), because the driver reads the configuration
    // during the start.
    Bytes config = *device.configurationByValue(1);
    for (int i = 0; i < 3; ++i) { // vendor descriptors after the endpoints
        // The length byte 200 counts the two header bytes and the 198 filler bytes. Three of these
        // add 600 bytes, which passes the 521-byte first read whatever the original size was.
        config.push_back(200);
        config.push_back(0xFF);
        config.insert(config.end(), 198, 0x5A);
    }
    // wTotalLength sits in bytes 2 and 3, low byte first. It has to match the grown size, since
    // the second read is expected to ask for exactly that many bytes.
    config[2] = static_cast<std::uint8_t>(config.size());
    config[3] = static_cast<std::uint8_t>(config.size() >> 8);
    device.setConfiguration(0, config);
    AcmUartState* uart = started(pdo)->Uart;
    std::vector<std::uint16_t> lengths;
    for (const LogEntry& e : device.controlLog())
        if (e.setup.request == 0x06 && e.setup.value == 0x0200)
            lengths.push_back(e.setup.length);
    // The first read has the fixed length and the second the full size. The bulk OUT check that
    // follows shows that the vendor descriptors do not disturb the pipes.
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{521, static_cast<std::uint16_t>(config.size())}));
    EXPECT_EQ(uart->BulkOutPipe.EndpointAddress, 0x03);
    remove(pdo);
}

TEST_F(AcmUsbTest, ASubclass0BFunctionIsMarkedForItsAlternateSetting)
{
    PDEVICE_OBJECT pdo = phone("COM7", acm(true, true));
    AcmUartState* uart = started(pdo)->Uart;
    EXPECT_EQ(uart->AlternateMark, 1);
    EXPECT_EQ(uart->ControlInterface, 0);
    EXPECT_EQ(uart->BulkInPipe.PipeHandle, nullptr) << "the bulk pair is on alternate setting 1";
    remove(pdo);
}

TEST_F(AcmUsbTest, TheDataInterfaceOfA0BFunctionGetsItsPipesOnAlternateSetting1)
{
    PDEVICE_OBJECT pdo = phone("COM7", acm(true, true));
    AcmPortExtension* p = started(pdo);
    // Interface 1 is the data interface. Selecting setting 1 fills in the bulk pipes that the
    // start left without handles.
    ASSERT_EQ(AcmSelectAlternateSetting(p, 1, 1), STATUS_SUCCESS);
    EXPECT_EQ(phones_[0]->device().alternateSetting(1), 1);
    EXPECT_EQ(p->Uart->BulkInPipe.EndpointAddress, 0x82);
    EXPECT_EQ(p->Uart->BulkOutPipe.EndpointAddress, 0x03);
    EXPECT_EQ(p->Uart->BulkOutPipe.MaximumTransferSize, 4096u);
    ASSERT_EQ(AcmSelectAlternateSetting(p, 1, 0), STATUS_SUCCESS);
    EXPECT_EQ(phones_[0]->device().alternateSetting(1), 0);
    // Settings 0 and 1 were both accepted above; a number the interface does not have is turned
    // down with an error.
    EXPECT_EQ(AcmSelectAlternateSetting(p, 1, 2), STATUS_INVALID_PARAMETER);
    remove(pdo);
}

TEST_F(AcmUsbTest, ModemControlWritesSendTheLineStateOnlyWhenDtrOrRtsChange)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    phones_[0]->device().clearLog();
    // The cases build on each other, so their order matters. 0x01 raises DTR (bit 0); 0x09 adds
    // only bit 3, which is no line of the phone, so nothing is sent; 0x0B adds RTS (bit 1) and
    // sends 3; 0x08 drops both lines and sends 0.
    const struct {
        UCHAR mcr;
        std::vector<USHORT> sent; // wValues of SET_CONTROL_LINE_STATE
    } cases[] = {{0x01, {0x0001}}, {0x09, {}}, {0x0B, {0x0003}}, {0x08, {0x0000}}};
    for (const auto& c : cases) {
        phones_[0]->device().clearLog();
        AcmWriteModemControl(p, c.mcr);
        std::vector<USHORT> sent;
        for (const LogEntry& e : classRequests(*phones_[0]))
            if (e.setup.request == 0x22)
                sent.push_back(e.setup.value);
        EXPECT_EQ(sent, c.sent) << int(c.mcr);
        // The register keeps the whole written value, including bit 3, which never reaches the
        // phone.
        EXPECT_EQ(p->Uart->Mcr, c.mcr);
    }
    remove(pdo);
}

TEST_F(AcmUsbTest, WithoutAnInterruptPipeNoClassRequestIsSent)
{
    PDEVICE_OBJECT pdo = phone("COM7", acm(false));
    AcmPortExtension* p = started(pdo);
    EXPECT_EQ(AcmSetLineCoding(p), STATUS_SUCCESS);
    EXPECT_EQ(AcmGetLineCoding(p), STATUS_SUCCESS);
    // Both lines are set by hand so that there would be a state to send. The call still reports
    // success without any transfer.
    p->Uart->ControlLineState = 3;
    EXPECT_EQ(AcmSetControlLineState(p), STATUS_SUCCESS);
    EXPECT_TRUE(classRequests(*phones_[0]).empty());
    EXPECT_TRUE(p->Uart->NotificationActive) << "open is not refused";
    // Bit 5 of the modem status is DSR and bit 1 is its change flag, together 0x22.
    EXPECT_EQ(p->Uart->Msr & 0x22, 0x22) << "DSR on, with its delta";
    remove(pdo);
}

TEST_F(AcmUsbTest, LineControlRegisterAndLineCodingFollowEachOther)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    AcmUartState* uart = p->Uart;
    // The phone's coding as the start's port reset left it: 19200 bits/s, 8 data bits, no
    // parity, one stop bit.
    ASSERT_EQ(AcmGetLineCoding(p), STATUS_SUCCESS);
    // 0x03 is eight data bits in bits 0-1, one stop bit (bit 2 clear) and no parity (bit 3 clear).
    EXPECT_EQ(uart->Lcr, 0x03);
    struct Case {
        UCHAR lcr;
        Bytes coding; // what SET_LINE_CODING carries (19200 bits/s)
    };
    // The coding is the rate in four little-endian bytes (0x4B00 = 19200), then stop bits (0 one,
    // 1 one and a half, 2 two), parity (0 none, 1 odd, 2 even) and data bits. For 0x1B, bits 0-1
    // are 3 for 8 data bits, bit 2 is clear for one stop bit and bits 3-5 are 011 for even parity.
    // With five data bits, a set bit 2 means 1.5 stop bits, as in 0x04. The last case relies on
    // the one before it, whose parity was none.
    const Case cases[] = {
        {0x1B, {0x00, 0x4B, 0x00, 0x00, 0x00, 0x02, 0x08}}, // 8E1
        {0x0E, {0x00, 0x4B, 0x00, 0x00, 0x02, 0x01, 0x07}}, // 7O2
        {0x04, {0x00, 0x4B, 0x00, 0x00, 0x01, 0x00, 0x05}}, // 5N1.5
        {0x30, {0x00, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x05}}, // a reserved parity pattern keeps the parity
    };
    for (const Case& c : cases) {
        phones_[0]->device().clearLog();
        ASSERT_EQ(AcmWriteLineControl(p, c.lcr), STATUS_SUCCESS);
        const std::vector<LogEntry> sent = classRequests(*phones_[0]);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup.request, 0x20);
        EXPECT_TRUE(usbsim::sameBytes(c.coding, sent[0].data)) << int(c.lcr);
        EXPECT_EQ(uart->Lcr, c.lcr);
    }
    phones_[0]->device().clearLog();
    // The low six bits of 0x70 are 0x30, the value already in the register. Only bit 6 differs,
    // and that is no part of the line coding, so no request goes out.
    EXPECT_EQ(AcmWriteLineControl(p, 0x70), STATUS_SUCCESS) << "bits 0-5 as they are";
    EXPECT_TRUE(classRequests(*phones_[0]).empty());
    // A refused SET_LINE_CODING leaves the register as it was.
    phones_[0]->device().scriptControl(0x21, 0x20, usbsim::ControlAnswer::stall());
    EXPECT_FALSE(NT_SUCCESS(AcmWriteLineControl(p, 0x03)));
    // This is still the value of the last accepted case: neither bit 6 of the 0x70 write nor the
    // refused 0x03 was stored.
    EXPECT_EQ(uart->Lcr, 0x30);
    remove(pdo);
}

TEST_F(AcmUsbTest, SerialStateNotificationsSetTheModemAndLineStatus)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmUartState* uart = started(pdo)->Uart;
    phones_[0]->serialState(0, 0x0003);
    EXPECT_EQ(uart->LastSerialState, 0x0003);
    // 0xAA is bits 7 and 5 for DCD and DSR and bits 3 and 1 for their changes. Bit 4, CTS, stays
    // clear.
    EXPECT_EQ(uart->Msr, 0xAA) << "DCD and DSR with their deltas; CTS is not the phone's";
    EXPECT_EQ(uart->PendingSources, ACM_SOURCE_MODEM_STATUS);
    // Reading the interrupt identification takes the reported source off the pending set, so the
    // second read gives 0xE1, whose set bit 0 means no interrupt.
    EXPECT_EQ(AcmReadIir(uart), 0xE0);
    EXPECT_EQ(AcmReadIir(uart), 0xE1) << "nothing left";
    // The low four bits are the change flags. Clearing them here stands for the read that would
    // normally do so.
    uart->Msr &= 0xF0; // the engine read the modem status
    phones_[0]->serialState(0, 0x0003);
    EXPECT_EQ(uart->PendingSources, 0) << "an identical state raises nothing";
    // Bit 5 is parity and bit 6 overrun. Bits 0 and 1 stay as they were, so only the line status
    // source is raised. In the line status register the two errors become bits 2 and 1, together
    // 0x06.
    phones_[0]->serialState(0, 0x0063); // overrun and parity error
    EXPECT_EQ(uart->Lsr & 0x1E, 0x06);
    EXPECT_EQ(uart->PendingSources, ACM_SOURCE_LINE_STATUS);
    // Every source at once: line status, receive data, transmit empty, modem status.
    uart->PendingSources = 0x0F;
    // Each read reports the most urgent source left and clears it, in the UART's priority order,
    // until 0xE1 says that none remains.
    const UCHAR order[] = {0xE6, 0xE4, 0xE2, 0xE0, 0xE1};
    for (UCHAR expected : order)
        EXPECT_EQ(AcmReadIir(uart), expected);
    remove(pdo);
}

TEST_F(AcmUsbTest, ASynchronousRequestNotDoneInOneSecondTimesOut)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    // Scripted only after started(), because the start sends GET_LINE_CODING itself and would run
    // into the same silence.
    phones_[0]->device().scriptControl(0xA1, 0x21, usbsim::ControlAnswer::never());
    const std::int64_t before = nowMs();
    EXPECT_EQ(AcmGetLineCoding(p), STATUS_IO_TIMEOUT);
    EXPECT_EQ(nowMs() - before, 1000);
    EXPECT_EQ(hub_->pendingCount(pdo), 1u) << "only the notification transfer: the request was cancelled";
    remove(pdo);
}

TEST_F(AcmUsbTest, AtDispatchLevelRequestsGoOutWithoutWaiting)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    p->Uart->ControlLineState = 0x0003;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // A thread must not block at DISPATCH_LEVEL, so the call returns STATUS_PENDING and the
    // transfer finishes later, during settle().
    EXPECT_EQ(AcmSetControlLineState(p), STATUS_PENDING);
    KeLowerIrql(old);
    settle();
    EXPECT_EQ(phones_[0]->controlLineState(0), 0x0003);
    // The count of requests in flight must come back to zero once the request has completed.
    EXPECT_EQ(p->AsyncUrbs, 0);
    remove(pdo);
}

TEST_F(AcmUsbTest, PowerUpWorkRestartsNotificationsAndResendsTheLineState)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    // Aborting the pipe ends the pending notification transfer, which clears NotificationActive.
    // The assertion below makes sure that the restart is really tested.
    AcmAbortPipe(p, p->Uart->InterruptPipe); // notifications stopped, as after a power-down
    ASSERT_FALSE(p->Uart->NotificationActive);
    p->Uart->ControlLineState = 0x0003;
    phones_[0]->device().clearLog();
    ASSERT_EQ(AcmQueuePowerUpWork(p), STATUS_SUCCESS);
    settle();
    EXPECT_TRUE(p->Uart->NotificationActive);
    std::vector<USHORT> sent;
    for (const LogEntry& e : classRequests(*phones_[0]))
        if (e.setup.request == 0x22)
            sent.push_back(e.setup.value);
    // The lines are first reported off and then as they were, so the phone sees them drop and rise
    // again.
    EXPECT_EQ(sent, (std::vector<USHORT>{0x0000, 0x0003}));
    remove(pdo);
}

TEST_F(AcmUsbTest, AnUnpluggedPhoneEndsTheNotifications)
{
    PDEVICE_OBJECT pdo = phone("COM7");
    AcmPortExtension* p = started(pdo);
    // Compared by difference, since other holders may keep their own counts.
    const LONG pending = p->PendingRequests;
    hub_->unplug(pdo);
    EXPECT_FALSE(p->Uart->NotificationActive);
    EXPECT_EQ(p->PendingRequests, pending - 1) << "the transfer gave its count back";
    ASSERT_EQ(PnpHarness(driver_, pdo).surpriseRemoval(), STATUS_SUCCESS);
    remove(pdo);
}

} // namespace
