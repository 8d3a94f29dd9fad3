// The framework's serial IOCTL handlers on the modem's device: every code with short, exact and
// missing buffers as one table, then the values they keep and report.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace serialtest {
namespace {

using B = std::vector<UCHAR>;

// Packs a value in the machine's own byte order, so the result serves both as an input buffer and
// as the expected content of an answer.
B word(ULONG v)
{
    B b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Requests go straight to VexaMODEM_SerialIoctl, without the routing of VexaMODEM_DeviceControl,
// so the statuses seen are those of the table handlers themselves.
class DefaultIoctlsTest : public ModemTest {
protected:
    // Holds copies, because the SerialRequest and its system buffer are destroyed when ioctl()
    // returns.
    struct Answer {
        NTSTATUS status;
        ULONG_PTR information;
        B buffer;
    };
    // A request whose input and output buffers are `in` (both of its length; none when empty).
    Answer ioctl(SerialExtension* s, ULONG code, const B& in)
    {
        // An empty input is passed as a null pointer, so SerialRequest copies nothing and both
        // lengths in the stack location are zero.
        SerialRequest r(s->DeviceObject, IRP_MJ_DEVICE_CONTROL, code, static_cast<ULONG>(in.size()),
                        &VexaMODEM_SerialIoctl, in.empty() ? nullptr : in.data());
        hkernel::advanceMs(0);
        // SerialRequest's destructor reports a failure for a request still pending, so a wait has
        // to be ended here. The status returned is then the one left by the cancel, which is why
        // the full-length WAIT_ON_MASK row expects STATUS_CANCELLED.
        if (!r.completed) { // a queued wait: end it so that the next case starts clean
            r.cancel();
            hkernel::advanceMs(0);
        }
        return {r.status, r.information, r.buffer};
    }
};

// The rows share one device and run in order, so settings carry over from row to row. The wait
// mask of 1 set just before the WAIT_ON_MASK rows is the mask in force when the wait is queued.
TEST_F(DefaultIoctlsTest, EveryCodeChecksItsBuffers)
{
    struct Case {
        ULONG code;
        B in;
        NTSTATUS status;
        ULONG_PTR information;
    };
    const NTSTATUS small = STATUS_BUFFER_TOO_SMALL, bad = STATUS_INVALID_PARAMETER, ok = STATUS_SUCCESS;
    const B none;
    const B timeouts(20, 0);
    // The record is five 32-bit timeouts. With all five at the maximum it is refused.
    B allMax(20, 0xFF);
    B twoMax(20, 0xFF);
    // Clearing from offset 8 leaves only the read interval and the read multiplier at the maximum,
    // with a read constant of zero. That combination is accepted, so the check must look at the
    // constant as well and not refuse on the first two values alone.
    std::memset(twoMax.data() + 8, 0, 12);
    // A successful query reports the size of its record; settings and failures report 0. Short
    // buffers are mostly one byte under the record, which pins the exact limit. Line control bytes
    // are stop bits, parity and word length, so 3, 5 and 16 are each refused in their own place. A
    // baud rate of 12345 passes, so rates are not limited to the standard ones, but 0 is refused.
    // A purge mask must be non-zero and stay within 0xF. The XOFF counter is refused with a count
    // of 0 and taken with 1.
    const Case cases[] = {
        {IOCTL_SERIAL_SET_BAUD_RATE, none, small, 0},
        {IOCTL_SERIAL_SET_BAUD_RATE, B(3), small, 0},
        {IOCTL_SERIAL_SET_BAUD_RATE, word(0), bad, 0},
        {IOCTL_SERIAL_SET_BAUD_RATE, word(12345), ok, 0},
        {IOCTL_SERIAL_SET_QUEUE_SIZE, B(7), small, 0},
        {IOCTL_SERIAL_SET_QUEUE_SIZE, B(8), ok, 0},
        {IOCTL_SERIAL_SET_LINE_CONTROL, B(2), small, 0},
        {IOCTL_SERIAL_SET_LINE_CONTROL, B{0, 0, 16}, bad, 0},
        {IOCTL_SERIAL_SET_LINE_CONTROL, B{3, 0, 8}, bad, 0},
        {IOCTL_SERIAL_SET_LINE_CONTROL, B{0, 5, 8}, bad, 0},
        {IOCTL_SERIAL_SET_LINE_CONTROL, B{2, 2, 8}, ok, 0},
        {IOCTL_SERIAL_SET_BREAK_ON, none, ok, 0},
        {IOCTL_SERIAL_SET_BREAK_OFF, none, ok, 0},
        {IOCTL_SERIAL_IMMEDIATE_CHAR, none, small, 0},
        {IOCTL_SERIAL_IMMEDIATE_CHAR, B{'x'}, ok, 0},
        {IOCTL_SERIAL_SET_TIMEOUTS, B(19), small, 0},
        {IOCTL_SERIAL_SET_TIMEOUTS, allMax, bad, 0},
        {IOCTL_SERIAL_SET_TIMEOUTS, twoMax, ok, 0},
        {IOCTL_SERIAL_GET_TIMEOUTS, B(19), small, 0},
        {IOCTL_SERIAL_GET_TIMEOUTS, B(20), ok, 20},
        {IOCTL_SERIAL_SET_DTR, none, ok, 0},
        {IOCTL_SERIAL_CLR_DTR, none, ok, 0},
        {IOCTL_SERIAL_RESET_DEVICE, none, ok, 0},
        {IOCTL_SERIAL_SET_RTS, none, ok, 0},
        {IOCTL_SERIAL_CLR_RTS, none, ok, 0},
        {IOCTL_SERIAL_SET_XOFF, none, ok, 0},
        {IOCTL_SERIAL_SET_XON, none, ok, 0},
        {IOCTL_SERIAL_GET_WAIT_MASK, B(3), small, 0},
        {IOCTL_SERIAL_GET_WAIT_MASK, B(4), ok, 4},
        {IOCTL_SERIAL_SET_WAIT_MASK, B(3), small, 0},
        {IOCTL_SERIAL_SET_WAIT_MASK, word(0x2000), bad, 0},
        {IOCTL_SERIAL_SET_WAIT_MASK, word(0x1), ok, 0},
        {IOCTL_SERIAL_WAIT_ON_MASK, B(3), small, 0},
        {IOCTL_SERIAL_WAIT_ON_MASK, B(4), STATUS_CANCELLED, 0}, // queued until cancelled
        {IOCTL_SERIAL_PURGE, B(3), small, 0},
        {IOCTL_SERIAL_PURGE, word(0), bad, 0},
        {IOCTL_SERIAL_PURGE, word(0x10), bad, 0},
        {IOCTL_SERIAL_PURGE, word(0xF), ok, 0},
        {IOCTL_SERIAL_GET_BAUD_RATE, B(3), small, 0},
        {IOCTL_SERIAL_GET_BAUD_RATE, B(4), ok, 4},
        {IOCTL_SERIAL_GET_LINE_CONTROL, B(2), small, 0},
        {IOCTL_SERIAL_GET_LINE_CONTROL, B(3), ok, 3},
        {IOCTL_SERIAL_GET_CHARS, B(5), small, 0},
        {IOCTL_SERIAL_GET_CHARS, B(6), ok, 6},
        {IOCTL_SERIAL_SET_CHARS, B(5), small, 0},
        {IOCTL_SERIAL_SET_CHARS, B{0, 0, 0, 0, 0x11, 0x13}, ok, 0},
        {IOCTL_SERIAL_GET_HANDFLOW, B(15), small, 0},
        {IOCTL_SERIAL_GET_HANDFLOW, B(16), ok, 16},
        {IOCTL_SERIAL_SET_HANDFLOW, B(15), small, 0},
        {IOCTL_SERIAL_SET_HANDFLOW, B(16), ok, 0},
        {IOCTL_SERIAL_GET_MODEMSTATUS, B(3), small, 0},
        {IOCTL_SERIAL_GET_MODEMSTATUS, B(4), ok, 4},
        {IOCTL_SERIAL_GET_COMMSTATUS, B(19), small, 0},
        {IOCTL_SERIAL_GET_COMMSTATUS, B(20), ok, 20},
        {IOCTL_SERIAL_XOFF_COUNTER, B(11), small, 0},
        {IOCTL_SERIAL_XOFF_COUNTER, B(12), bad, 0},
        {IOCTL_SERIAL_XOFF_COUNTER, B{0, 0, 0, 0, 1, 0, 0, 0, 0x13, 0, 0, 0}, ok, 0},
        {IOCTL_SERIAL_GET_PROPERTIES, B(63), small, 0},
        {IOCTL_SERIAL_GET_PROPERTIES, B(64), ok, 64},
        {IOCTL_SERIAL_GET_DTRRTS, B(3), small, 0},
        {IOCTL_SERIAL_GET_DTRRTS, B(4), ok, 4},
        {IOCTL_SERIAL_LSRMST_INSERT, none, small, 0},
        {IOCTL_SERIAL_LSRMST_INSERT, B{0}, ok, 0},
        {IOCTL_SERIAL_CONFIG_SIZE, B(3), small, 0},
        {IOCTL_SERIAL_CONFIG_SIZE, B(4), ok, 4},
        {IOCTL_SERIAL_GET_COMMCONFIG, B(64), STATUS_NOT_SUPPORTED, 0},
        {IOCTL_SERIAL_SET_COMMCONFIG, B(64), STATUS_NOT_SUPPORTED, 0},
        {IOCTL_SERIAL_GET_STATS, B(23), small, 0},
        {IOCTL_SERIAL_GET_STATS, B(24), ok, 24},
        {IOCTL_SERIAL_CLEAR_STATS, none, ok, 0},
        {IOCTL_SERIAL_CLEAR_STATS + 4, B(4), bad, 0}, // past the table
    };
    SerialExtension* s = add();
    ASSERT_NE(s, nullptr);
    for (const Case& c : cases) {
        // The code is printed in hexadecimal and the buffer length in decimal, which together
        // identify the failing row.
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " in " << std::dec << c.in.size());
        const Answer a = ioctl(s, c.code, c.in);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.information, c.information);
    }
}

// Every query answered with no buffer, with one byte too few and with a buffer far too long:
// the record alone comes back and the bytes behind it stay as the caller left them.
TEST_F(DefaultIoctlsTest, QueriesWriteNoMoreThanTheirRecord)
{
    // The size is the record's exact length, the same number the table test above uses for the
    // successful query.
    struct Query {
        ULONG code;
        ULONG size;
    };
    const Query queries[] = {
        {IOCTL_SERIAL_GET_TIMEOUTS, 20},  {IOCTL_SERIAL_GET_WAIT_MASK, 4},    {IOCTL_SERIAL_GET_BAUD_RATE, 4},
        {IOCTL_SERIAL_GET_LINE_CONTROL, 3}, {IOCTL_SERIAL_GET_CHARS, 6},       {IOCTL_SERIAL_GET_HANDFLOW, 16},
        {IOCTL_SERIAL_GET_MODEMSTATUS, 4}, {IOCTL_SERIAL_GET_COMMSTATUS, 20}, {IOCTL_SERIAL_GET_PROPERTIES, 64},
        {IOCTL_SERIAL_GET_DTRRTS, 4},     {IOCTL_SERIAL_CONFIG_SIZE, 4},      {IOCTL_SERIAL_GET_STATS, 24},
    };
    SerialExtension* s = add();
    ASSERT_NE(s, nullptr);
    for (const Query& q : queries) {
        SCOPED_TRACE(testing::Message() << std::hex << q.code);
        const Answer missing = ioctl(s, q.code, B());
        EXPECT_EQ(missing.status, STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(missing.information, 0u);
        // The 0xCC filling makes a write visible: a refused query must not leave even part of its
        // record in the short buffer.
        const Answer shorter = ioctl(s, q.code, B(q.size - 1, 0xCC));
        EXPECT_EQ(shorter.status, STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(shorter.buffer, B(q.size - 1, 0xCC));
        // For the baud rate this hands in 104 bytes and expects 4 reported, so the information
        // comes from the record and not from the caller's length.
        const Answer longer = ioctl(s, q.code, B(q.size + 100, 0xCC));
        EXPECT_EQ(longer.status, STATUS_SUCCESS);
        EXPECT_EQ(longer.information, q.size);
        // Compares only what lies behind the record, which must still be the 100 filler bytes.
        EXPECT_EQ(B(longer.buffer.begin() + q.size, longer.buffer.end()), B(100, 0xCC));
    }
    // Settings given in a longer buffer take the record at its start.
    B baud = word(9600);
    // Sixty filler bytes follow the rate; the handler must accept the longer length and read just
    // the first four.
    baud.resize(64, 0xCC);
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_BAUD_RATE, baud).status, STATUS_SUCCESS);
    EXPECT_EQ(s->Line.BaudRate, 9600u);
    B line{0, 0, 8};
    line.resize(64, 0xCC);
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_LINE_CONTROL, line).status, STATUS_SUCCESS);
    EXPECT_EQ(s->Line.WordLength, 8);
}

// One extension is used from start to end, and later steps depend on the state earlier ones leave,
// so a setting is reset wherever the next check needs it.
TEST_F(DefaultIoctlsTest, SettingsAreKeptAndReported)
{
    SerialExtension* s = add();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_BAUD_RATE, word(12345)).status, STATUS_SUCCESS);
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_GET_BAUD_RATE, B(4)).buffer, word(12345));

    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_LINE_CONTROL, B{0, 0, 5}).status, STATUS_SUCCESS);
    // The mask keeps as many low bits as the word length: (1 << 5) - 1 is 0x1F for five data bits.
    EXPECT_EQ(s->Line.DataMask, 0x1F);
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_GET_LINE_CONTROL, B(3)).buffer, (B{0, 0, 5}));

    // DTR under DTR handshaking is refused and left alone.
    s->HandFlow.ControlHandShake = 2;
    // Starting from zero makes the check after the refusal meaningful, since a line raised by
    // mistake would show.
    s->OutputLines = 0;
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_DTR, {}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(s->OutputLines, 0u);
    // Handshaking is cleared so that only the following SET_RTS decides the line state.
    s->HandFlow = {};
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_RTS, {}).status, STATUS_SUCCESS);
    // In the reported word DTR is bit 0x1 and RTS bit 0x2, so RTS alone reads as 2.
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_GET_DTRRTS, B(4)).buffer, word(2));

    // Escape character against the flow characters and the error character.
    s->EscapeChar = 0x11;
    // The fifth byte is the XON character, and it equals the escape character set above, so the
    // whole record is refused.
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_CHARS, B{0, 0, 0, 0, 0x11, 0x13}).status, STATUS_INVALID_PARAMETER);
    // Zero stands for no escape character: the same bytes are now accepted although four of them
    // are zero too.
    s->EscapeChar = 0;
    EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_CHARS, B{0, 0, 0, 0, 0x11, 0x13}).status, STATUS_SUCCESS);

    // Errors are reported once.
    s->ErrorWord = SERIAL_ERROR_QUEUEOVERRUN;
    UCHAR bytes[] = {1, 2, 3};
    // The five-bit setting above left the mask at 0x1F; the full mask is put back before data is
    // received.
    s->Line.DataMask = 0xFF;
    // No read is pending, so the three bytes stay queued and are counted in the status below.
    VexaMODEM_ReceiveData(s, bytes, 3);
    SERIAL_STATUS first{}, second{};
    // The answer is a temporary that lives until the end of the full expression, so its buffer has
    // to be copied within this same statement.
    std::memcpy(&first, ioctl(s, IOCTL_SERIAL_GET_COMMSTATUS, B(20)).buffer.data(), sizeof(first));
    std::memcpy(&second, ioctl(s, IOCTL_SERIAL_GET_COMMSTATUS, B(20)).buffer.data(), sizeof(second));
    // The first query takes the error and clears it. The queued bytes are only counted, not
    // consumed, so the second query still sees three.
    EXPECT_EQ(first.Errors, static_cast<ULONG>(SERIAL_ERROR_QUEUEOVERRUN));
    EXPECT_EQ(second.Errors, 0u);
    EXPECT_EQ(second.AmountInInQueue, 3u);
    // The count last told to the application is remembered. The purge heuristics tested in
    // PurgeTest depend on this field.
    EXPECT_EQ(s->LastReportedInQueue, 3u);

    // The properties record.
    const B props = ioctl(s, IOCTL_SERIAL_GET_PROPERTIES, B(64)).buffer;
    SERIAL_COMMPROP p;
    // Sixty bytes cover the fields checked below; the rest of p is not set and must not be read.
    std::memcpy(&p, props.data(), 60);
    EXPECT_EQ(p.PacketLength, 64);
    EXPECT_EQ(p.PacketVersion, 2);
    EXPECT_EQ(p.MaxBaud, SERIAL_BAUD_USER);
    EXPECT_EQ(p.ProvCapabilities, 0xFFu);
    EXPECT_EQ(p.SettableParams, 0x7Fu);
    // The user-defined bit 0x10000000 together with the nineteen low bits, 0x7FFFF, one for each
    // standard rate up to the 57600 bit at 0x40000.
    EXPECT_EQ(p.SettableBaud, 0x1007FFFFu);
    // Bits for 5, 6, 7 and 8 data bits. The bit for 16 is absent, in line with SET_LINE_CONTROL
    // refusing that length.
    EXPECT_EQ(p.SettableData, 0x000F);
    // Five parity bits from 0x100 to 0x1000 and three stop-bit settings in 0x7, matching the
    // ranges 0 to 4 and 0 to 2 that SET_LINE_CONTROL accepts.
    EXPECT_EQ(p.SettableStopParity, 0x1F07);
    EXPECT_EQ(p.CurrentRxQueue, s->Parameters.ReceiveQueueSize);
}

TEST_F(DefaultIoctlsTest, HandflowValidation)
{
    const ULONG size = 4096;
    struct Case {
        const char* name;
        ULONG heuristics;
        SERIAL_HANDFLOW h;
        NTSTATUS status;
        ULONG lines;
    };
    // The limits are measured against the queue size: 4097 is one too many for a queue of 4096 and
    // passes only with heuristic bit 1, while a negative limit is refused even then. In the last
    // row DTR control raises bit 1 and RTS handshaking raises bit 2, which gives 3. Refused rows
    // must leave the lines at 0.
    const Case cases[] = {
        {"invalid control bits", 0, {0x4, 0, 0, 0}, STATUS_INVALID_PARAMETER, 0},
        {"invalid flow bits", 0, {0, 0x20, 0, 0}, STATUS_INVALID_PARAMETER, 0},
        {"DTR mode 3", 0, {3, 0, 0, 0}, STATUS_INVALID_PARAMETER, 0},
        {"XonLimit over the queue", 0, {0, 0, static_cast<LONG>(size) + 1, 0}, STATUS_INVALID_PARAMETER, 0},
        {"XoffLimit negative", 1, {0, 0, 0, -1}, STATUS_INVALID_PARAMETER, 0},
        {"XonLimit over the queue allowed", 1, {0, 0, static_cast<LONG>(size) + 1, 0}, STATUS_SUCCESS, 0},
        {"DTR control and RTS handshake", 0, {1, 0x80, 10, 10}, STATUS_SUCCESS, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh device, because the queue size and the heuristics are seeded in
        // the driver key before AddDevice runs.
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
            setDword(pdo, "ReceiveQueueSize", size);
            setDword(pdo, "EnableXonXoffProcessingHeuristics", c.heuristics);
        });
        ASSERT_NE(s, nullptr);
        // Cleared so that the value compared below is only what this request raised.
        s->OutputLines = 0;
        B in(16);
        std::memcpy(in.data(), &c.h, 16);
        EXPECT_EQ(ioctl(s, IOCTL_SERIAL_SET_HANDFLOW, in).status, c.status);
        EXPECT_EQ(s->OutputLines, c.lines);
        // Also takes the device off the fixture's list, so TearDown does not remove it a second
        // time.
        remove(s);
    }
}

} // namespace
} // namespace serialtest
