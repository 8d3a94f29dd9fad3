// The serial set-up on the modem's AddDevice: the receive ring and the limits derived from it,
// the initial line control, the clamped registry values, the suspend heuristics per system
// version index, and a teardown that leaves no pool behind.
#include "ModemFixture.h"

#include "hkernel/Pool.h"
#include "usblib/BuildVariant.h"
#include "usblib/Memory.h"
#include "usblib/Power.h"

#include <gtest/gtest.h>

#include <optional>

namespace serialtest {
namespace {

using SerialSetupTest = ModemTest;

// Adds modem devices with chosen registry values and compares the extension that set-up fills in
// with expected numbers. The callback given to add writes the values for the device's PDO, and the
// optional second argument is the system version index; both have to be fixed before set-up reads
// them. Several tests walk a table of cases with a new device per case, since the values are taken
// during the add. Two tests go past set-up: one counts pool blocks after a removal and after a
// failed AddDevice, the other calls the installed idle routine with counters set by hand.
TEST_F(SerialSetupTest, RingSizeAndTheLimitsDerivedFromIt)
{
    struct Case {
        // An empty optional leaves the registry value unset, which is a different case from
        // writing zero.
        std::optional<ULONG> queueSize;
        ULONG index;
        ULONG ring, xoff, xon, mark;
    };
    // The limits are fixed fractions of the ring: an eighth, a half and thirteen sixteenths, so
    // 512 gives 64, 256 and 416. The values 511 and 512 sit on either side of the lower bound: 511
    // ends with the same 57344 as an absent value, while 512 is kept.
    const Case cases[] = {
        {std::nullopt, 5, 57344, 7168, 28672, 46592},
        {511, 4, 57344, 7168, 28672, 46592},
        {512, 5, 512, 64, 256, 416},
        {16384, 5, 16384, 2048, 8192, 13312},
    };
    for (const Case& c : cases) {
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
            if (c.queueSize)
                setDword(pdo, "ReceiveQueueSize", *c.queueSize);
        }, c.index);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(c.queueSize.value_or(0));
        EXPECT_EQ(s->Parameters.ReceiveQueueSize, c.ring);
        EXPECT_EQ(s->RingSize, c.ring);
        EXPECT_EQ(s->Ring->Signature, VEXA_SERIAL_RING_SIGNATURE);
        EXPECT_EQ(s->Ring->EndSignature, VEXA_SERIAL_RING_END_SIGNATURE);
        // End points one past the last byte, so the distance from Start is the full ring size.
        EXPECT_EQ(s->Ring->End - s->Ring->Start, static_cast<ptrdiff_t>(c.ring));
        // Get and Put both at Start is the empty state.
        EXPECT_EQ(s->Ring->Get, s->Ring->Start);
        EXPECT_EQ(s->Ring->Put, s->Ring->Start);
        EXPECT_EQ(s->HandFlow.XoffLimit, static_cast<LONG>(c.xoff));
        EXPECT_EQ(s->HandFlow.XonLimit, static_cast<LONG>(c.xon));
        EXPECT_EQ(s->BufferSizePt8, c.mark);
        remove(s);
    }
}

TEST_F(SerialSetupTest, InitialSettingsAndLineControlText)
{
    SerialExtension* s = add();
    ASSERT_NE(s, nullptr);
    // With no registry values the port starts at 1200 baud, seven data bits, no parity and one
    // stop bit; the line control cases below fall back to these settings.
    EXPECT_EQ(s->Line.BaudRate, 1200u);
    EXPECT_EQ(s->Line.WordLength, 7);
    EXPECT_EQ(s->Line.DataMask, 0x7F);
    EXPECT_EQ(s->Line.Parity, 0);
    EXPECT_EQ(s->Line.StopBits, 0);
    EXPECT_EQ(s->Chars.XonChar, 0x11);
    EXPECT_EQ(s->Chars.XoffChar, 0x13);
    EXPECT_EQ(s->HandFlow.ControlHandShake, static_cast<ULONG>(SERIAL_DTR_CONTROL));
    EXPECT_EQ(s->HandFlow.FlowReplace, static_cast<ULONG>(SERIAL_RTS_CONTROL));
    EXPECT_EQ(s->OutputLines, 3u);
    // Negative NT time values are relative and count 100 ns units, so -10000000 is one second from
    // now and -1 is the shortest wait that can be expressed.
    EXPECT_EQ(s->ShortInterval, -1);
    EXPECT_EQ(s->LongInterval, -10000000);
    EXPECT_EQ(s->CutOverAmount, 200000000);
    PDEVICE_OBJECT device = s->DeviceObject;
    // Buffered and direct I/O exclude each other, so the test checks that one flag is set and the
    // other is clear. The exclusive flag limits the device to one open handle at a time.
    EXPECT_TRUE(device->Flags & DO_BUFFERED_IO);
    EXPECT_TRUE(device->Flags & DO_EXCLUSIVE);
    EXPECT_FALSE(device->Flags & DO_DIRECT_IO);

    struct Case {
        const char* text;
        UCHAR wordLength, mask, parity, stop;
    };
    // A field that can't be used keeps its default and doesn't spoil the others: "9N2" stays at
    // seven bits yet takes two stop bits, and "8X1.2" takes eight bits with no parity and one stop
    // bit. Letters work in either case, and a missing stop field, as in "8s", means one stop bit.
    // Parity runs none, odd, even, mark, space from 0 to 4; stop codes 0, 1 and 2 mean 1, 1.5 and
    // 2 bits. The mask has one bit per data bit, so 5 gives 0x1F.
    const Case cases[] = {
        {"8N1", 8, 0xFF, 0, 0},   {"7E1.5", 7, 0x7F, 2, 1}, {"9N2", 7, 0x7F, 0, 2},
        {"5o2", 5, 0x1F, 1, 2},   {"6M1", 6, 0x3F, 3, 0},   {"8s", 8, 0xFF, 4, 0},
        {"8X1.2", 8, 0xFF, 0, 0}, {"", 7, 0x7F, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SerialExtension* t = add([&](PDEVICE_OBJECT pdo) { setString(pdo, "InitialLineControl", c.text); });
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Line.WordLength, c.wordLength);
        EXPECT_EQ(t->Line.DataMask, c.mask);
        EXPECT_EQ(t->Line.Parity, c.parity);
        EXPECT_EQ(t->Line.StopBits, c.stop);
        remove(t);
    }
    // Seven data bits would normally give the mask 0x7F; suppressing the masking leaves 0xFF, so
    // the eighth bit of a byte is kept.
    SerialExtension* unmasked = add([&](PDEVICE_OBJECT pdo) {
        setString(pdo, "InitialLineControl", "7E1");
        setDword(pdo, "SuppressDataMasking", 1);
        setDword(pdo, "InitialBaudRate", 115200);
    });
    ASSERT_NE(unmasked, nullptr);
    EXPECT_EQ(unmasked->Line.DataMask, 0xFF);
    EXPECT_EQ(unmasked->Line.BaudRate, 115200u);
}

TEST_F(SerialSetupTest, RegistryValuesAreClamped)
{
    SerialExtension* defaults = add();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->Parameters.MinGetEncapsulatedSize, 1024u);
    EXPECT_EQ(defaults->Parameters.nRxBulkStreamObjects, 2u);
    EXPECT_EQ(defaults->Parameters.EnableSurpriseRemovalHeuristics, 1u);
    // Taken from a device without the override, so the later comparison shows that 500000 came
    // from the registry value and is not simply the default.
    const LONGLONG libraryTimeout = defaults->UsbExtension->UrbTimeout;

    // These values lie outside their ranges or need adjusting, apart from the stream switch and
    // the queue size, which are there to show how the clamped object count scales the ring.
    SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
        setDword(pdo, "MinGetEncapsulatedSize", 10000);
        setDword(pdo, "EnableRxBulkStream", 1);
        setDword(pdo, "nRxBulkStreamObjects", 40);
        setDword(pdo, "ReceiveQueueSize", 1024);
        setDword(pdo, "OverrideTimeoutDelayMS", 10);
        setDword(pdo, "EnableSurpriseRemovalHeuristics", 6);
        setDword(pdo, "AltModemStatus", 2);
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Parameters.MinGetEncapsulatedSize, 4096u);
    EXPECT_EQ(s->Parameters.nRxBulkStreamObjects, 31u);
    // The ring holds one queue size per stream object after clamping: 31 * 1024 = 31744, not 40 *
    // 1024. The Xon limit follows the enlarged ring and becomes 15872.
    EXPECT_EQ(s->RingSize, 31u * 1024u);
    EXPECT_EQ(s->HandFlow.XonLimit, static_cast<LONG>(31u * 1024u / 2));
    // Ten milliseconds would be 100000 in 100 ns units; the result is 500000, or 50 ms, so a lower
    // bound applies.
    EXPECT_EQ(s->UsbExtension->UrbTimeout, 500000);
    EXPECT_NE(libraryTimeout, 500000);
    // The value 6 gains bit 0 and becomes 7, while the bits that were asked for stay set.
    EXPECT_EQ(s->Parameters.EnableSurpriseRemovalHeuristics, 7u);
    EXPECT_EQ(s->Parameters.AltModemStatus, 1);

    // The lower end of the range: one object is raised to two, and the ring doubles from 1024 to
    // 2048.
    SerialExtension* one = add([&](PDEVICE_OBJECT pdo) {
        setDword(pdo, "EnableRxBulkStream", 1);
        setDword(pdo, "nRxBulkStreamObjects", 1);
        setDword(pdo, "ReceiveQueueSize", 1024);
    });
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Parameters.nRxBulkStreamObjects, 2u);
    EXPECT_EQ(one->RingSize, 2048u);
    // Without the stream the object count is not read and the ring keeps its size.
    SerialExtension* plain = add([&](PDEVICE_OBJECT pdo) {
        setDword(pdo, "nRxBulkStreamObjects", 9);
        setDword(pdo, "ReceiveQueueSize", 1024);
    });
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Parameters.nRxBulkStreamObjects, 2u);
    EXPECT_EQ(plain->RingSize, 1024u);
}

TEST_F(SerialSetupTest, EachGenerationReadsTheSerialValuesItsVersionHas)
{
    struct Case {
        VexaGeneration generation;
        const char* name;
        // Every case writes 1 to the registry, so a 0 here means that the generation ignores the
        // value and the field keeps 0.
        ULONG bulkStream, cr3027, writeHeuristics, delaySetLink;
    };
    const Case cases[] = {
        {VexaGenerationSulvar, "sulvar", 1, 1, 1, 1},
        {VexaGenerationMaddex, "maddex", 0, 1, 1, 1},
        {VexaGenerationQuorin, "quorin", 0, 0, 1, 1},
        {VexaGenerationPellan, "pellan", 0, 0, 1, 1},
        {VexaGenerationVostri, "vostri", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The generation has to be selected before the add, because set-up decides then which
        // values to read.
        VexaUSB_SelectGeneration(c.generation);
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
            for (const char* name : {"EnableRxBulkStream", "EnableCR3027", "EnableWriteHeuristics", "DelaySetLinkUntilOpen"})
                setDword(pdo, name, 1);
            setDword(pdo, "EnableXonXoffProcessingHeuristics", 1);
        });
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Parameters.EnableRxBulkStream, c.bulkStream);
        EXPECT_EQ(s->Parameters.EnableCR3027, c.cr3027);
        EXPECT_EQ(s->Parameters.EnableWriteHeuristics, c.writeHeuristics);
        EXPECT_EQ(s->Parameters.DelaySetLinkUntilOpen, c.delaySetLink);
        // This value is read in every row, so it shows that registry writes still arrive where the
        // four others stay 0.
        EXPECT_EQ(s->Parameters.EnableXonXoffProcessingHeuristics, 1u) << "every generation reads it";
    }
}

TEST_F(SerialSetupTest, SuspendHeuristicsForcedByTheSystemVersionIndex)
{
    struct Case {
        ULONG value, index, expected;
    };
    // Bit 0 is the one bit that changes in these rows. The same 0x80000004 is left alone on index
    // 4 but gains bit 0 on index 5, and on index 4 a plain 0x4 without the top bit is forced to
    // 0x5. Indexes 3 and 1 also show bit 0 being cleared: 0x80000013 becomes 0x80000012, and 0x1
    // becomes 0.
    const Case cases[] = {
        {0, 5, 1},
        {0x80000004u, 4, 0x80000004u},
        {0x80000004u, 5, 0x80000005u},
        {0x4, 4, 0x5},
        {0x80000011u, 3, 0x80000011u},
        {0x80000013u, 3, 0x80000012u},
        {0x80000008u, 2, 0x80000009u},
        {0x80000010u, 2, 0x80000010u},
        {0x1, 1, 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexaMODEM_ForceSuspendBit(c.value, c.index), c.expected) << std::hex << c.value << " on " << c.index;

    // Repeats the second row through a real add, which shows that set-up passes the registry value
    // and the index to the same rule.
    SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "EnableSuspendHibernateHeuristics", 0x80000004u); }, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Parameters.EnableSuspendHibernateHeuristics, 0x80000004u);
    // AllowSuspendWhileOpen stands in for an absent value before the index decides.
    SerialExtension* allowed = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "AllowSuspendWhileOpen", 1); }, 4);
    ASSERT_NE(allowed, nullptr);
    EXPECT_EQ(allowed->Parameters.EnableSuspendHibernateHeuristics, 1u);
}

TEST_F(SerialSetupTest, TeardownAndFailedSetUpLeaveNoPool)
{
    SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setString(pdo, "InitialLineControl", "8N1"); });
    ASSERT_NE(s, nullptr);
    remove(s);
    // The count covers the whole tag, so it can reach zero here because no other device was added
    // in this test.
    EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED), 0u);

    // Failing allocations fail the AddDevice, and the device goes with all it held.
    PDEVICE_OBJECT pdo = plugPhone();
    hkernel::failTag(VEXA_USB_TAG_ZEROED, 1000);
    // The driver's AddDevice is called directly because the test needs its status, not an
    // extension.
    EXPECT_EQ(addDevice(driver(), pdo), STATUS_INSUFFICIENT_RESOURCES);
    hkernel::clearPoolFaults();
    // A null AttachedDevice shows that the failed device is no longer on the PDO's stack.
    EXPECT_EQ(pdo->AttachedDevice, nullptr);
    EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED), 0u);
}

// The serial idle test replaces the library's when selective suspend is on and bit 0 asks for
// it; the library's set-up after the class's leaves it in place.
TEST_F(SerialSetupTest, TheSerialIdleTestSurvivesTheLibrarysSetUp)
{
    SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
        setDword(pdo, "EnableSelectiveSuspend", 1);
        setDword(pdo, "EnableSelectiveSuspendHeuristics", 0x5);
    });
    ASSERT_NE(s, nullptr);
    UsbDeviceExtension* x = s->UsbExtension;
    EXPECT_EQ(x->SsMaySuspendRoutine, &VexaMODEM_SerialIdleTest);
    // Set-up leaves bit 1 on although this test writes no such value.
    EXPECT_EQ(s->Parameters.EnableCloseProcessingHeuristics & 0x2, 0x2u);
    // Without the heuristics value bit 0 is clear, and the library's own idle routine stays
    // installed.
    SerialExtension* plain = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "EnableSelectiveSuspend", 1); });
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->UsbExtension->SsMaySuspendRoutine, &VexaUSB_SsMaySuspend);

    struct Case {
        const char* what;
        LONG flags;
        ULONG openCount;
        LONG ssOpens;
        ULONG received, transmitted; // the counters at this test
        bool telephony;
        BOOLEAN idle;
    };
    // The rows run in order on one device, because the routine compares the counters with those of
    // its previous call. Five received bytes count as traffic in the second row and as idle in the
    // third. A single open is tolerated but two are not. With the port closed, moved counters no
    // longer matter. Bit 0 of the flags is needed for idle, and 0x11 refuses it even when closed.
    const Case cases[] = {
        {"open, nothing moved", 0x1, 1, 1, 0, 0, false, TRUE},
        {"open, bytes received", 0x1, 1, 0, 5, 0, false, FALSE},
        {"open, still 5 received", 0x1, 1, 0, 5, 0, false, TRUE},
        {"open, bytes sent", 0x1, 1, 0, 5, 9, false, FALSE},
        {"open, two opens seen", 0x1, 1, 2, 5, 9, false, FALSE},
        {"open by a telephony program", 0x1, 1, 0, 5, 9, true, FALSE},
        {"closed, counters moved", 0x1, 0, 2, 7, 9, false, TRUE},
        {"resuming", 0x11, 0, 0, 7, 9, false, FALSE},
        {"no flags", 0x0, 0, 0, 7, 9, false, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x->SsFlags = c.flags;
        x->SsOpenCount = c.ssOpens;
        s->OpenCount = c.openCount;
        s->Perf.ReceivedCount = c.received;
        s->Perf.TransmittedCount = c.transmitted;
        // 0xD is 0x5 with bit 3 added; that bit alone turns an otherwise quiet open port into a
        // busy one.
        s->Parameters.EnableSelectiveSuspendHeuristics = c.telephony ? 0xD : 0x5;
        EXPECT_EQ(x->SsMaySuspendRoutine(x), c.idle);
        EXPECT_EQ(x->SsOpenCount, 0); // counted afresh for the next interval
    }
    // The first tick after arming keeps the opens and only clears its mark.
    x->SsFlags = 0x81;
    x->SsOpenCount = 1;
    x->SsMaySuspendRoutine(x);
    // 0x81 loses bit 7 and keeps bit 0, so the next call is judged as an ordinary interval.
    EXPECT_EQ(x->SsFlags, 0x1);
    EXPECT_EQ(x->SsOpenCount, 1);
    s->OpenCount = 0;
}

} // namespace
} // namespace serialtest
