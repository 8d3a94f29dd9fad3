/*
 * Simulates a phone or serial bridge as a USB device made of one or more functions. build turns
 * the options into descriptors, one slot with its own state per function, and the handlers
 * registered with the device. Control requests go through route and slotFor to handle, which
 * changes the state or stalls; bulk data goes through dataFromHost to the slot's at member, and
 * the replies are queued on the bulk-IN pipe. Tests read and alter the state through accessors
 * that share mutex_ with handle. plugInto must come first for deliver and unplug to have any
 * effect.
 */
#include "usbsim/Phones.h"

#include "usbsim/UsbHub.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace usbsim {

namespace {

constexpr std::uint8_t kInterrupt = 0x03, kBulk = 0x02;

Bytes header() { return {0x05, 0x24, 0x00, 0x10, 0x01}; } // CDC 1.10
Bytes unionOf(std::uint8_t master, std::uint8_t subordinate) { return {0x05, 0x24, 0x06, master, subordinate}; }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The length byte is fixed at 21, five bytes here plus the GUID, so kMdlmGuid has to hold 16
// bytes.
Bytes mdlm()
{
    Bytes d = {21, 0x24, 0x12, 0x00, 0x01};
    d.insert(d.end(), kMdlmGuid.begin(), kMdlmGuid.end());
    return d;
}

Bytes le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The device's own SERIAL_COMMPROP of a vendor bridge: 64 bytes of record in a 576-byte block.
Bytes vendorCommProp()
{
    Bytes b(576, 0);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], le32(v).data(), 4); };
    put16(0, 64);          // PacketLength
    put16(2, 2);           // PacketVersion
    put32(4, 1);           // ServiceMask: SERIALCOMM
    put32(12, 4096);       // MaxTxQueue
    put32(16, 4096);       // MaxRxQueue
    put32(20, 115200);     // MaxBaud: the highest rate, as a rate
    put32(24, 1);          // ProvSubType: RS-232
    put32(28, 0x3F);       // ProvCapabilities
    put32(32, 0x7F);       // SettableParams
    put32(36, 0x1006FFFF); // SettableBaud
    put16(40, 0x000F);     // SettableData: 5-8 bits
    put16(42, 0x1F07);     // SettableStopParity
    put32(44, 4096);       // CurrentTxQueue
    put32(48, 4096);       // CurrentRxQueue
    return b;
}

} // namespace

// Each group of four bytes is two to skip and up to two to keep. Seven bytes a b C D e f G give C
// D G. A tail of one or two bytes holds nothing to keep, which is why the loop needs more than two
// bytes left.
Bytes unescapeTransfer(const Bytes& data)
{
    Bytes plain;
    for (std::size_t at = 0; at + 2 < data.size();) {
        at += 2;
        const std::size_t n = std::min<std::size_t>(2, data.size() - at);
        plain.insert(plain.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return plain;
}

// Gives the same seven bytes that kSetLineCoding takes. A rate of 115200 is 0x0001C200 and goes
// out as 00 C2 01 00, followed by stop bits, parity and data bits.
Bytes LineCoding::bytes() const
{
    return le32(rate) + Bytes{stopBits, parity, dataBits};
}

// What the host has set on one function, together with what the tests have prepared for it. One
// struct serves all personalities, so a given function uses only some fields. handle and the
// accessors hold mutex_ while they touch it, and new code must do the same.
struct SimPhone::FunctionState {
    LineCoding coding;
    std::uint16_t lines = 0;
    std::uint16_t breakValue = 0;
    std::map<std::uint16_t, Bytes> commFeatures;
    bool escape = false;
    Bytes responses;                 // DeviceManagement: encapsulated responses not fetched yet
    std::uint8_t mcpcMode = 0xFF;
    bool mcpcLink = false;
    // A host read of an address that is not in this map stalls, so these three can be read from
    // the start; a host write or setKlsiRegister adds others.
    std::map<std::uint16_t, std::uint32_t> registers = {{0x046A, 0xC024FFFF}, {0xC024, 0}, {0xC028, 0}};
    Bytes lineSettings;              // Klsi: the last 5-byte block
    std::uint16_t flowMode = 0;
    std::uint8_t msr = 0x30;         // CTS and DSR
    std::set<std::uint16_t> refusedDivisors;
    std::map<std::uint8_t, std::uint16_t> vendorValues; // VendorBridge: the last wValue per request
};

SimPhone::SimPhone(PhoneOptions options) { build(options); }

// Defined here, where FunctionState is a complete type, because deleting it through a unique_ptr
// needs the whole type.
SimPhone::~SimPhone() = default;

// Interface and endpoint numbers are handed out in the order of options.functions, so that order
// decides the addresses the host sees. Handlers are registered last, when the slots and the device
// both exist.
void SimPhone::build(const PhoneOptions& options)
{
    ConfigurationInfo config;
    config.attributes = static_cast<std::uint8_t>(0x80 | (options.remoteWakeup ? 0x20 : 0));
    std::uint8_t interface = 0, endpoint = 1;
    // endpoint runs on through all functions and both directions, so no number is used twice. A
    // first function with an interrupt pipe and a bulk pair gets 0x81, 0x82 and 0x03. USB endpoint
    // numbers end at 15, which limits how many functions fit.
    const auto ep = [&](bool in, std::uint8_t type, std::uint16_t size, std::uint8_t interval = 0) {
        return EndpointInfo{static_cast<std::uint8_t>((in ? 0x80 : 0) | endpoint++), type, size, interval, {}};
    };
    for (std::size_t i = 0; i < options.functions.size(); ++i) {
        const FunctionOptions& o = options.functions[i];
        Slot& slot = functions_.emplace_back();
        slot.index = i;
        slot.options = o;
        slot.state = std::make_unique<FunctionState>();
        Function& w = slot.where;
        w.personality = o.personality;
        // Both start at the same number, which stays right for functions with one interface; the
        // two-interface ones move dataInterface up by one below.
        w.controlInterface = w.dataInterface = interface;
        InterfaceInfo control{interface, 0, 0x02, 0x02, 0x01, 0, {}, {}};
        InterfaceInfo data{static_cast<std::uint8_t>(interface + 1), 0, 0x0A, 0x00, 0x00, 0, {}, {}};
        const auto bulkPair = [&](InterfaceInfo& target) {
            EndpointInfo in = ep(true, kBulk, 64), out = ep(false, kBulk, 64);
            w.bulkIn = in.address;
            w.bulkOut = out.address;
            target.endpoints = {in, out};
        };
        const auto interruptOn = [&](InterfaceInfo& target) {
            EndpointInfo e = ep(true, kInterrupt, o.interruptPacketSize, 10);
            w.interruptIn = e.address;
            target.endpoints.push_back(e);
        };
        switch (o.personality) {
        case Personality::AcmModem:
        case Personality::WmcModem: {
            w.dataInterface = static_cast<std::uint8_t>(interface + 1);
            if (o.dataOnAlternate)
                control.subClass = 0x0B;
            control.classDescriptors = header() + Bytes{0x05, 0x24, 0x01, 0x03, w.dataInterface} +
                                       Bytes{0x04, 0x24, 0x02, 0x07} + unionOf(interface, w.dataInterface);
            if (o.personality == Personality::WmcModem)
                control.classDescriptors = control.classDescriptors + mdlm() + Bytes{0x06, 0x24, 0x13, 0x00, 0x01, 0x01};
            if (o.interruptPipe)
                interruptOn(control);
            config.interfaces.push_back(control);
            // push_back stores a copy, so the same data object goes in first as the empty
            // alternate 0 and then, with endpoints, as alternate 1. Both carry one interface
            // number and count as one interface, so the next function still starts two numbers on.
            if (o.dataOnAlternate) {
                config.interfaces.push_back(data); // alternate 0: no endpoints
                data.alternate = 1;
            }
            bulkPair(data);
            config.interfaces.push_back(data);
            interface = static_cast<std::uint8_t>(interface + 2);
            break;
        }
        case Personality::DeviceManagement:
            control.subClass = 0x09;
            control.protocol = 0x00;
            control.classDescriptors = header() + Bytes{0x07, 0x24, 0x14, 0x00, 0x01, 0x00, 0x01};
            if (o.interruptPipe)
                interruptOn(control);
            config.interfaces.push_back(control);
            interface = static_cast<std::uint8_t>(interface + 1);
            break;
        case Personality::Obex:
            w.dataInterface = static_cast<std::uint8_t>(interface + 1);
            control.subClass = 0x0B;
            control.protocol = 0x00;
            control.classDescriptors = header() + Bytes{0x05, 0x24, 0x15, 0x00, 0x01} + unionOf(interface, w.dataInterface);
            config.interfaces.push_back(control);
            config.interfaces.push_back(data);
            data.alternate = 1;
            bulkPair(data);
            config.interfaces.push_back(data);
            interface = static_cast<std::uint8_t>(interface + 2);
            break;
        case Personality::TerminalAdapter: {
            control.subClass = 0x88;
            control.protocol = 0x00;
            Bytes modes = {static_cast<std::uint8_t>(4 + o.taModes.size()), 0x44, 0x11, 0x01};
            modes.insert(modes.end(), o.taModes.begin(), o.taModes.end());
            control.classDescriptors = header() + modes;
            interruptOn(control);
            config.interfaces.push_back(control);
            interface = static_cast<std::uint8_t>(interface + 1);
            break;
        }
        case Personality::Klsi: {
            InterfaceInfo bridge{interface, 0, 0xFF, 0xFF, o.klsiProtocol, 0, {}, {}};
            interruptOn(bridge);
            // bulkPair assigns the whole endpoint list and would drop the interrupt endpoint just
            // added, so the pair is appended by hand.
            EndpointInfo in = ep(true, kBulk, 64), out = ep(false, kBulk, 64);
            w.bulkIn = in.address;
            w.bulkOut = out.address;
            bridge.endpoints.push_back(in);
            bridge.endpoints.push_back(out);
            config.interfaces.push_back(bridge);
            interface = static_cast<std::uint8_t>(interface + 1);
            break;
        }
        case Personality::VendorBridge: {
            InterfaceInfo bridge{interface, 0, 0xFF, 0x00, 0x00, 0, {}, {}};
            bulkPair(bridge);
            config.interfaces.push_back(bridge);
            interface = static_cast<std::uint8_t>(interface + 1);
            break;
        }
        }
    }
    DeviceInfo info;
    info.maxPacketSize0 = options.maxPacketSize0;
    info.vendorId = options.vendorId;
    info.productId = options.productId;
    info.bcdDevice = options.bcdDevice;
    if (options.functions.size() == 1 && options.functions[0].personality != Personality::Klsi &&
        options.functions[0].personality != Personality::VendorBridge)
        info.deviceClass = 0x02; // a single CDC function announces its class in the device descriptor
    device_ = std::make_unique<UsbDevice>(deviceDescriptor(info), std::vector<Bytes>{configurationDescriptor(config)});

    // Registered after the loop has added all slots, since each handler keeps a reference to its
    // slot, which must stay in place as long as the device can call it. Functions without a
    // bulk-OUT pipe are left out.
    for (Slot& slot : functions_)
        if (slot.where.bulkOut)
            device_->onOut(slot.where.bulkOut, [this, &slot](const Bytes& data) { dataFromHost(slot, data); });
    // Class requests of the communication interfaces, vendor requests of the bridges and phones.
    for (std::uint8_t r : {cdc::kSendEncapsulatedCommand, cdc::kSetCommFeature, cdc::kClearCommFeature,
                           cdc::kSetLineCoding, cdc::kSetControlLineState, cdc::kSendBreak})
        route(0x21, r);
    for (std::uint8_t r : {cdc::kGetEncapsulatedResponse, cdc::kGetCommFeature, cdc::kGetLineCoding})
        route(0xA1, r);
    // These routes are the same for every phone, whatever its functions; handle decides what a
    // personality accepts and stalls the others.
    route(0xC0, 0xFE);
    route(0xC0, 0xFF);
    for (std::uint8_t r = 0x00; r <= 0x19; ++r)
        route(0x41, r);
    for (std::uint8_t r : {0x60, 0x62, 0x63, 0xFF})
        route(0x41, r);
    for (std::uint8_t r : {0x02, 0x08, 0x0F, 0x10, 0xFF})
        route(0xC1, r);
}

void SimPhone::route(std::uint8_t requestType, std::uint8_t request)
{
    device_->onControl(requestType, request, [this](const SetupPacket& setup, const Bytes& out) {
        Slot* slot = slotFor(setup);
        return slot ? handle(*slot, setup, out) : ControlAnswer::stall();
    });
}

// The function a request is for: by interface number (wIndex) for interface requests, the
// first escape-capable modem for the vendor device requests, the first KLSI bridge for its
// register requests (their wIndex is a register address or 0).
SimPhone::Slot* SimPhone::slotFor(const SetupPacket& setup)
{
    const auto first = [&](Personality p) -> Slot* {
        for (Slot& s : functions_)
            if (s.where.personality == p)
                return &s;
        return nullptr;
    };
    if ((setup.requestType & 0x1F) == 0)
        return first(Personality::WmcModem);
    // Tested before the interface lookup because wIndex may be a register address: the low byte of
    // 0x046A is 0x6A and would be read as an interface number. Without a Klsi function the lookup
    // by interface still applies.
    if (setup.request == 0xFF && (setup.requestType & 0x60) == 0x40)
        if (Slot* k = first(Personality::Klsi))
            return k;
    const std::uint8_t number = static_cast<std::uint8_t>(setup.index);
    for (Slot& s : functions_)
        if (s.where.controlInterface == number || s.where.dataInterface == number)
            return &s;
    return nullptr;
}

// Class requests are settled first, then the 0xC0 handshake, and the rest by personality. A
// request that is unknown or has the wrong size stalls and leaves the state as it was.
ControlAnswer SimPhone::handle(Slot& slot, const SetupPacket& s, const Bytes& out)
{
    FunctionState& st = *slot.state;
    const Personality p = slot.where.personality;
    const bool cdcFunction = p == Personality::AcmModem || p == Personality::WmcModem ||
                             p == Personality::DeviceManagement || p == Personality::Obex ||
                             p == Personality::TerminalAdapter;
    std::unique_lock lock(mutex_);
    if (s.requestType == 0x21 || s.requestType == 0xA1) {
        if (!cdcFunction)
            return ControlAnswer::stall();
        switch (s.request) {
        case cdc::kSetLineCoding:
            if (out.size() != 7)
                return ControlAnswer::stall();
            std::memcpy(&st.coding.rate, out.data(), 4);
            st.coding.stopBits = out[4];
            st.coding.parity = out[5];
            st.coding.dataBits = out[6];
            return ControlAnswer::ok();
        case cdc::kGetLineCoding: return ControlAnswer::ok(st.coding.bytes());
        case cdc::kSetControlLineState: st.lines = s.value; return ControlAnswer::ok();
        case cdc::kSendBreak: st.breakValue = s.value; return ControlAnswer::ok();
        case cdc::kSetCommFeature: st.commFeatures[s.value] = out; return ControlAnswer::ok();
        case cdc::kClearCommFeature: st.commFeatures.erase(s.value); return ControlAnswer::ok();
        case cdc::kGetCommFeature: {
            const auto it = st.commFeatures.find(s.value);
            return ControlAnswer::ok(it == st.commFeatures.end() ? Bytes{0, 0} : it->second);
        }
        case cdc::kSendEncapsulatedCommand: {
            if (p != Personality::DeviceManagement)
                return ControlAnswer::stall();
            // Taken before the command is processed, so that only the change from empty to filled
            // is announced. A second command sent before the host has fetched anything adds to the
            // queue without a new notification.
            const bool announce = st.responses.empty() && slot.where.interruptIn;
            for (const Bytes& t : slot.at.receive(out))
                st.responses.insert(st.responses.end(), t.begin(), t.end());
            if (announce && !st.responses.empty())
                device_->pushIn(slot.where.interruptIn,
                                Bytes{0xA1, cdc::kResponseAvailable, 0, 0, slot.where.controlInterface, 0, 0, 0});
            return ControlAnswer::ok();
        }
        case cdc::kGetEncapsulatedResponse: {
            if (p != Personality::DeviceManagement || st.responses.empty())
                return ControlAnswer::stall();
            // The host gets at most wLength bytes and the rest stays queued. With 100 bytes
            // waiting and a wLength of 64, the first fetch returns 64 bytes and a new notification
            // announces the other 36.
            const std::size_t n = std::min<std::size_t>(s.length, st.responses.size());
            Bytes answer(st.responses.begin(), st.responses.begin() + static_cast<std::ptrdiff_t>(n));
            st.responses.erase(st.responses.begin(), st.responses.begin() + static_cast<std::ptrdiff_t>(n));
            if (!st.responses.empty() && slot.where.interruptIn)
                device_->pushIn(slot.where.interruptIn,
                                Bytes{0xA1, cdc::kResponseAvailable, 0, 0, slot.where.controlInterface, 0, 0, 0});
            return ControlAnswer::ok(std::move(answer));
        }
        default: return ControlAnswer::stall();
        }
    }
    if (s.requestType == 0xC0) { // escape handshake of the WMC modem
        if (s.request == 0xFE) {
            // Escape mode starts only if the configured code is kEscapeReplyCode; a different code
            // is still returned to the host, but later transfers are then taken as plain data.
            st.escape = slot.options.escapeCode == kEscapeReplyCode;
            return ControlAnswer::ok(Bytes(slot.options.escapeCode.begin(), slot.options.escapeCode.end()));
        }
        st.escape = false;
        return ControlAnswer::ok(Bytes(4, 0));
    }
    switch (p) {
    case Personality::TerminalAdapter: {
        if (s.requestType != 0x41)
            return ControlAnswer::stall();
        if (s.request == 0x60)
            st.mcpcMode = static_cast<std::uint8_t>(s.value);
        else if (s.request == 0x62) {
            if (out.size() < 2 || out[0] != 0x02)
                return ControlAnswer::stall();
            st.mcpcLink = true;
        } else if (s.request == 0x63)
            st.mcpcLink = false;
        else
            return ControlAnswer::stall();
        // confirmMcpc reads only the slot's options and pipes, not the guarded state, so the lock
        // can go before the notification is queued.
        lock.unlock();
        confirmMcpc(slot, s.value);
        return ControlAnswer::ok();
    }
    case Personality::Klsi:
        switch (s.requestType << 8 | s.request) {
        case 0x4101:
            // The block carries its own length in the first byte, so both that byte and the
            // transfer size must be 5.
            if (out.size() != 5 || out[0] != 5)
                return ControlAnswer::stall();
            st.lineSettings = out;
            return ControlAnswer::ok();
        case 0xC102: return ControlAnswer::ok({static_cast<std::uint8_t>(st.msr & 0xF0), 0});
        case 0x4103: st.lines = s.value; return ControlAnswer::ok();
        case 0x4105: st.flowMode = s.value; return ControlAnswer::ok();
        case 0xC1FF: {
            const auto it = st.registers.find(s.index);
            if (s.value != 7 || it == st.registers.end())
                return ControlAnswer::stall();
            return ControlAnswer::ok(le32(it->second));
        }
        // A register write is 11 bytes: the fixed prefix of five, the address in bytes 5 and 6,
        // low byte first, and the value in bytes 7 to 10. An address not yet in the map is added
        // and can be read from then on.
        case 0x41FF: {
            static const std::uint8_t prefix[] = {0xB6, 0xC3, 0x04, 0x00, 0x00};
            if (out.size() != 11 || !std::equal(std::begin(prefix), std::end(prefix), out.begin()))
                return ControlAnswer::stall();
            const std::uint16_t address = static_cast<std::uint16_t>(out[5] | out[6] << 8);
            std::uint32_t value;
            std::memcpy(&value, &out[7], 4);
            st.registers[address] = value;
            return ControlAnswer::ok();
        }
        default: return ControlAnswer::stall();
        }
    case Personality::VendorBridge:
        if (s.requestType == 0xC1) {
            switch (s.request) {
            case 0x08: return ControlAnswer::ok({st.msr});
            case 0x0F: return ControlAnswer::ok(vendorCommProp());
            case 0x10: return ControlAnswer::ok(Bytes(19, 0));
            default: return ControlAnswer::stall();
            }
        }
        // What passes is 0x00, 0x01, 0x03, 0x05 to 0x0A, 0x11 to 0x13, 0x15 and 0x19. The routes
        // already cover the whole range up to 0x19, so accepting another of these needs a change
        // only here.
        if (s.requestType != 0x41 || s.request == 0x02 || s.request == 0x04 || (s.request > 0x0A && s.request < 0x11) ||
            s.request == 0x14 || (s.request > 0x15 && s.request < 0x19) || s.request > 0x19)
            return ControlAnswer::stall();
        // Refused divisors stall before anything is stored, so vendorValues keeps the last value
        // that was accepted.
        if (s.request == 0x01 && st.refusedDivisors.count(s.value))
            return ControlAnswer::stall();
        if ((s.request == 0x13 && out.size() != 16) || (s.request == 0x19 && out.size() != 6))
            return ControlAnswer::stall();
        st.vendorValues[s.request] = s.value;
        return ControlAnswer::ok();
    default:
        return ControlAnswer::stall();
    }
}

// Queues the eight-byte confirmation, with value low byte first, after requests 0x60, 0x62 and
// 0x63. Nothing is queued if the options turn confirmations off or the function has no interrupt
// pipe.
void SimPhone::confirmMcpc(Slot& slot, std::uint16_t value)
{
    if (!slot.options.mcpcConfirms || !slot.where.interruptIn)
        return;
    if (slot.options.mcpcConfirmMs > 0)
        device_->pushIn(slot.where.interruptIn, InStep::nak(slot.options.mcpcConfirmMs));
    device_->pushIn(slot.where.interruptIn, Bytes{0xC1, 0x31, static_cast<std::uint8_t>(value),
                                                  static_cast<std::uint8_t>(value >> 8), slot.where.controlInterface, 0,
                                                  0, 0});
}

// What the host wrote on a function's bulk-OUT pipe.
void SimPhone::dataFromHost(Slot& slot, const Bytes& data)
{
    const Function& w = slot.where;
    switch (w.personality) {
    case Personality::Obex:
        device_->pushIn(w.bulkIn, data);
        return;
    case Personality::Klsi: {
        Bytes payload;
        // Each 64-byte packet starts with a two-byte payload length, low byte first. It is capped
        // at the 62 bytes that fit and at what is left of the transfer, so a header that claims
        // too much cannot cause a read past the end. A transfer of 70 bytes with lengths 62 and 4
        // gives 66 bytes of payload; a single trailing byte cannot hold a header and is dropped.
        for (std::size_t at = 0; at + 2 <= data.size(); at += 64) {
            const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(data[at] | data[at + 1] << 8), 62,
                                                         data.size() - at - 2});
            payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 2),
                           data.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
        }
        // Replies get the same framing: 100 bytes go out as packets of 64 and 40 bytes, carrying
        // 62 and 38. An empty reply sends nothing.
        for (const Bytes& t : slot.at.receive(payload))
            for (std::size_t at = 0; at < t.size(); at += 62) {
                const std::size_t n = std::min<std::size_t>(62, t.size() - at);
                Bytes packet = {static_cast<std::uint8_t>(n), 0};
                packet.insert(packet.end(), t.begin() + static_cast<std::ptrdiff_t>(at),
                              t.begin() + static_cast<std::ptrdiff_t>(at + n));
                device_->pushIn(w.bulkIn, packet);
            }
        return;
    }
    case Personality::DeviceManagement:
    case Personality::TerminalAdapter:
        return;
    default: {
        // The flag is copied under the lock and the lock released before the data is parsed, so a
        // change of mode during a transfer applies from the next one on.
        bool escape;
        {
            std::lock_guard lock(mutex_);
            escape = slot.state->escape;
        }
        for (const Bytes& t : slot.at.receive(escape ? unescapeTransfer(data) : data))
            device_->pushIn(w.bulkIn, t);
        return;
    }
    }
}

PDEVICE_OBJECT SimPhone::plugInto(UsbHub& hub, const hkernel::PhysicalDevice& info)
{
    hub_ = &hub;
    pdo_ = hub.plug(*device_, info);
    return pdo_;
}

// Does nothing until plugInto has stored a hub and a device object, so send, notify and the like
// may be called on a phone that is not plugged in yet.
void SimPhone::deliver()
{
    if (hub_ && pdo_)
        hub_->deliver(pdo_);
}

// Like the accessors below, returns a copy taken under the lock; at throws std::out_of_range for
// an index with no function.
LineCoding SimPhone::lineCoding(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return functions_.at(index).state->coding;
}

std::uint16_t SimPhone::controlLineState(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return functions_.at(index).state->lines;
}

bool SimPhone::escapeMode(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return functions_.at(index).state->escape;
}

std::uint8_t SimPhone::mcpcMode(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return functions_.at(index).state->mcpcMode;
}

// Returns 0 for an unknown address, which looks the same as a register that holds 0.
std::uint32_t SimPhone::klsiRegister(std::size_t index, std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto& r = functions_.at(index).state->registers;
    const auto it = r.find(address);
    return it == r.end() ? 0 : it->second;
}

void SimPhone::setKlsiRegister(std::size_t index, std::uint16_t address, std::uint32_t value)
{
    std::lock_guard lock(mutex_);
    functions_.at(index).state->registers[address] = value;
}

// The divisor is compared with the whole wValue of request 0x01 on a VendorBridge. Refusals add up
// and last as long as the phone.
void SimPhone::refuseDivisor(std::size_t index, std::uint16_t divisor)
{
    std::lock_guard lock(mutex_);
    functions_.at(index).state->refusedDivisors.insert(divisor);
}

// Changes only what the next status read returns; the host is not notified. A Klsi function
// reports just the high four bits, a VendorBridge the whole byte.
void SimPhone::setModemStatus(std::size_t index, std::uint8_t msr)
{
    std::lock_guard lock(mutex_);
    functions_.at(index).state->msr = msr;
}

void SimPhone::send(std::size_t index, const Bytes& data)
{
    device_->pushIn(functions_.at(index).where.bulkIn, data);
    deliver();
}

// Sends an eight-byte header and the data on the interrupt pipe, cut as shape says. A ten-byte
// notification with packets {8} goes out as 8 and 2 bytes; without packet sizes it goes as one
// piece. Sizes left over once all is queued are ignored, and a size of 0 queues an empty packet.
// deliver runs only after the last piece is queued.
void SimPhone::notify(std::size_t index, std::uint8_t requestType, std::uint8_t code, std::uint16_t value,
                      const Bytes& data, const Shape& shape)
{
    const Function& w = functions_.at(index).where;
    // A negative announcedLength means the true data size; otherwise its low 16 bits go into the
    // header as they are, so a test can announce a length that does not match the data.
    const std::size_t announced = shape.announcedLength >= 0 ? static_cast<std::size_t>(shape.announcedLength) : data.size();
    Bytes whole = {requestType, code, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   w.controlInterface, 0, static_cast<std::uint8_t>(announced), static_cast<std::uint8_t>(announced >> 8)};
    whole.insert(whole.end(), data.begin(), data.end());
    std::size_t at = 0;
    for (std::size_t size : shape.packets) {
        if (at >= whole.size())
            break;
        const std::size_t n = std::min(size, whole.size() - at);
        device_->pushIn(w.interruptIn, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(at),
                                             whole.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
    if (at < whole.size())
        device_->pushIn(w.interruptIn, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end()));
    deliver();
}

void SimPhone::serialState(std::size_t index, std::uint16_t state, const Shape& shape)
{
    notify(index, 0xA1, cdc::kSerialState, 0,
           {static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(state >> 8)}, shape);
}

void SimPhone::stall(std::uint8_t endpoint)
{
    device_->halt(endpoint);
    deliver();
}

void SimPhone::nak(std::uint8_t endpoint, std::int64_t ms)
{
    device_->pushIn(endpoint, InStep::nak(ms));
    deliver();
}

void SimPhone::unplug()
{
    if (hub_ && pdo_)
        hub_->unplug(pdo_);
}

} // namespace usbsim
