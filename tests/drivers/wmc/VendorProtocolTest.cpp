// The modem driver's two-pipe vendor bridge protocol on a simulated bridge: the probe, the open
// sequence, baud divisors and the failed-rate cache, line control, lines, purges and their rate
// limit, the modem status with its remapping and poll, properties, a legacy bridge, and AT
// through the port.
#include "BridgeFixture.h"
#include "usblib/ConfigurationTree.h"
#include "wmc/VendorProtocol.h"

#include <string>

namespace {

using bridgetest::raw;
using hkernel::IoResult;
using usbsim::Bytes;

// Plugs a simulated bridge, drives the driver with a program's device controls, and compares the
// answers and the vendor requests that reached the bridge with fixed lists. The simulator's log
// ties the steps together: reading it empties it, so a test calls sent() to drop what plugging and
// opening caused, acts, and calls it again to see only its own requests. The probe and the
// failed-rate cache are also called directly, on structures built by hand, with no device behind
// them.
usbsim::PhoneOptions vendorBridge(std::uint16_t vendorId = 0x1234, std::uint16_t bcdDevice = 0x0200)
{
    usbsim::PhoneOptions o;
    o.vendorId = vendorId;
    o.bcdDevice = bcdDevice;
    usbsim::FunctionOptions f;
    f.personality = usbsim::Personality::VendorBridge;
    o.functions = {f};
    return o;
}

// Holds the part of a logged request that most comparisons need. The data stage and the requested
// length are left out, so a test that checks those reads the log entries themselves.
struct Sent {
    std::uint8_t requestType, request;
    std::uint16_t value;
    bool operator==(const Sent&) const = default;
};
// Lets a failed comparison print readable requests: {0x41, 0x01, 384} shows as 41/1/180. The casts
// to int matter, as a std::uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    return os << std::hex << int(s.requestType) << "/" << int(s.request) << "/" << s.value;
}

class VendorProtocolTest : public bridgetest::BridgeTest {
protected:
    NTSTATUS plug(std::vector<std::pair<const char*, ULONG>> values = {},
                  const usbsim::PhoneOptions& options = vendorBridge())
    {
        // These are pinned to 0 so that a test states just what it changes. Purges would otherwise
        // depend on a time limit, and extra requests or remapped lines could upset the exact
        // comparisons.
        std::vector<std::pair<const char*, ULONG>> all = {{"RateLimitPurgeMS", 0},  {"SuppressDevicePurge", 0},
                                                          {"AltModemStatus", 0},    {"SendRequestForCommStatus", 0},
                                                          {"EnableMdmStatusHeuristics", 0}};
        // A value the caller also names then stands twice, as AltModemStatus with 0 and then 1.
        // The tests rely on the later entry winning, so the caller's values must come last.
        all.insert(all.end(), values.begin(), values.end());
        return plugBridge(options, all);
    }
    // The requests since the last call, without the modem-status poll's.
    std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        // The poll runs on a timer, so its requests would land in the lists at moments the tests
        // do not choose.
        for (const usbsim::LogEntry& e : vendorRequests(0x08))
            out.push_back({e.setup.requestType, e.setup.request, e.setup.value});
        return out;
    }
    // Returns 0 both when no line is set and when fewer than four bytes came back; a caller that
    // must tell these apart passes result and looks at information.
    ULONG modemStatus(IoResult* result = nullptr)
    {
        const IoResult r = control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4);
        if (result)
            *result = r;
        ULONG lines = 0;
        if (r.data.size() >= 4)
            std::memcpy(&lines, r.data.data(), 4);
        return lines;
    }
};

TEST_F(VendorProtocolTest, TheProbeTakesExactlyTwoPipesWithVendorOrZeroCodes)
{
    struct Case {
        UCHAR interfaceClass, subClass, endpoints;
        NTSTATUS expected;
    };
    // Two endpoints are required, and one vendor code (0xFF) is enough when the other code is 0,
    // in either position. Three endpoints, one endpoint, or class 0x0A fail.
    for (const Case& c : {Case{0xFF, 0x00, 2, STATUS_SUCCESS}, Case{0x00, 0xFF, 2, STATUS_SUCCESS},
                          Case{0xFF, 0xFF, 3, STATUS_UNSUCCESSFUL}, Case{0xFF, 0x00, 1, STATUS_UNSUCCESSFUL},
                          Case{0x0A, 0x00, 2, STATUS_UNSUCCESSFUL}}) {
        USB_INTERFACE_DESCRIPTOR d{};
        d.bLength = sizeof(d);
        d.bInterfaceClass = c.interfaceClass;
        d.bInterfaceSubClass = c.subClass;
        d.bNumEndpoints = c.endpoints;
        SettingNode setting{};
        setting.Descriptor = &d;
        EXPECT_EQ(VexaMODEM_VendorProbe(nullptr, nullptr, &setting), c.expected)
            << std::hex << int(c.interfaceClass) << "/" << int(c.subClass) << " " << int(c.endpoints);
    }
    // With no setting to judge, the probe accepts.
    EXPECT_EQ(VexaMODEM_VendorProbe(nullptr, nullptr, nullptr), STATUS_SUCCESS);
    // A three-pipe vendor interface is the KLSI bridge's, and without KlsiProtocol nobody's.
    usbsim::FunctionOptions klsi;
    klsi.personality = usbsim::Personality::Klsi;
    usbsim::PhoneOptions three;
    three.functions = {klsi};
    EXPECT_FALSE(NT_SUCCESS(plugBridge(three, {})));
}

TEST_F(VendorProtocolTest, OpenResetsEnablesSetsTheFlowAndReadsTheBridgesProperties)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    // Drops what the start sent, so the count of four below belongs to the open alone.
    sent();
    open();
    std::vector<usbsim::LogEntry> log = vendorRequests(0x08);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ((Sent{log[0].setup.requestType, log[0].setup.request, log[0].setup.value}), (Sent{0x41, 0x11, 0}));
    EXPECT_EQ((Sent{log[1].setup.requestType, log[1].setup.request, log[1].setup.value}), (Sent{0x41, 0x00, 1}));
    EXPECT_EQ((Sent{log[2].setup.requestType, log[2].setup.request, log[2].setup.value}), (Sent{0x41, 0x13, 0}));
    // The flow control travels in the request's data stage, so it is compared byte for byte there,
    // the request's value being 0.
    const SERIAL_HANDFLOW initial{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0};
    EXPECT_EQ(log[2].data, raw(initial));
    // Bit 7 of the request type gives the direction: 0xC1 reads from the bridge, where the three
    // 0x41 requests before it write.
    EXPECT_EQ((Sent{log[3].setup.requestType, log[3].setup.request, log[3].setup.value}), (Sent{0xC1, 0x0F, 0}));
    EXPECT_EQ(log[3].requested, 576u);

    const IoResult properties = control(IOCTL_SERIAL_GET_PROPERTIES, {}, 64);
    ASSERT_EQ(properties.status, STATUS_SUCCESS);
    // An assertion that ends the test, because the copy below reads a whole SERIAL_COMMPROP from
    // the reply.
    ASSERT_EQ(properties.information, 64u);
    SERIAL_COMMPROP p;
    std::memcpy(&p, properties.data.data(), sizeof(p));
    EXPECT_EQ(p.MaxBaud, 0x00020000u); // the bridge's 115200
    EXPECT_EQ(p.MaxTxQueue, 0u);
    EXPECT_EQ(p.CurrentRxQueue, 4096u);
    EXPECT_EQ(p.ProvCapabilities & 0xC0u, 0xC0u);
    // One byte short of the structure is refused outright, not answered with a cut-off copy.
    EXPECT_EQ(control(IOCTL_SERIAL_GET_PROPERTIES, {}, 63).status, STATUS_BUFFER_TOO_SMALL);

    sent();
    file_.close();
    // Closing undoes the enable: the same request 0x00 that carried 1 at the open now carries 0.
    EXPECT_EQ(sent(), (std::vector<Sent>{{0x41, 0x00, 0}}));
}

TEST_F(VendorProtocolTest, RatesBecomeDivisorsAndARejectedRateIsRememberedForEightFailures)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    open();
    sent();
    struct Case {
        ULONG rate;
        NTSTATUS status;
        std::vector<Sent> requests;
    };
    // The divisor is 3686400 / rate: 115200 gives 32 and 9600 gives 384. A rate of 50 would need
    // 73728, too large for the 16-bit value, and 230400 lies above the bridge's top rate. Both are
    // refused with no request sent.
    for (const Case& c : {Case{115200, STATUS_SUCCESS, {{0x41, 0x01, 32}}}, Case{9600, STATUS_SUCCESS, {{0x41, 0x01, 384}}},
                          Case{50, STATUS_INVALID_PARAMETER, {}}, Case{230400, STATUS_INVALID_PARAMETER, {}}}) {
        EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(c.rate)).status, c.status) << c.rate;
        EXPECT_EQ(sent(), c.requests) << c.rate;
    }
    // The two refused rates left the last accepted one in place.
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).data, raw<ULONG>(9600));

    const ULONG odd = 31250;
    const std::vector<ULONG> others = {1000, 1100, 1300, 1500, 1700, 2100, 2300, 2500};
    // The bridge sees divisors, not rates, so the driver's own conversion is used to make it
    // refuse exactly what the driver will send.
    sim_->refuseDivisor(0, static_cast<std::uint16_t>(VexaMODEM_VendorDivisor(odd)));
    for (ULONG r : others)
        sim_->refuseDivisor(0, static_cast<std::uint16_t>(VexaMODEM_VendorDivisor(r)));
    EXPECT_NE(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(odd)).status, STATUS_SUCCESS);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(odd)).status, STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(sent().empty()); // refused without asking the bridge
    // Each failure adds one entry beside the odd rate, so the eighth, at i = 7, pushes it out. The
    // check inside runs for i = 0 to 5. Its cache hits must not renew the odd rate's place, or it
    // would outlast the last two failures and the final request below would not be sent.
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_NE(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(others[i])).status, STATUS_SUCCESS);
        sent();
        if (i + 2 < others.size()) {
            EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(odd)).status, STATUS_INVALID_PARAMETER);
            EXPECT_TRUE(sent().empty()) << i;
        }
    }
    EXPECT_NE(control(IOCTL_SERIAL_SET_BAUD_RATE, raw(odd)).status, STATUS_SUCCESS);
    EXPECT_EQ(sent().size(), 1u); // pushed out of the cache: asked again
    EXPECT_EQ(control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).data, raw<ULONG>(9600));
}

TEST_F(VendorProtocolTest, TheFailedRateCacheKeepsTheLastEight)
{
    // Five bits remain of the 16-bit product, so the hash runs from 0 to 31. For 9600 the product
    // modulo 65536 is 33664, which gives 16.
    EXPECT_EQ(VexaMODEM_VendorRateHash(9600), ((9600u * 31413u) % 65536u) >> 11);
    // A zeroed context is an empty cache.
    VendorContext v{};
    for (ULONG r = 1; r <= 8; ++r)
        VexaMODEM_VendorRememberFailedRate(&v, 1000 * r);
    EXPECT_TRUE(VexaMODEM_VendorRateFailedBefore(&v, 1000));
    // The ninth failure replaces the oldest, 1000, and leaves 2000 to 9000.
    VexaMODEM_VendorRememberFailedRate(&v, 9000);
    EXPECT_FALSE(VexaMODEM_VendorRateFailedBefore(&v, 1000));
    for (ULONG r = 2; r <= 9; ++r)
        EXPECT_TRUE(VexaMODEM_VendorRateFailedBefore(&v, 1000 * r)) << r;
    // 12345 has the same hash as 7000, which is in the cache (both give 8), so a lookup that
    // compared hashes alone would wrongly find it.
    EXPECT_FALSE(VexaMODEM_VendorRateFailedBefore(&v, 12345));
}

TEST_F(VendorProtocolTest, LineControlLinesBreakAndCharactersAreVendorRequests)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    open();
    sent();
    // Two stop bits, odd parity and eight data bits are packed as 8 << 8 | 1 << 4 | 2, the 0x0812
    // expected below.
    const SERIAL_LINE_CONTROL eightOdd2{2, 1, 8};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(eightOdd2)).status, STATUS_SUCCESS);
    const SERIAL_LINE_CONTROL fourBits{0, 0, 4};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(fourBits)).status, STATUS_INVALID_PARAMETER);
    // In the value of request 0x07 the high byte selects the line and the low byte gives its
    // state: 0x0101 raises DTR, 0x0200 drops RTS.
    EXPECT_EQ(control(IOCTL_SERIAL_SET_DTR).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_CLR_RTS).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_ON).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BREAK_OFF).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_XOFF).status, STATUS_SUCCESS);
    // The character travels in the value of a control request, not through the bulk-OUT pipe.
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, {0x41}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR).status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(control(IOCTL_SERIAL_RESET_DEVICE).status, STATUS_SUCCESS);
    const SERIAL_CHARS chars{0x04, 0, 0, 0, 0x11, 0x13};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_CHARS, raw(chars)).status, STATUS_SUCCESS);
    // Eleven controls leave nine requests: the four-bit word length and the immediate character
    // without input are refused before anything is sent.
    EXPECT_EQ(sent(), (std::vector<Sent>{{0x41, 0x03, 0x0812},
                                         {0x41, 0x07, 0x0101},
                                         {0x41, 0x07, 0x0200},
                                         {0x41, 0x05, 1},
                                         {0x41, 0x05, 0},
                                         {0x41, 0x0A, 0},
                                         {0x41, 0x06, 0x41},
                                         {0x41, 0x11, 0},
                                         {0x41, 0x19, 0}}));
    // Still the accepted setting, so the refused four-bit one was not stored.
    EXPECT_EQ(control(IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3).data, raw(eightOdd2));
    EXPECT_EQ(control(IOCTL_SERIAL_GET_CHARS, {}, 6).data, raw(chars));
}

TEST_F(VendorProtocolTest, PurgesFollowSuppressDevicePurgeAndTheRateLimit)
{
    struct Case {
        std::vector<std::pair<const char*, ULONG>> values;
        std::size_t reachDevice;
    };
    // With no limit both purges reach the bridge; with 500 ms the second, 100 ms after the first,
    // is dropped; with suppression neither is sent. The program is told success in all three
    // cases.
    for (const Case& c : {Case{{}, 2}, Case{{{"RateLimitPurgeMS", 500}}, 1}, Case{{{"SuppressDevicePurge", 1}}, 0}}) {
        ASSERT_EQ(plug(c.values), STATUS_SUCCESS);
        open();
        hkernel::advanceMs(1000); // well past the limit after start
        sent();
        EXPECT_EQ(control(IOCTL_SERIAL_PURGE, raw<ULONG>(SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR)).status,
                  STATUS_SUCCESS);
        hkernel::advanceMs(100);
        EXPECT_EQ(control(IOCTL_SERIAL_PURGE, raw<ULONG>(SERIAL_PURGE_RXCLEAR)).status, STATUS_SUCCESS);
        std::vector<Sent> purges;
        for (const Sent& s : sent())
            if (s.request == 0x12)
                purges.push_back(s);
        EXPECT_EQ(purges.size(), c.reachDevice);
        if (!purges.empty()) {
            EXPECT_EQ(purges[0], (Sent{0x41, 0x12, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR}));
        }
    }
    // The port still has SuppressDevicePurge set from the last case, so the mask is checked even
    // when nothing would be sent. An empty mask fails, and so does 0x10, the first bit above the
    // four purge flags.
    EXPECT_EQ(control(IOCTL_SERIAL_PURGE, raw<ULONG>(0)).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(IOCTL_SERIAL_PURGE, raw<ULONG>(0x10)).status, STATUS_INVALID_PARAMETER);
}

TEST_F(VendorProtocolTest, TheModemStatusIsPolledRemappedAndSkippedOnALegacyBridge)
{
    ASSERT_EQ(plug({{"AltModemStatus", 1}}), STATUS_SUCCESS);
    open();
    sim_->setModemStatus(0, 0x30); // bits 4 and 5: RI and DCD in the remapped layout
    hkernel::advanceMs(60);
    // RI is 0x40 and DCD is 0x80 in the Windows layout. Without the remapping, 0x30 would read as
    // CTS and DSR.
    EXPECT_EQ(modemStatus() & 0xF0u, 0xC0u);
    // Resets the count, so the next reading covers the 500 ms alone.
    pollCount(0x08);
    hkernel::advanceMs(500);
    const std::size_t whileOpen = pollCount(0x08);
    // A poll about every 50 ms gives ten in 500 ms, with one either way for where the window
    // falls.
    EXPECT_GE(whileOpen, 9u);
    EXPECT_LE(whileOpen, 11u);
    file_.close();
    pollCount(0x08);
    hkernel::advanceMs(500);
    EXPECT_EQ(pollCount(0x08), 0u);

    ASSERT_EQ(plug({{"EnableMdmStatusHeuristics", 3}}), STATUS_SUCCESS);
    open();
    sim_->setModemStatus(0, 0x10);
    // The bridge reports CTS alone (0x10); adding DSR (0x20) and DCD (0x80) makes 0xB0.
    EXPECT_EQ(modemStatus() & 0xF0u, 0xB0u); // DCD and DSR added

    ASSERT_EQ(plug({}, vendorBridge(VEXA_VENDOR_LEGACY_VENDOR_ID, 0x0100)), STATUS_SUCCESS);
    open();
    hkernel::advanceMs(200);
    IoResult legacy;
    modemStatus(&legacy);
    EXPECT_EQ(legacy.status, STATUS_SUCCESS);
    // Success with no bytes: the program's buffer is left unfilled, so callers must look at the
    // length.
    EXPECT_EQ(legacy.information, 0u);
    const SERIAL_LINE_CONTROL eightN1{0, 0, 8};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(eightN1)).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_RESET_DEVICE).status, STATUS_SUCCESS);
    // The poll is not filtered out here, since its absence is part of the check. The line control
    // and the reset succeeded above without their requests, 0x03 and 0x11, being sent.
    for (const usbsim::LogEntry& e : vendorRequests())
        EXPECT_TRUE(e.setup.request != 0x08 && e.setup.request != 0x11 && e.setup.request != 0x03)
            << std::hex << int(e.setup.request);
}

TEST_F(VendorProtocolTest, CommStatusMergesTheBridgesRecordWhenAsked)
{
    ASSERT_EQ(plug({{"SendRequestForCommStatus", 1}}), STATUS_SUCCESS);
    open();
    sent();
    const IoResult status = control(IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS));
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.information, sizeof(SERIAL_STATUS));
    EXPECT_EQ(sent(), (std::vector<Sent>{{0xC1, 0x10, 0}}));
    // SERIAL_STATUS takes 20 bytes, so 19 is one too few.
    EXPECT_EQ(control(IOCTL_SERIAL_GET_COMMSTATUS, {}, 19).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VendorProtocolTest, AProgramTalksAtThroughTheBridge)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    open();
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(115200)).status, STATUS_SUCCESS);
    const std::string command = "AT\r";
    const IoResult written = file_.write(Bytes(command.begin(), command.end()));
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    EXPECT_EQ(written.information, command.size());
    // Nine bytes are the echoed command (3) and the answer with its line ends (6), so the read is
    // filled exactly.
    const IoResult reply = file_.read(9);
    EXPECT_EQ(std::string(reply.data.begin(), reply.data.end()), "AT\r\r\nOK\r\n");
}

} // namespace
