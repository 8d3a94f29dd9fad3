// The modem driver's KLSI bridge protocol on a simulated KLSI bridge: the opt-in probe, the
// register set-up, the line settings and control lines as vendor requests, the 64-byte data
// packets in both directions, the modem status and its 50 ms poll, and AT through the port.
#include "BridgeFixture.h"
#include "usblib/ConfigurationTree.h"
#include "wmc/KlsiProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using bridgetest::raw;
using hkernel::IoResult;
using usbsim::Bytes;

// Describes a phone with a single KLSI function. The tests pass 4 or 2 as the protocol number, and
// the driver's rate list follows it: 4 accepts 230400 baud, 2 refuses it.
usbsim::PhoneOptions bridge(std::uint8_t protocol)
{
    usbsim::PhoneOptions o;
    usbsim::FunctionOptions f;
    f.personality = usbsim::Personality::Klsi;
    f.klsiProtocol = protocol;
    o.functions = {f};
    return o;
}

// The log helpers below read and drain what the simulated bridge has recorded. A bare call to one
// of them therefore marks a starting point, and the next call returns just what came after it.
class KlsiProtocolTest : public bridgetest::BridgeTest {
protected:
    // The default values contain the opt-in, so a test that passes its own list must repeat
    // KlsiProtocol or the start fails. The registers are preset in the simulated bridge before the
    // driver starts, to model one that is no longer in its power-on state.
    NTSTATUS plug(std::uint8_t protocol = 4, std::vector<std::pair<const char*, ULONG>> values = {{"KlsiProtocol", 1}},
                  std::vector<std::pair<std::uint16_t, std::uint32_t>> registers = {})
    {
        return plugBridge(bridge(protocol), values, registers);
    }
    // Request 0x02 is the timed modem status poll. It is left out by default because its place in
    // the log depends on the simulated clock and would upset exact comparisons.
    std::vector<usbsim::LogEntry> requests(bool withPoll = false) { return vendorRequests(withPoll ? 0 : 0x02); }
    // Picks out the data stage of the line-setting request. Since it is built on requests(), it
    // also uses up the other requests logged so far.
    std::vector<Bytes> lineSettings()
    {
        std::vector<Bytes> out;
        for (const usbsim::LogEntry& e : requests())
            if (e.setup.requestType == 0x41 && e.setup.request == 0x01)
                out.push_back(e.data);
        return out;
    }
    std::size_t polls() { return pollCount(0x02); }
};

// The bridge is taken only when the administrator opted in; the class codes and the pipe count
// are checked before the registry is read.
TEST_F(KlsiProtocolTest, TheProbeNeedsKlsiProtocolOneThreePipesAndVendorOrZeroCodes)
{
    EXPECT_FALSE(NT_SUCCESS(plug(4, {})));
    EXPECT_FALSE(NT_SUCCESS(plug(4, {{"KlsiProtocol", 2}})));
    ASSERT_EQ(plug(), STATUS_SUCCESS);

    // A bare extension is enough for calling the probe directly. It points at the device just
    // plugged with KlsiProtocol = 1, so a refusal below comes from the descriptor and not from the
    // registry.
    UsbDeviceExtension x{};
    x.PhysicalDeviceObject = pdo_;
    struct Case {
        UCHAR interfaceClass, subClass, endpoints;
        NTSTATUS expected;
    };
    // Class and subclass must be both 0xFF or both 0x00: 0xFF/0x01 and 0x02/0xFF fail although one
    // half fits. Three and four endpoints pass, two are too few.
    for (const Case& c : {Case{0xFF, 0xFF, 4, STATUS_SUCCESS}, Case{0x00, 0x00, 3, STATUS_SUCCESS},
                          Case{0xFF, 0x01, 4, STATUS_UNSUCCESSFUL}, Case{0x02, 0xFF, 3, STATUS_UNSUCCESSFUL},
                          Case{0xFF, 0xFF, 2, STATUS_UNSUCCESSFUL}}) {
        USB_INTERFACE_DESCRIPTOR d{};
        d.bLength = sizeof(d);
        d.bInterfaceClass = c.interfaceClass;
        d.bInterfaceSubClass = c.subClass;
        d.bNumEndpoints = c.endpoints;
        SettingNode setting{};
        setting.Descriptor = &d;
        EXPECT_EQ(VexaMODEM_KlsiProbe(&x, nullptr, &setting), c.expected)
            << std::hex << int(c.interfaceClass) << "/" << int(c.subClass) << " " << int(c.endpoints);
    }
}

TEST_F(KlsiProtocolTest, StartSetsBitThirteenOfTheRegistersOnlyOnABridgeInItsPowerOnState)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    // The low half 0xDFFF is 0xFFFF without bit 13 (0x2000), and the high half is 0xC024, the
    // number of one of the registers checked next.
    EXPECT_EQ(sim_->klsiRegister(0, 0x046A), 0xC024DFFFu);
    EXPECT_EQ(sim_->klsiRegister(0, 0xC024), 0x2000u);
    EXPECT_EQ(sim_->klsiRegister(0, 0xC028), 0x2000u);
    // Searches for the block, since the start sends other requests too. Its numbers are low byte
    // first: 6A 04 is register 0x046A, and FF DF 24 C0 is the value 0xC024DFFF checked above.
    bool blockSeen = false;
    for (const usbsim::LogEntry& e : requests())
        if (e.setup.requestType == 0x41 && e.setup.request == 0xFF && e.setup.index == 0 &&
            e.data == Bytes{0xB6, 0xC3, 0x04, 0x00, 0x00, 0x6A, 0x04, 0xFF, 0xDF, 0x24, 0xC0})
            blockSeen = true;
    EXPECT_TRUE(blockSeen);

    // With 0x046A and 0xC024 already set, the start must leave both values alone and must not
    // touch 0xC028, which stays 0.
    ASSERT_EQ(plug(4, {{"KlsiProtocol", 1}}, {{0x046A, 0xC0240000}, {0xC024, 0x11}}), STATUS_SUCCESS);
    EXPECT_EQ(sim_->klsiRegister(0, 0x046A), 0xC0240000u);
    EXPECT_EQ(sim_->klsiRegister(0, 0xC024), 0x11u);
    EXPECT_EQ(sim_->klsiRegister(0, 0xC028), 0u);
}

// Line settings: 05, the rate's index in the chosen list, word length, parity, stop bits.
TEST_F(KlsiProtocolTest, OpenLatchesTheRateAndTheLineSettingsCarryTheRateIndex)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    // Throws away the start's requests, so that the comparison after the open sees just what the
    // open sent.
    requests();
    open();
    // The default 1200 becomes 9600, sent after a different rate (7 data bits by default).
    EXPECT_EQ(lineSettings(), (std::vector<Bytes>{{0x05, 0x04, 0x07, 0x00, 0x00}, {0x05, 0x06, 0x07, 0x00, 0x00}}));
    EXPECT_EQ(sim_->controlLineState(0), 0x3); // DTR raised beside RTS
    // The driver reports the rate it really set, not the 1200 it began with.
    const IoResult rate = control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4);
    EXPECT_EQ(rate.data, raw<ULONG>(9600));

    // Rate index 0x0C stands for 230400 in this bridge's list. 110 is not in the list and is
    // refused before anything is sent, which is why the comparison below finds two packets for
    // four requests.
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(230400)).status, STATUS_SUCCESS);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(110)).status, STATUS_INVALID_PARAMETER);
    // The structure holds stop bits, parity, word length, while the packet carries them in the
    // reverse order: {2, 2, 7} becomes 07 02 02. The rate index goes along again because each
    // packet carries the full settings.
    const SERIAL_LINE_CONTROL sevenEven2{2, 2, 7};
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(sevenEven2)).status, STATUS_SUCCESS);
    const SERIAL_LINE_CONTROL oneAndAHalf{1, 0, 8}; // not settable on this bridge
    EXPECT_EQ(control(IOCTL_SERIAL_SET_LINE_CONTROL, raw(oneAndAHalf)).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(lineSettings(), (std::vector<Bytes>{{0x05, 0x0C, 0x07, 0x00, 0x00}, {0x05, 0x0C, 0x07, 0x02, 0x02}}));

    // Bit 0 is DTR and bit 1 is RTS. Each request must change its own line and keep the other: 3
    // to 1, back to 3, then to 2.
    EXPECT_EQ(control(IOCTL_SERIAL_CLR_RTS).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_->controlLineState(0), 0x1);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_RTS).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_->controlLineState(0), 0x3);
    EXPECT_EQ(control(IOCTL_SERIAL_CLR_DTR).status, STATUS_SUCCESS);
    EXPECT_EQ(sim_->controlLineState(0), 0x2);

    const IoResult properties = control(IOCTL_SERIAL_GET_PROPERTIES, {}, 100);
    ASSERT_EQ(properties.information, 100u);
    SERIAL_COMMPROP p;
    std::memcpy(&p, properties.data.data(), sizeof(p));
    EXPECT_EQ(p.MaxBaud, SERIAL_BAUD_USER);
    // The low byte 0x05 offers one and two stop bits but not one and a half, in line with the
    // refusal above. The high byte 0x0F offers no, odd, even and mark parity.
    EXPECT_EQ(p.SettableStopParity, 0x0F05);
    // The provider string starts at offset 60, inside the 64-byte structure, and is in 16-bit
    // characters, hence the zero after the K. A buffer of 63 bytes cannot hold the structure and
    // is refused.
    EXPECT_EQ(std::string(properties.data.begin() + 60, properties.data.begin() + 62), std::string("K\0", 2));
    EXPECT_EQ(control(IOCTL_SERIAL_GET_PROPERTIES, {}, 63).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(KlsiProtocolTest, ABridgeOfProtocolTwoRefusesTwoHundredThirtyKilobaud)
{
    ASSERT_EQ(plug(2), STATUS_SUCCESS);
    open();
    requests();
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(230400)).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(115200)).status, STATUS_SUCCESS);
    // In this protocol's list 115200 has index 0, so an index means nothing without the list it
    // belongs to. The single packet also shows that the refused rate sent nothing.
    EXPECT_EQ(lineSettings(), (std::vector<Bytes>{{0x05, 0x00, 0x07, 0x00, 0x00}}));
}

TEST_F(KlsiProtocolTest, HandflowSendsTheFlowModeOrTheLinesOrIsRefusedWhenStrict)
{
    struct Case {
        std::vector<std::pair<const char*, ULONG>> values;
        SERIAL_HANDFLOW flow;
        NTSTATUS status;
        UCHAR request; // 0: none
        USHORT value;
    };
    // Request 0x05 sets the flow mode: 1 for CTS, 2 for DSR, 0 for none. With
    // SuppressSetFlowControl request 0x03 goes out instead, with 3 for DTR and RTS.
    // StrictSetHandflow refuses the CTS handshake without sending anything but still accepts a
    // setting without handshake.
    const Case cases[] = {
        {{}, {SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, 0, 0, 0}, STATUS_SUCCESS, 0x05, 1},
        {{}, {SERIAL_DTR_CONTROL | SERIAL_DSR_HANDSHAKE, 0, 0, 0}, STATUS_SUCCESS, 0x05, 2},
        {{}, {SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0}, STATUS_SUCCESS, 0x05, 0},
        {{{"SuppressSetFlowControl", 1}}, {SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0}, STATUS_SUCCESS, 0x03, 3},
        {{{"StrictSetHandflow", 1}}, {SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE, 0, 0, 0}, STATUS_INVALID_PARAMETER, 0, 0},
        {{{"StrictSetHandflow", 1}}, {SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0}, STATUS_SUCCESS, 0x05, 0},
    };
    for (const Case& c : cases) {
        // Both switches are written as 0 first, so a case does not depend on what an earlier one
        // set. The case's own values follow and override the zeros.
        std::vector<std::pair<const char*, ULONG>> values = {
            {"KlsiProtocol", 1}, {"StrictSetHandflow", 0}, {"SuppressSetFlowControl", 0}};
        values.insert(values.end(), c.values.begin(), c.values.end());
        ASSERT_EQ(plug(4, values), STATUS_SUCCESS);
        open();
        requests();
        EXPECT_EQ(control(IOCTL_SERIAL_SET_HANDFLOW, raw(c.flow)).status, c.status);
        std::vector<std::pair<UCHAR, USHORT>> sent;
        for (const usbsim::LogEntry& e : requests())
            sent.emplace_back(e.setup.request, e.setup.value);
        using Sent = std::vector<std::pair<UCHAR, USHORT>>;
        // The whole list is compared, so a second request beside the expected one fails the case
        // as well.
        const Sent expected = c.request ? Sent{{c.request, c.value}} : Sent{};
        EXPECT_EQ(sent, expected);
    }
}

// Written data go out in 64-byte packets with the payload length in front; received transfers
// carry it the same way. AT works through the bridge.
TEST_F(KlsiProtocolTest, DataTravelInLengthPrefixedPacketsAndAtWorks)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    open();
    const std::string command = "AT\r";
    EXPECT_EQ(file_.write(Bytes(command.begin(), command.end())).information, command.size());
    // Nine bytes are the three echoed ones plus the six of CR LF OK CR LF.
    const IoResult reply = file_.read(9);
    EXPECT_EQ(std::string(reply.data.begin(), reply.data.end()), "AT\r\r\nOK\r\n");

    // The test bytes 0 to 99 include a carriage return (13), which could make the phone answer.
    // Echo and replies are switched off so that the receive check further down finds just what the
    // test sends.
    sim_->at(0).setEcho(false);
    sim_->at(0).setSilent(true);
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<std::uint8_t>(i);
    sim_->device().takeLog();
    const IoResult written = file_.write(hundred);
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    EXPECT_EQ(written.information, 100u);
    const std::vector<Bytes> out = sim_->device().written(sim_->function(0).bulkOut);
    ASSERT_FALSE(out.empty());
    // 100 bytes split into 62 and 38. The second header stands at offset 64, its data end at 104,
    // and zeros fill the transfer up to 128.
    Bytes expected = {62, 0};
    expected.insert(expected.end(), hundred.begin(), hundred.begin() + 62);
    expected.insert(expected.end(), {38, 0});
    expected.insert(expected.end(), hundred.begin() + 62, hundred.end());
    expected.resize(128, 0);
    EXPECT_EQ(out.back(), expected);

    // An immediate character is one packet of its own.
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR, {'Z'}).status, STATUS_SUCCESS);
    Bytes packet(64, 0);
    packet[0] = 1;
    packet[2] = 'Z';
    EXPECT_EQ(sim_->device().written(sim_->function(0).bulkOut).back(), packet);
    EXPECT_EQ(control(IOCTL_SERIAL_IMMEDIATE_CHAR).status, STATUS_BUFFER_TOO_SMALL);

    sim_->send(0, {0x09, 0x00, 0x41, 0x42}); // announces more than it carries: dropped
    sim_->send(0, {0x05, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45});
    hkernel::settle();
    // Had the bad transfer been delivered, this read would return ABABC. The empty queue
    // afterwards shows that nothing was left behind either.
    const IoResult received = file_.read(5);
    EXPECT_EQ(std::string(received.data.begin(), received.data.end()), "ABCDE");
    const IoResult nothingMore = control(IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS));
    SERIAL_STATUS status;
    std::memcpy(&status, nothingMore.data.data(), sizeof(status));
    EXPECT_EQ(status.AmountInInQueue, 0u);
}

// The packet layout of the write URB, the bytes a finished URB sent and what a received transfer
// delivers, byte for byte.
TEST_F(KlsiProtocolTest, FramingTables)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    SerialExtension* s = VexaMODEM_Extension(deviceAbove(pdo_));
    ASSERT_NE(s, nullptr);
    auto* k = static_cast<KlsiContext*>(s->ProtocolContext);
    ASSERT_NE(k, nullptr);

    struct Write {
        ULONG length;
        ULONG urbLength;
        std::vector<UCHAR> headers;
    };
    // A packet holds 62 data bytes, so 63 bytes need two packets and 128 bytes on the wire. One
    // URB carries at most 64 packets: 3968 bytes fill it exactly, and of 5000 just the first 3968
    // are taken.
    for (const Write& w : {Write{1, 64, {1}}, Write{62, 64, {62}}, Write{63, 128, {62, 1}}, Write{100, 128, {62, 38}},
                           Write{3968, 4096, std::vector<UCHAR>(64, 62)}, Write{5000, 4096, std::vector<UCHAR>(64, 62)}}) {
        std::vector<UCHAR> data(w.length, 0x5A);
        URB urb{};
        EXPECT_EQ(VexaMODEM_KlsiBuildWriteUrb(s, nullptr, &urb, data.data(), w.length), STATUS_SUCCESS);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, w.urbLength) << w.length;
        std::vector<UCHAR> headers;
        for (ULONG at = 0; at < urb.UrbBulkOrInterruptTransfer.TransferBufferLength; at += 64) {
            headers.push_back(k->WriteBuffer[at]);
            EXPECT_EQ(k->WriteBuffer[at + 1], 0);
        }
        EXPECT_EQ(headers, w.headers) << w.length;
    }

    // Sent bytes of the packets {62, 38} after this many bytes went out.
    std::vector<UCHAR> data(100, 1);
    URB urb{};
    // Builds the {62, 38} layout afresh, since the loop above ended with another one in the shared
    // write buffer.
    VexaMODEM_KlsiBuildWriteUrb(s, nullptr, &urb, data.data(), 100);
    struct Done {
        ULONG transferred, sent;
    };
    // Headers and padding do not count as sent. After 66 bytes the second header is out but none
    // of its data, so 62; after 67 it is 63. After 120 the second packet has passed 54 bytes
    // behind its header, but its count stops at 38.
    for (const Done& d : {Done{128, 100}, Done{64, 62}, Done{66, 62}, Done{67, 63}, Done{120, 62 + 38}, Done{2, 0},
                          Done{10, 8}, Done{0, 0}}) {
        IRP irp{};
        // On completion the USB stack leaves the number of bytes moved in this field, so the test
        // puts it there by hand.
        urb.UrbBulkOrInterruptTransfer.TransferBufferLength = d.transferred;
        VexaMODEM_KlsiWriteDone(s, &irp, &urb);
        EXPECT_EQ(irp.IoStatus.Information, d.sent) << d.transferred;
    }

    struct Received {
        Bytes transfer;
        NTSTATUS status;
        Bytes delivered;
        bool restart;
    };
    // Bytes beyond the announced length are cut off, and an empty transfer or a zero length is
    // valid. A length larger than the data, or a transfer too short for the header, fails and asks
    // for a restart of the receive side. 00 01 reads as 256, which shows that the high byte
    // counts.
    const Received cases[] = {
        {{0x05, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45}, STATUS_SUCCESS, {0x41, 0x42, 0x43, 0x44, 0x45}, false},
        {{0x02, 0x00, 0x41, 0x42, 0x43}, STATUS_SUCCESS, {0x41, 0x42}, false},
        {{0x00, 0x00}, STATUS_SUCCESS, {}, false},
        {{}, STATUS_SUCCESS, {}, false},
        {{0x09, 0x00, 0x41, 0x42}, STATUS_UNSUCCESSFUL, {}, true},
        {{0x01}, STATUS_UNSUCCESSFUL, {}, true},
        {{0x00, 0x01, 0x41}, STATUS_UNSUCCESSFUL, {}, true},
    };
    for (const Received& c : cases) {
        Bytes transfer = c.transfer;
        // The restart flag is cleared for each case so that one failure does not show in the next.
        // One requested packet matches these short transfers, so a restart comes from the framing
        // alone.
        s->RxResetRequest = 0;
        s->RxPacketsRequested = 1;
        PUCHAR out = nullptr;
        ULONG outLength = 99, consumed = 0;
        EXPECT_EQ(VexaMODEM_KlsiExtractData(s, transfer.data(), static_cast<ULONG>(transfer.size()), &out, &outLength,
                                            &consumed),
                  c.status);
        // The transfer counts as used up even when it is rejected, so its bytes are not parsed
        // again.
        EXPECT_EQ(consumed, transfer.size());
        EXPECT_EQ(Bytes(out, out + outLength), c.delivered);
        EXPECT_EQ(s->RxResetRequest != 0, c.restart);
    }
    // Two packets asked for, one full packet came: the toggles no longer agree.
    Bytes full(64, 0);
    full[0] = 62;
    s->RxResetRequest = 0;
    // The 64 bytes make one packet against a request count of 3. The 62 data bytes are still
    // delivered with success; the restart is asked for beside that.
    s->RxPacketsRequested = 3;
    PUCHAR out = nullptr;
    ULONG outLength = 0, consumed = 0;
    EXPECT_EQ(VexaMODEM_KlsiExtractData(s, full.data(), 64, &out, &outLength, &consumed), STATUS_SUCCESS);
    EXPECT_EQ(outLength, 62u);
    EXPECT_NE(s->RxResetRequest, 0);
    // This is the live extension of the started device, so the fields set by hand are put back
    // before the teardown uses it.
    s->RxPacketsRequested = 0;
    s->RxResetRequest = 0;
}

// The modem status is asked for every 50 ms while the port is open and never after the close.
TEST_F(KlsiProtocolTest, TheModemStatusIsPolledWhileOpen)
{
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    open();
    sim_->setModemStatus(0, 0xB0);
    // 60 ms is longer than one poll period, so the new status has been fetched by the time it is
    // read.
    hkernel::advanceMs(60);
    ULONG lines = 0;
    const IoResult status = control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4);
    ASSERT_EQ(status.information, 4u);
    std::memcpy(&lines, status.data.data(), 4);
    // The upper four bits are the line states: 0xB0 is CTS, DSR and DCD. The lower four tell of
    // changes and are masked off.
    EXPECT_EQ(lines & 0xF0u, 0xB0u);
    polls();
    hkernel::advanceMs(500);
    const std::size_t whileOpen = polls();
    // 500 ms hold ten periods; one more or less is allowed for where the window falls between two
    // polls.
    EXPECT_GE(whileOpen, 9u);
    EXPECT_LE(whileOpen, 11u);

    // A wait for DCD ends when the poll sees it drop.
    ASSERT_EQ(control(IOCTL_SERIAL_SET_WAIT_MASK, raw<ULONG>(SERIAL_EV_RLSD)).status, STATUS_SUCCESS);
    auto wait = file_.startDeviceControl(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    hkernel::settle();
    ASSERT_FALSE(wait->done());
    // From 0xB0 to 0x30 just DCD (0x80) changes, which is the event the mask asks for.
    sim_->setModemStatus(0, 0x30);
    hkernel::advanceMs(60);
    ASSERT_TRUE(wait->done());
    EXPECT_EQ(wait->wait().data, raw<ULONG>(SERIAL_EV_RLSD));

    // The next poll is never answered: the close cancels it and waits until it has ended.
    sim_->device().scriptControl(0xC1, 0x02, usbsim::ControlAnswer::never());
    hkernel::advanceMs(60);
    polls();
    const SerialExtension* s = VexaMODEM_Extension(deviceAbove(pdo_));
    // Makes sure that the unanswered poll is really outstanding, as otherwise the close would have
    // nothing to cancel.
    ASSERT_TRUE(s->PollInFlight);
    file_.close();
    EXPECT_FALSE(s->PollRunning);
    // Drops what was logged up to the close, so the final count covers just the time after it.
    polls();
    hkernel::advanceMs(500);
    EXPECT_EQ(polls(), 0u);
}

} // namespace
