// The receive ring writer on the modem's device: the stored form of received bytes under every
// transform, the last free byte and the overrun after it, the 80 % event, and a waiting read fed
// straight from the receive side.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace serialtest {
namespace {

class ReceiveDataTest : public ModemTest {
protected:
    SerialExtension* port(ULONG ringSize = 4096)
    {
        // The size is written to the device's settings while the port is being added, because the
        // ring is made from it then.
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "ReceiveQueueSize", ringSize); });
        EXPECT_NE(s, nullptr);
        return s;
    }
    static std::vector<UCHAR> ringBytes(const SerialExtension* s)
    {
        std::vector<UCHAR> out;
        // Walks from Get to Put without moving either, so the ring can be checked repeatedly.
        // Equal pointers mean empty, which is why a ring of n bytes holds at most n - 1.
        for (PUCHAR p = s->Ring->Get; p != s->Ring->Put; p = p + 1 == s->Ring->End ? s->Ring->Start : p + 1)
            out.push_back(*p);
        return out;
    }
    // Takes the bytes by value, since the writer is given a pointer it may write through. The
    // result is the room left in the ring.
    static ULONG deliver(SerialExtension* s, std::vector<UCHAR> bytes)
    {
        return VexaMODEM_ReceiveData(s, bytes.data(), static_cast<ULONG>(bytes.size()));
    }
};

TEST_F(ReceiveDataTest, BytesAreStoredAsTheLineSettingsSay)
{
    struct Case {
        const char* name;
        UCHAR mask;
        ULONG flowReplace;
        ULONG waitMask;
        UCHAR eventChar;
        UCHAR escape;
        std::vector<UCHAR> in;
        std::vector<UCHAR> stored;
        ULONG events; // in the history
    };
    // Mask 7F turns C1 into 41. With escape FF, a received FF is stored as FF 00, so three bytes
    // take four places. Stripped NULs raise no RXCHAR even when it is waited for, and rows with an
    // empty wait mask record no event.
    const Case cases[] = {
        {"plain", 0xFF, 0, SERIAL_EV_RXCHAR, 0, 0, {0xC1, 0x00, 0x42}, {0xC1, 0x00, 0x42}, SERIAL_EV_RXCHAR},
        {"mask 7F", 0x7F, 0, 0, 0, 0, {0xC1}, {0x41}, 0},
        {"NUL stripping", 0xFF, SERIAL_NULL_STRIPPING, 0, 0, 0, {0x41, 0x00, 0x42}, {0x41, 0x42}, 0},
        {"NULs only", 0xFF, SERIAL_NULL_STRIPPING, SERIAL_EV_RXCHAR, 0, 0, {0x00, 0x00}, {}, 0},
        {"escape FF", 0xFF, 0, 0, 0, 0xFF, {0x41, 0xFF, 0x42}, {0x41, 0xFF, 0x00, 0x42}, 0},
        {"event char", 0xFF, 0, SERIAL_EV_RXFLAG, '\n', 0, {'a', '\n', 'b'}, {'a', '\n', 'b'}, SERIAL_EV_RXFLAG},
        {"event char absent", 0xFF, 0, SERIAL_EV_RXFLAG | SERIAL_EV_RXCHAR, '\n', 0, {'a'}, {'a'}, SERIAL_EV_RXCHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExtension* s = port();
        ASSERT_NE(s, nullptr);
        s->Line.DataMask = c.mask;
        s->HandFlow.FlowReplace = c.flowReplace;
        s->WaitMask = c.waitMask;
        s->Chars.EventChar = c.eventChar;
        s->EscapeChar = c.escape;
        const ULONG room = deliver(s, c.in);
        EXPECT_EQ(ringBytes(s), c.stored);
        // One place is kept free: three stored bytes leave 4096 - 3 - 1 = 4092.
        EXPECT_EQ(room, 4096u - c.stored.size() - 1);
        EXPECT_EQ(s->EventHistory, c.events);
        EXPECT_EQ(s->EventCharsPending, 0);
        // Counts bytes as they came off the line, so two stripped NULs still count as two and an
        // added escape byte does not count.
        EXPECT_EQ(s->Perf.ReceivedCount, c.in.size());
        EXPECT_EQ(s->ErrorWord, 0u);
        remove(s);
    }
}

TEST_F(ReceiveDataTest, TheLastFreeByteIsStoredAndTheNextIsAnOverrun)
{
    SerialExtension* s = port(512);
    ASSERT_NE(s, nullptr);
    s->Line.DataMask = 0xFF;
    // Wrapped: get in the middle, so the free space comes in two pieces.
    s->Ring->Get = s->Ring->Put = s->Ring->Start + 300;
    // From offset 300 there are 212 bytes up to the end and 299 more from the start, 511 in all,
    // leaving the one place that stays free.
    EXPECT_EQ(deliver(s, std::vector<UCHAR>(511, 'x')), 0u);
    EXPECT_EQ(VexaMODEM_RingCount(s), 511u);
    EXPECT_EQ(s->ErrorWord, 0u);

    // The ring is full, so the error character cannot be added; it replaces the newest stored
    // byte, and the oldest is untouched.
    s->HandFlow.FlowReplace = SERIAL_ERROR_CHAR;
    s->Chars.ErrorChar = '?';
    EXPECT_EQ(deliver(s, {'y'}), 0u);
    EXPECT_EQ(s->ErrorWord, static_cast<ULONG>(SERIAL_ERROR_QUEUEOVERRUN));
    EXPECT_EQ(s->Perf.BufferOverrunErrorCount, 1u);
    const std::vector<UCHAR> bytes = ringBytes(s);
    EXPECT_EQ(bytes.back(), '?');
    EXPECT_EQ(bytes.front(), 'x');

    // An escape character that would take the last byte is taken back.
    s->Ring->Get = s->Ring->Put = s->Ring->Start;
    s->EscapeChar = 0xFF;
    s->HandFlow.FlowReplace = 0;
    // After 510 bytes one place is left, but an escaped FF needs two. Neither half is stored: the
    // count stays 510, the room stays 1, and the overrun counter goes from 1 to 2.
    std::vector<UCHAR> fill(510, 'z');
    fill.push_back(0xFF);
    EXPECT_EQ(deliver(s, fill), 1u);
    EXPECT_EQ(VexaMODEM_RingCount(s), 510u);
    EXPECT_EQ(s->Perf.BufferOverrunErrorCount, 2u);
}

TEST_F(ReceiveDataTest, EightyPercentFullIsRaisedAt3328Of4096)
{
    SerialExtension* s = port(4096);
    ASSERT_NE(s, nullptr);
    s->Line.DataMask = 0xFF;
    s->WaitMask = SERIAL_EV_RX80FULL;
    // 3328 of 4096 is 81.25 %. One byte less must raise nothing, and the single byte after it must
    // raise the event.
    deliver(s, std::vector<UCHAR>(3327, 'a'));
    EXPECT_EQ(s->EventHistory, 0u);
    deliver(s, {'a'});
    EXPECT_EQ(s->EventHistory, static_cast<ULONG>(SERIAL_EV_RX80FULL));
}

TEST_F(ReceiveDataTest, AWaitingReadIsFedAndCompletedByTheReceiveSide)
{
    SerialExtension* s = port();
    ASSERT_NE(s, nullptr);
    s->Line.DataMask = 0xFF;
    // With every time-out zero the read waits for its full six bytes, so only the receive side can
    // complete it.
    s->Timeouts = {};
    SerialRequest read(s->DeviceObject, IRP_MJ_READ, 0, 6, &VexaMODEM_Read);
    ASSERT_EQ(read.returned, STATUS_PENDING);
    deliver(s, {'h', 'e', 'l'});
    hkernel::advanceMs(0);
    EXPECT_FALSE(read.completed);
    // Three of the six bytes are still owed, so the read takes "lo!" and the seventh byte goes to
    // the ring.
    deliver(s, {'l', 'o', '!', '+'});
    hkernel::advanceMs(0);
    ASSERT_TRUE(read.completed);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.information, 6u);
    EXPECT_EQ(std::string(read.buffer.begin(), read.buffer.end()), "hello!");
    EXPECT_EQ(ringBytes(s), std::vector<UCHAR>{'+'});
}

TEST_F(ReceiveDataTest, AnOverrunWithErrorAbortCancelsTheWaitingRead)
{
    SerialExtension* s = port(512);
    ASSERT_NE(s, nullptr);
    s->Line.DataMask = 0xFF;
    s->Timeouts = {};
    // Set while no error is pending, so the read below still gets past the error gate and can
    // wait.
    s->HandFlow.ControlHandShake = SERIAL_ERROR_ABORT;
    deliver(s, std::vector<UCHAR>(511, 'x'));
    // Longer than the 511 bytes waiting in the ring, so the read stays pending.
    SerialRequest read(s->DeviceObject, IRP_MJ_READ, 0, 1024, &VexaMODEM_Read);
    ASSERT_FALSE(read.completed);
    // 600 bytes in one delivery are more than a 512-byte ring can hold even when empty, which
    // brings on the overrun.
    deliver(s, std::vector<UCHAR>(600, 'y'));
    hkernel::advanceMs(0);
    ASSERT_TRUE(read.completed);
    EXPECT_EQ(read.status, STATUS_CANCELLED);
}

} // namespace
} // namespace serialtest
