// The COM port's serial device controls as one table (buffer rules, refusals, what each returns),
// the line control rules, the properties record, the internal serial requests, and the special
// requests: wait on mask, purge, XOFF counter, queue sizes, break and automatic flow control.
#include "SerialFixture.h"

#include <atomic>
#include <thread>

namespace {

using acmtest::AcmSerialTest;
using acmtest::as;
using acmtest::Bytes;
using acmtest::raw;
using hkernel::advanceMs;
using hkernel::clearPoolFaults;
using hkernel::failTag;
using hkernel::IoResult;
using hkernel::KernelConfig;
using hkernel::settle;
using usbsim::bytesOf;
using usbsim::textOf;

// One request and its expected outcome. DeviceControlTable sends `in` as the input buffer with
// room for `out` output bytes, then compares both results exactly. `information` is the number of
// bytes returned, so refusals and plain set requests expect 0.
struct IoctlCase {
    const char* name;
    ULONG code;
    Bytes in;
    ULONG out;
    NTSTATUS status;
    ULONG_PTR information;
};

// Fixes the type to ULONG, so that a plain literal such as 0x10 becomes the four bytes the
// controls take and not whatever type the literal has.
Bytes u32(ULONG v) { return raw(v); }

// The rows run in order on one open port, so what a row sets is still in force for those after it.
// "wait on mask 0" relies on no earlier row having set a mask (0x2000 is refused), and break on
// and set xoff are each undone by the row that follows or nearly follows. Place a new row with
// that state in mind.
TEST_F(AcmSerialTest, DeviceControlTable)
{
    openPort();
    // This record and the next differ in the read constant alone: ACM_FOREVER in all three read
    // fields is refused, while a constant of 5 makes the same record valid.
    const SERIAL_TIMEOUTS allForever{ACM_FOREVER, ACM_FOREVER, ACM_FOREVER, 0, 0};
    const SERIAL_TIMEOUTS twoForever{ACM_FOREVER, ACM_FOREVER, 5, 0, 0};
    // A time-out of 100 ms with a count of 0. XoffCounterEndsOnItsCountItsTimeoutOrTheNextWrite
    // uses the same time-out and character with a count of 3 and is accepted, so the zero count is
    // what gets refused.
    const SERIAL_XOFF_COUNTER zeroCounter{100, 0, 0x13};
    // Several rows sit one step either side of a limit: 20 and 19 bytes for the time-outs, 64 and
    // 63 for the properties, and a hand-flow limit of 65537 against a receive queue of 65536. Stop
    // bits depend on the word length: 1.5 goes with 5 data bits but not with 8, and 2 does not go
    // with 5.
    const IoctlCase cases[] = {
        {"baud 0 refused", IOCTL_SERIAL_SET_BAUD_RATE, u32(0), 0, STATUS_INVALID_PARAMETER, 0},
        {"baud short", IOCTL_SERIAL_SET_BAUD_RATE, Bytes(3), 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"baud", IOCTL_SERIAL_SET_BAUD_RATE, u32(57600), 0, STATUS_SUCCESS, 0},
        {"get baud", IOCTL_SERIAL_GET_BAUD_RATE, {}, 4, STATUS_SUCCESS, 4},
        {"queue size short", IOCTL_SERIAL_SET_QUEUE_SIZE, Bytes(7), 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"5 data bits, 2 stop", IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BITS_2, 0, 5}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"5 data bits, 1.5 stop", IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BITS_1_5, 0, 5}), 0,
         STATUS_SUCCESS, 0},
        {"8 data bits, 1.5 stop", IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BITS_1_5, 0, 8}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"9 data bits", IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{0, 0, 9}), 0, STATUS_INVALID_PARAMETER, 0},
        {"parity 5", IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{0, 5, 8}), 0, STATUS_INVALID_PARAMETER, 0},
        {"get line control", IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3, STATUS_SUCCESS, 3},
        {"three read fields forever", IOCTL_SERIAL_SET_TIMEOUTS, raw(allForever), 0, STATUS_INVALID_PARAMETER, 0},
        {"two read fields forever", IOCTL_SERIAL_SET_TIMEOUTS, raw(twoForever), 0, STATUS_SUCCESS, 0},
        {"get timeouts", IOCTL_SERIAL_GET_TIMEOUTS, {}, 20, STATUS_SUCCESS, 20},
        {"get timeouts short", IOCTL_SERIAL_GET_TIMEOUTS, {}, 19, STATUS_BUFFER_TOO_SMALL, 0},
        {"set dtr", IOCTL_SERIAL_SET_DTR, {}, 0, STATUS_SUCCESS, 0},
        {"reset device", IOCTL_SERIAL_RESET_DEVICE, {}, 0, STATUS_SUCCESS, 0},
        {"set rts", IOCTL_SERIAL_SET_RTS, {}, 0, STATUS_SUCCESS, 0},
        {"get wait mask", IOCTL_SERIAL_GET_WAIT_MASK, {}, 4, STATUS_SUCCESS, 4},
        {"wait mask 0x2000", IOCTL_SERIAL_SET_WAIT_MASK, u32(0x2000), 0, STATUS_INVALID_PARAMETER, 0},
        {"wait on mask 0", IOCTL_SERIAL_WAIT_ON_MASK, {}, 4, STATUS_INVALID_PARAMETER, 0},
        {"purge 0", IOCTL_SERIAL_PURGE, u32(0), 0, STATUS_INVALID_PARAMETER, 0},
        {"purge 0x10", IOCTL_SERIAL_PURGE, u32(0x10), 0, STATUS_INVALID_PARAMETER, 0},
        {"purge rx clear", IOCTL_SERIAL_PURGE, u32(SERIAL_PURGE_RXCLEAR), 0, STATUS_SUCCESS, 0},
        {"get chars", IOCTL_SERIAL_GET_CHARS, {}, 6, STATUS_SUCCESS, 6},
        {"get handflow", IOCTL_SERIAL_GET_HANDFLOW, {}, 16, STATUS_SUCCESS, 16},
        {"handflow bad control bit", IOCTL_SERIAL_SET_HANDFLOW, raw(SERIAL_HANDFLOW{0x04, 0x40, 10, 10}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"handflow dtr mode 3", IOCTL_SERIAL_SET_HANDFLOW, raw(SERIAL_HANDFLOW{0x03, 0x40, 10, 10}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"handflow bad flow bit", IOCTL_SERIAL_SET_HANDFLOW, raw(SERIAL_HANDFLOW{0x01, 0x20, 10, 10}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"handflow negative limit", IOCTL_SERIAL_SET_HANDFLOW, raw(SERIAL_HANDFLOW{0x01, 0x40, -1, 10}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"handflow limit above size", IOCTL_SERIAL_SET_HANDFLOW, raw(SERIAL_HANDFLOW{0x01, 0x40, 10, 65537}), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"get modem status", IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4, STATUS_SUCCESS, 4},
        {"get comm status", IOCTL_SERIAL_GET_COMMSTATUS, {}, 20, STATUS_SUCCESS, 20},
        {"xoff counter 0", IOCTL_SERIAL_XOFF_COUNTER, raw(zeroCounter), 0, STATUS_INVALID_PARAMETER, 0},
        {"properties", IOCTL_SERIAL_GET_PROPERTIES, {}, 64, STATUS_SUCCESS, 64},
        {"properties short", IOCTL_SERIAL_GET_PROPERTIES, {}, 63, STATUS_BUFFER_TOO_SMALL, 0},
        {"dtr rts", IOCTL_SERIAL_GET_DTRRTS, {}, 4, STATUS_SUCCESS, 4},
        {"escape = XonChar", IOCTL_SERIAL_LSRMST_INSERT, Bytes{0x11}, 0, STATUS_INVALID_PARAMETER, 0},
        {"escape off", IOCTL_SERIAL_LSRMST_INSERT, Bytes{0x00}, 0, STATUS_SUCCESS, 0},
        {"config size", IOCTL_SERIAL_CONFIG_SIZE, {}, 4, STATUS_SUCCESS, 4},
        {"get commconfig", IOCTL_SERIAL_GET_COMMCONFIG, {}, 64, STATUS_INVALID_PARAMETER, 0},
        {"set commconfig", IOCTL_SERIAL_SET_COMMCONFIG, Bytes(64), 0, STATUS_INVALID_PARAMETER, 0},
        {"stats", IOCTL_SERIAL_GET_STATS, {}, 24, STATUS_SUCCESS, 24},
        {"clear stats", IOCTL_SERIAL_CLEAR_STATS, {}, 0, STATUS_SUCCESS, 0},
        {"get modem control", IOCTL_SERIAL_GET_MODEM_CONTROL, {}, 4, STATUS_SUCCESS, 4},
        {"set modem control", IOCTL_SERIAL_SET_MODEM_CONTROL, u32(0x03), 0, STATUS_SUCCESS, 0},
        {"fifo control", IOCTL_SERIAL_SET_FIFO_CONTROL, u32(0xC7), 0, STATUS_SUCCESS, 0},
        {"set xoff", IOCTL_SERIAL_SET_XOFF, {}, 0, STATUS_SUCCESS, 0},
        {"set xon", IOCTL_SERIAL_SET_XON, {}, 0, STATUS_SUCCESS, 0},
        {"break on", IOCTL_SERIAL_SET_BREAK_ON, {}, 0, STATUS_SUCCESS, 0},
        {"break off", IOCTL_SERIAL_SET_BREAK_OFF, {}, 0, STATUS_SUCCESS, 0},
        {"unknown code", HX_SERIAL_IOCTL(60), {}, 0, STATUS_INVALID_PARAMETER, 0},
    };
    for (const IoctlCase& c : cases) {
        const IoResult r = control(c.code, c.in, c.out);
        // EXPECT and not ASSERT, so one failing row is reported by name and the remaining rows
        // still run.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.information, c.information) << c.name;
    }
}

// Each setting is checked from more than one side: what the phone was told, what the matching get
// request returns and, for the word length, what happens to received bytes. The steps build on
// each other, since the handshake modes and the escape character set late in the test cause the
// refusals that follow them.
TEST_F(AcmSerialTest, ControlsReportWhatWasSet)
{
    openPort();
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{0})).status, STATUS_INVALID_PARAMETER);
    // No rate has been accepted since the open, so 19200 is what the open left in the phone. Had
    // the refused 0 been sent, it would show here.
    EXPECT_EQ(sim().lineCoding(0).rate, 19200u) << "a refused rate is not sent";
    const auto props = as<SERIAL_COMMPROP>(control(IOCTL_SERIAL_GET_PROPERTIES, {}, 64));
    EXPECT_EQ(props.PacketLength, 64);
    EXPECT_EQ(props.PacketVersion, 2);
    EXPECT_EQ(props.SettableBaud, 0x00046B70u);
    EXPECT_EQ(props.MaxBaud, SERIAL_BAUD_USER);
    EXPECT_EQ(props.SettableStopParity, 0x1F07);
    EXPECT_EQ(props.CurrentRxQueue, 65536u);

    // Line control goes to the phone and comes back from the emulated register.
    ASSERT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 7})).status,
              STATUS_SUCCESS);
    // The phone holds the values in the CDC line coding's own numbering, where parity 2 is even
    // and stop bits 2 means two stop bits.
    EXPECT_EQ(sim().lineCoding(0).dataBits, 7);
    EXPECT_EQ(sim().lineCoding(0).parity, 2);
    EXPECT_EQ(sim().lineCoding(0).stopBits, 2);
    const auto lc = as<SERIAL_LINE_CONTROL>(control(IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3));
    EXPECT_EQ(lc.WordLength, 7);
    EXPECT_EQ(lc.Parity, EVEN_PARITY);
    EXPECT_EQ(lc.StopBits, STOP_BITS_2);
    sim().send(0, Bytes{0xC1, 0x80});
    // With these time-outs a read returns at once with what is there. The settle() that follows
    // must therefore come before the read, or the read could end before the two bytes have
    // arrived.
    ASSERT_EQ(setTimeouts(ACM_FOREVER, 0, 0), STATUS_SUCCESS);
    settle();
    // 0xC1 & 0x7F is 0x41 and 0x80 & 0x7F is 0x00. The second byte is still delivered as a zero
    // and not dropped.
    EXPECT_EQ(file_.read(2).data, (Bytes{0x41, 0x00})) << "7 data bits drop bit 7";

    // Modem control and the DTR/RTS lines.
    ASSERT_EQ(control(IOCTL_SERIAL_CLR_RTS).status, STATUS_SUCCESS);
    // Bit 0 is DTR and bit 1 is RTS. Both were on after the open, so 0x01 shows that RTS went down
    // and DTR was left alone.
    EXPECT_EQ(sim().controlLineState(0) & 0x03, 0x01);
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_DTRRTS, {}, 4)), SERIAL_DTR_STATE);
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_MODEM_CONTROL, {}, 4)) & 0x03, 0x01u);
    // This has to follow the CLR_RTS above: once the handshake modes own the lines, the manual
    // requests are refused.
    ASSERT_EQ(setHandFlow(SERIAL_DTR_HANDSHAKE, SERIAL_RTS_HANDSHAKE, 100, 100), STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_DTR).status, STATUS_INVALID_PARAMETER) << "DTR handshake owns DTR";
    EXPECT_EQ(control(IOCTL_SERIAL_CLR_RTS).status, STATUS_INVALID_PARAMETER) << "RTS handshake owns RTS";

    // Special characters against the escape character.
    ASSERT_EQ(control(IOCTL_SERIAL_LSRMST_INSERT, Bytes{0xFF}).status, STATUS_SUCCESS);
    // XonChar starts as 0xFF, equal to the escape character just set, and is refused. The table
    // test checks the same conflict from the other end, with an escape character equal to the
    // XonChar in force.
    SERIAL_CHARS chars{0, 0, 0, 0, 0xFF, 0x13};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_CHARS, raw(chars)).status, STATUS_INVALID_PARAMETER);
    chars.XonChar = 0x11;
    EXPECT_EQ(control(IOCTL_SERIAL_SET_CHARS, raw(chars)).status, STATUS_SUCCESS);
    // Replacing bad characters with an error character is refused while the escape character set
    // above is in force.
    EXPECT_EQ(setHandFlow(SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL | SERIAL_ERROR_CHAR, 10, 10), STATUS_INVALID_PARAMETER);
}

// A line coding the phone refuses is not taken: the port holds and reports what the phone has
// (its rate read back, its framing kept) and the phone's bytes are not masked by a word length
// it refused. The requests themselves succeed; what the phone takes later is taken.
TEST_F(AcmSerialTest, ALineCodingThePhoneRefusesLeavesThePortWithThePhonesSettings)
{
    openPort();
    ASSERT_EQ(setTimeouts(ACM_FOREVER, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{9600})).status, STATUS_SUCCESS);
    ASSERT_EQ(sim().lineCoding(0).rate, 9600u);

    // The count is taken first, because the open and the earlier rate change may have read the
    // line coding too. The check is for exactly one more read.
    const std::size_t readsBefore = classRequests(usbsim::cdc::kGetLineCoding).size();
    // A scripted answer serves one matching request. 0x21 is the request type of a class request
    // to an interface, sent from host to device. The second refusal below needs its own script,
    // and the requests after that are answered normally again.
    sim().device().scriptControl(0x21, usbsim::cdc::kSetLineCoding, usbsim::ControlAnswer::stall());
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{115200})).status, STATUS_SUCCESS);
    EXPECT_EQ(classRequests(usbsim::cdc::kGetLineCoding).size(), readsBefore + 1) << "the line coding is read back";
    EXPECT_EQ(sim().lineCoding(0).rate, 9600u);
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4)), 9600u);

    sim().device().scriptControl(0x21, usbsim::cdc::kSetLineCoding, usbsim::ControlAnswer::stall());
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BIT_1, EVEN_PARITY, 7})).status,
              STATUS_SUCCESS);
    // The request for 7 data bits and even parity succeeded, yet the port must report the 8 data
    // bits, no parity and one stop bit the phone kept.
    const auto kept = as<SERIAL_LINE_CONTROL>(control(IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3));
    EXPECT_EQ(kept.WordLength, 8);
    EXPECT_EQ(kept.Parity, NO_PARITY);
    EXPECT_EQ(kept.StopBits, STOP_BIT_1);
    // Both bytes have bit 7 set, so masking by the refused word length would show: they would read
    // as 0x41 and 0x7F, which is what the end of this test expects once the phone has accepted 7
    // bits.
    sim().send(0, Bytes{0xC1, 0xFF});
    settle();
    EXPECT_EQ(file_.read(2).data, (Bytes{0xC1, 0xFF})) << "the phone's 8 data bits reach the program whole";

    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{115200})).status, STATUS_SUCCESS);
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4)), 115200u);
    ASSERT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(SERIAL_LINE_CONTROL{STOP_BIT_1, EVEN_PARITY, 7})).status,
              STATUS_SUCCESS);
    EXPECT_EQ(sim().lineCoding(0).dataBits, 7);
    sim().send(0, Bytes{0xC1, 0xFF});
    settle();
    EXPECT_EQ(file_.read(2).data, (Bytes{0x41, 0x7F})) << "7 data bits once the phone has taken them";
}

// A baud rate whose line coding the phone did not answer, on the bus or by leaving it, fails
// (a refusal still succeeds), and the port goes on reporting the rate the phone has.
TEST_F(AcmSerialTest, ABaudRateThePhoneDidNotAnswerFails)
{
    openPort();
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{9600})).status, STATUS_SUCCESS);
    const struct {
        const char* what;
        usbsim::ControlAnswer answer;
        NTSTATUS status;
    } answers[] = {{"not answered on the bus", usbsim::ControlAnswer::noResponse(), STATUS_IO_TIMEOUT},
                   {"no answer within the second", usbsim::ControlAnswer::never(), STATUS_IO_TIMEOUT},
                   {"refused", usbsim::ControlAnswer::stall(), STATUS_SUCCESS}};
    // All three outcomes leave the phone at 9600, so each round starts from the same rate and asks
    // for a change to 115200. Reading 9600 back shows that the requested rate was not kept,
    // whether the request failed or was refused.
    for (const auto& a : answers) {
        SCOPED_TRACE(a.what);
        sim().device().scriptControl(0x21, usbsim::cdc::kSetLineCoding, a.answer);
        EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{115200})).status, a.status);
        EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4)), 9600u);
    }
    // The phone leaves the bus but no removal is sent, so the handle stays open. The set request
    // needs the phone and fails, while the get request still answers with the rate the port holds.
    hub_->unplug(pdo_);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(SERIAL_BAUD_RATE{115200})).status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(as<ULONG>(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4)), 9600u);
}

// The basic-settings request does two things at once: it returns the current time-outs and hand
// flow in the caller's record and resets the live ones. The restore request takes that record
// back. The values 7 to 11 all differ, so a field stored in the wrong place would show.
TEST_F(AcmSerialTest, BasicSettingsAndTheirRestore)
{
    openPort();
    ASSERT_EQ(setTimeouts(7, 8, 9, 10, 11), STATUS_SUCCESS);
    ASSERT_EQ(setHandFlow(SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, SERIAL_RTS_CONTROL, 300, 200), STATUS_SUCCESS);
    PDEVICE_OBJECT top = pdo_->AttachedDevice;
    SERIAL_BASIC_SETTINGS saved{};
    // Internal requests travel on IRP_MJ_INTERNAL_DEVICE_CONTROL from a driver above.
    auto internal = [&](ULONG code, void* in, ULONG inLength, void* out, ULONG outLength) {
        // The event and the status block live in this stack frame, so the lambda must not return
        // before the request has completed. If the call pends, it waits for the event; otherwise
        // the status block is already filled. The result comes from the status block and not from
        // IoCallDriver's return value, which may be STATUS_PENDING.
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(code, top, in, inLength, out, outLength, TRUE, &done, &iosb);
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return std::pair<NTSTATUS, ULONG_PTR>(iosb.Status, iosb.Information);
    };
    const auto basic = internal(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, nullptr, 0, &saved, sizeof(saved));
    EXPECT_EQ(basic.first, STATUS_SUCCESS);
    // 44 bytes are 20 of time-outs, 16 of hand flow and 4 for each of the two FIFO fields.
    EXPECT_EQ(basic.second, 44u);
    EXPECT_EQ(saved.Timeouts.ReadIntervalTimeout, 7u);
    EXPECT_EQ(saved.HandFlow.ControlHandShake, ULONG(SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE));
    EXPECT_EQ(saved.RxFifo, 0x80u);
    EXPECT_EQ(saved.TxFifo, 14u);
    // The write constant was 11 and the control handshake was not zero, so zeros here show that
    // the request reset the live settings as well as copying them.
    EXPECT_EQ(as<SERIAL_TIMEOUTS>(control(IOCTL_SERIAL_GET_TIMEOUTS, {}, 20)).WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(as<SERIAL_HANDFLOW>(control(IOCTL_SERIAL_GET_HANDFLOW, {}, 16)).ControlHandShake, 0u);
    // A separate record keeps `saved` untouched for the restore below. By now the live settings
    // are zero, so `saved` is the one place that holds the old values. The length of 43 is one
    // byte short of the record.
    SERIAL_BASIC_SETTINGS small{};
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, nullptr, 0, &small, 43).first, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS, &saved, sizeof(saved), nullptr, 0).first, STATUS_SUCCESS);
    const auto t = as<SERIAL_TIMEOUTS>(control(IOCTL_SERIAL_GET_TIMEOUTS, {}, 20));
    EXPECT_EQ(t.ReadIntervalTimeout, 7u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 11u);
    const auto h = as<SERIAL_HANDFLOW>(control(IOCTL_SERIAL_GET_HANDFLOW, {}, 16));
    EXPECT_EQ(h.ControlHandShake, ULONG(SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE));
    EXPECT_EQ(h.XonLimit, 300);

    // Wake arming: the device states of the harness's capabilities allow no wake.
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE, nullptr, 0, nullptr, 0).first, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE, nullptr, 0, nullptr, 0).first, STATUS_SUCCESS);
}

TEST_F(AcmSerialTest, WaitOnMaskReportsEventsAndANewMaskEndsTheWait)
{
    openPort();
    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, u32(SERIAL_EV_RXCHAR | SERIAL_EV_RXFLAG)).status, STATUS_SUCCESS);
    // The fourth field is the event character. A single '!' therefore counts both as a received
    // character and as the flagged one, and the wait returns the two events in one word.
    SERIAL_CHARS chars{0, 0, 0, '!', 0x11, 0x13};
    ASSERT_EQ(control(IOCTL_SERIAL_SET_CHARS, raw(chars)).status, STATUS_SUCCESS);
    auto wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    settle();
    EXPECT_FALSE(wait->done());
    EXPECT_EQ(control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4).status, STATUS_INVALID_PARAMETER) << "one wait at a time";
    sim().send(0, bytesOf("!"));
    settle();
    ASSERT_TRUE(wait->done());
    EXPECT_EQ(wait->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(as<ULONG>(wait->wait()), ULONG(SERIAL_EV_RXCHAR | SERIAL_EV_RXFLAG));

    // The earlier events were used up by the wait that reported them, so this wait stays pending
    // until the mask changes. A result of 0 tells the caller that no event ended it.
    wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, u32(SERIAL_EV_TXEMPTY)).status, STATUS_SUCCESS);
    settle();
    ASSERT_TRUE(wait->done());
    EXPECT_EQ(as<ULONG>(wait->wait()), 0u) << "a new mask ends the pending wait with 0";

    // Transmit-empty: once the write has been taken into the transmit ring.
    wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    settle();
    ASSERT_TRUE(wait->done());
    EXPECT_EQ(as<ULONG>(wait->wait()), ULONG(SERIAL_EV_TXEMPTY));

    wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    EXPECT_TRUE(wait->cancel());
    EXPECT_EQ(wait->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(wait->wait().information, 0u) << "a cancelled wait reports no event word";
}

TEST_F(AcmSerialTest, PurgeCancelsTheCurrentWriteAndEmptiesTheTransmitRing)
{
    openPort();
    sim().nak(sim().function(0).bulkOut, 0);
    // The phone refuses bulk-OUT data, and 8000 bytes are more than the transmit ring takes. One
    // part sits in the ring and the rest keeps the write pending, which gives the abort and the
    // clear each something to act on.
    auto write = file_.startWrite(Bytes(8000, 0x42));
    settle();
    EXPECT_FALSE(write->done());
    EXPECT_GT(port_->Uart->TransmitRing.Count, 0u);
    // TXABORT ends the pending write as cancelled and TXCLEAR drops the bytes it had already
    // placed in the transmit ring.
    ASSERT_EQ(control(IOCTL_SERIAL_PURGE, u32(SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR)).status, STATUS_SUCCESS);
    settle();
    ASSERT_TRUE(write->done());
    EXPECT_EQ(write->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(port_->Uart->TransmitRing.Count, 0u);
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).AmountInOutQueue, 0u);

    sim().send(0, bytesOf("stale"));
    settle();
    ASSERT_EQ(control(IOCTL_SERIAL_PURGE, u32(SERIAL_PURGE_RXCLEAR)).status, STATUS_SUCCESS);
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).AmountInInQueue, 0u);
}

// With one simulated processor, held by a DPC of the test's own: the write-complete DPC that ends
// a purged write cannot run until the test lets the processor go (or, against a purge that
// blocks its caller, until the hold gives up).
class AcmPurgeTest : public AcmSerialTest {
protected:
    // A second processor could run the write-complete DPC while the first is held, and the purge
    // could then end before the test looks at it.
    KernelConfig kernelConfig() const override
    {
        KernelConfig c;
        c.processors = 1;
        return c;
    }
    // The constructor queues a DPC that spins on the processor and returns once that DPC is
    // running. The DPC uses this object until it leaves its loop, so the object must outlive it:
    // call release() and then settle() before it goes out of scope.
    struct ProcessorHold {
        KDPC dpc;
        // Atomic because the DPC runs on another host thread than the test, and each side spins on
        // the flag the other one sets.
        std::atomic<bool> held{false}, released{false};
        ProcessorHold()
        {
            KeInitializeDpc(
                &dpc,
                [](PKDPC, PVOID context, PVOID, PVOID) {
                    auto* h = static_cast<ProcessorHold*>(context);
                    h->held = true;
                    // The bound turns a purge that blocks its caller into a failed expectation and
                    // not a hang: the loop runs out, the write completes, and the checks that the
                    // purge is still pending fail.
                    for (long spin = 0; !h->released && spin < 3000000; ++spin)
                        std::this_thread::yield();
                },
                this);
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
            // Without this wait the test could start its purge before the processor is taken, and
            // the write-complete DPC could slip in first.
            while (!held)
                std::this_thread::yield();
        }
        void release() { released = true; }
    };
};

TEST_F(AcmPurgeTest, APurgeThatAbortsAWriteInFlightPendsUntilItEndsAndTheNextPurgeWaitsItsTurn)
{
    openPort();
    sim().nak(sim().function(0).bulkOut, 0);
    auto write = file_.startWrite(Bytes(8000, 0x42));
    settle();
    ASSERT_FALSE(write->done());
    // Taken after the write has settled, so the write is already in flight, and before the purge,
    // so the DPC that ends the write is held back.
    ProcessorHold hold;
    auto abort = file_.startDeviceControl(IOCTL_SERIAL_PURGE, u32(SERIAL_PURGE_TXABORT), 0);
    // Clearing the receive side has nothing of its own to wait for, so if it is still pending, it
    // is because purges run one at a time.
    auto clear = file_.startDeviceControl(IOCTL_SERIAL_PURGE, u32(SERIAL_PURGE_RXCLEAR), 0);
    EXPECT_FALSE(abort->done()) << "the purge waits for the aborted write without blocking its caller";
    EXPECT_FALSE(clear->done()) << "the next purge waits its turn";
    hold.release();
    settle();
    ASSERT_TRUE(write->done());
    EXPECT_EQ(write->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(abort->wait().status, STATUS_SUCCESS);
    EXPECT_EQ(clear->wait().status, STATUS_SUCCESS);
}

TEST_F(AcmSerialTest, XoffCounterEndsOnItsCountItsTimeoutOrTheNextWrite)
{
    openPort();
    // Ends after three received characters or 100 ms, whichever comes first; 0x13 is the character
    // sent to the phone when the counter starts.
    const SERIAL_XOFF_COUNTER counter{100, 3, 0x13};
    auto c = file_.startDeviceControl(IOCTL_SERIAL_XOFF_COUNTER, raw(counter), 0);
    settle();
    EXPECT_FALSE(c->done());
    sim().send(0, bytesOf("ab"));
    settle();
    EXPECT_FALSE(c->done());
    sim().send(0, bytesOf("c"));
    settle();
    ASSERT_TRUE(c->done());
    EXPECT_EQ(c->wait().status, STATUS_SUCCESS);
    advanceMs(3);
    EXPECT_EQ(received(), (Bytes{0x13})) << "the counter's character went out";

    // "abc" is still unread in the receive queue, yet this counter runs its full 100 ms:
    // characters that came before the request do not count.
    c = file_.startDeviceControl(IOCTL_SERIAL_XOFF_COUNTER, raw(counter), 0);
    advanceMs(99);
    EXPECT_FALSE(c->done());
    advanceMs(1);
    ASSERT_TRUE(c->done());
    EXPECT_EQ(c->wait().status, STATUS_SERIAL_COUNTER_TIMEOUT);

    c = file_.startDeviceControl(IOCTL_SERIAL_XOFF_COUNTER, raw(counter), 0);
    settle();
    EXPECT_EQ(file_.write(bytesOf("x")).status, STATUS_SUCCESS);
    ASSERT_TRUE(c->done());
    EXPECT_EQ(c->wait().status, STATUS_SERIAL_MORE_WRITES);
}

TEST_F(AcmSerialTest, QueueSizeRaisesASmallTransmitRingAndReportsIt)
{
    openPort();
    // A transmit size of 100 is raised to 768. The 8-byte output buffer makes the request return
    // the sizes in effect, and the ring itself must agree.
    const IoResult r = control(IOCTL_SERIAL_SET_QUEUE_SIZE, raw(SERIAL_QUEUE_SIZE{4096, 100}), 8);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(as<SERIAL_QUEUE_SIZE>(r).OutSize, 768u);
    EXPECT_EQ(port_->Uart->TransmitRing.Size, 768u);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_QUEUE_SIZE, raw(SERIAL_QUEUE_SIZE{131072, 768})).status, STATUS_SUCCESS);
    EXPECT_EQ(as<SERIAL_COMMPROP>(control(IOCTL_SERIAL_GET_PROPERTIES, {}, 64)).CurrentRxQueue, 131072u);
    ASSERT_EQ(setTimeouts(0, 0, 1000), STATUS_SUCCESS);
    EXPECT_EQ(file_.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    // The nine bytes are the echo "AT\r" (3) and the reply "\r\nOK\r\n" (6). The read waits for
    // all of them within its 1000 ms.
    EXPECT_EQ(textOf(file_.read(9).data), "AT\r\r\nOK\r\n") << "both new queues carry data";

    // Without pool for a new transmit ring the old one stays.
    failTag(ACM_POOL_TAG);
    // 2048 is above the current 768, so the request has to allocate a new ring, and that
    // allocation fails. The old ring must not be given up before the new one exists.
    EXPECT_EQ(control(IOCTL_SERIAL_SET_QUEUE_SIZE, raw(SERIAL_QUEUE_SIZE{0, 2048})).status,
              STATUS_INSUFFICIENT_RESOURCES);
    clearPoolFaults();
    EXPECT_EQ(port_->Uart->TransmitRing.Size, 768u);
}

TEST_F(AcmSerialTest, BreakHoldsWritesWithoutARequestToThePhone)
{
    openPort();
    // Clears what the open logged, so the checks below see just what the break and the held write
    // caused.
    sim().device().clearLog();
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BREAK_ON).status, STATUS_SUCCESS);
    EXPECT_TRUE(classRequests(usbsim::cdc::kSendBreak).empty());
    auto write = file_.startWrite(bytesOf("held"));
    advanceMs(20);
    EXPECT_FALSE(write->done());
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).HoldReasons,
              ULONG(SERIAL_TX_WAITING_ON_BREAK));
    ASSERT_EQ(control(IOCTL_SERIAL_SET_BREAK_OFF).status, STATUS_SUCCESS);
    settle();
    ASSERT_TRUE(write->done());
    EXPECT_EQ(write->wait().status, STATUS_SUCCESS);
    // The write ends once the transmit ring has taken its bytes. The phone gets them a little
    // later, so time must pass before looking at what it received.
    advanceMs(3);
    EXPECT_EQ(textOf(received()), "held");
}

// What the phone saw, in order: "RTS on"/"RTS off" for each line-state request that changed RTS,
// and "data" for each bulk-OUT transfer.
std::vector<std::string> rtsAndData(usbsim::SimPhone& phone)
{
    std::vector<std::string> out;
    // -1 matches neither 0 nor 2, the two values the RTS bit can give, so the first line-state
    // request is recorded whichever way it sets RTS. Later requests that leave RTS as it was, such
    // as a change of DTR alone, are skipped.
    int rts = -1;
    for (const usbsim::LogEntry& e : phone.device().log()) {
        if (e.kind == usbsim::LogEntry::Kind::Control && e.setup.request == usbsim::cdc::kSetControlLineState &&
            int(e.setup.value & 0x2) != rts) {
            rts = e.setup.value & 0x2;
            out.push_back(rts ? "RTS on" : "RTS off");
        } else if (e.kind == usbsim::LogEntry::Kind::Bulk && e.endpoint == phone.function(0).bulkOut) {
            out.push_back("data");
        }
    }
    return out;
}

TEST_F(AcmSerialTest, TransmitToggleRaisesRtsForEachTransmissionAndLowersItOnceTheBytesHaveGone)
{
    openPort();
    ASSERT_EQ(setHandFlow(SERIAL_DTR_CONTROL, SERIAL_TRANSMIT_TOGGLE, 100, 100), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(sim().controlLineState(0), 0x1) << "nothing to send: RTS off";
    EXPECT_EQ(control(IOCTL_SERIAL_SET_RTS).status, STATUS_INVALID_PARAMETER);
    // Cleared after RTS has settled low, so that the lowering caused by the mode change does not
    // appear in the sequence.
    sim().device().clearLog();
    for (const char* text : {"AT\r", "ATI\r"}) {
        ASSERT_EQ(file_.write(bytesOf(text)).status, STATUS_SUCCESS);
        // Gives the bytes time to leave and RTS time to fall before the next write. Otherwise the
        // second write could join the first transmission and there would be one pair of RTS
        // changes and not two.
        advanceMs(10);
        settle();
    }
    EXPECT_EQ(rtsAndData(sim()), (std::vector<std::string>{"RTS on", "data", "RTS off", "RTS on", "data", "RTS off"}));
    EXPECT_EQ(textOf(received()), "AT\rATI\r");
    EXPECT_EQ(port_->LowerRtsAttempts, 0);
}

TEST_F(AcmSerialTest, AutomaticReceiveFlowControlSendsXoffOnceAndXonWhenDrained)
{
    openPort();
    ASSERT_EQ(setHandFlow(SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL | SERIAL_AUTO_RECEIVE, 32768, 8192), STATUS_SUCCESS);
    // 57344 bytes, the fill level at which XOFF is due. The first send stops two bytes short at
    // 57342; four more bring the total to 57346, which must produce one XOFF and not one for each
    // further byte.
    const std::size_t threshold = 65536 - 8192;
    sim().send(0, Bytes(threshold - 2, 0x61));
    advanceMs(50);
    EXPECT_EQ(received(), Bytes{}) << "below size - XoffLimit";
    sim().send(0, Bytes(4, 0x62));
    advanceMs(50);
    EXPECT_EQ(received(), (Bytes{0x13}));
    ASSERT_EQ(setTimeouts(ACM_FOREVER, 0, 0), STATUS_SUCCESS);
    // The interrupt service stops moving bytes once the threshold is reached; the rest waits
    // in the USB receive ring.
    const ULONG held = as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).AmountInInQueue;
    EXPECT_GE(held, threshold - 1);
    // Takes all but 32769 of the bytes counted in `held`, one above the XonLimit of 32768, so no
    // XON is due yet. The read of one more byte reaches the limit and sends it.
    EXPECT_EQ(file_.read(held - 32769).status, STATUS_SUCCESS);
    advanceMs(10);
    EXPECT_EQ(received(), (Bytes{0x13})) << "still above XonLimit";
    EXPECT_EQ(file_.read(1).status, STATUS_SUCCESS);
    advanceMs(10);
    EXPECT_EQ(received(), (Bytes{0x13, 0x11}));
}

TEST_F(AcmSerialTest, AutomaticTransmitFlowControlHoldsOnXoff)
{
    openPort();
    ASSERT_EQ(setHandFlow(SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL | SERIAL_AUTO_TRANSMIT, 100, 100), STATUS_SUCCESS);
    sim().send(0, Bytes{0x13});
    // The XOFF has to be processed before the write starts, or the write could go out ahead of the
    // hold.
    settle();
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).AmountInInQueue, 0u)
        << "XOFF is not stored";
    auto write = file_.startWrite(bytesOf("later"));
    advanceMs(20);
    EXPECT_FALSE(write->done());
    EXPECT_EQ(as<SERIAL_STATUS>(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 20)).HoldReasons,
              ULONG(SERIAL_TX_WAITING_FOR_XON));
    sim().send(0, Bytes{0x11});
    settle();
    ASSERT_TRUE(write->done());
    advanceMs(3);
    EXPECT_EQ(textOf(received()), "later");
}

} // namespace
