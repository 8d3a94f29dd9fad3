#pragma once
// Simulated USB phones: a composite device built from the functions the serial, modem, bus and
// CDC ACM drivers serve, each with its descriptors, its class and vendor requests, its
// notifications and, behind its data channel, an AT responder.
//
//     usbsim::SimPhone phone({.functions = {{usbsim::Personality::WmcModem}, {usbsim::Personality::DeviceManagement}}});
//     PDEVICE_OBJECT pdo = phone.plugInto(hub);
//     phone.serialState(0, 0x0003);   // a SERIAL_STATE notification on the modem's interrupt pipe
//
// Personalities:
// - AcmModem: a plain CDC ACM modem (communication interface 02/02/01 with header, call
//   management, ACM and union descriptors and an interrupt endpoint, data interface 0A with a
//   bulk pair). Variants: no interrupt pipe; a communication interface of subclass 0x0B whose data
//   interface has its bulk pair only on alternate setting 1.
// - WmcModem: the same with the MDLM and MDLM detail descriptors, and the vendor requests 0xFE
//   (answers the escape code) and 0xFF; after an exact 0xFE exchange the bulk-OUT stream is
//   escape-coded (FF FF d1 d2 groups, a final FF FF d) and decoded before the AT responder.
// - DeviceManagement: WMC device management (02/09) with the DM descriptor; commands come as
//   SEND_ENCAPSULATED_COMMAND, answers are fetched with GET_ENCAPSULATED_RESPONSE (a stall when
//   none is queued) and announced with RESPONSE_AVAILABLE; optionally without interrupt pipe.
// - Obex: WMC OBEX (02/0B) with the OBEX descriptor; its data interface has no endpoints on
//   alternate setting 0 and a bulk pair on 1; what is written comes back (loopback).
// - TerminalAdapter: an MCPC interface (02/88) with its mode list (type 0x44, subtype 0x11);
//   vendor interface requests 0x60 activate mode, 0x62 set link and 0x63 clear link, each
//   confirmed by the vendor notification C1 31 after a delay, or never.
// - Klsi: a KLSI bridge (FF/FF, protocol 2 or 4) with interrupt, bulk-IN and bulk-OUT pipes, its
//   register file, the line-settings, modem-status, control-line and flow requests, and data in
//   64-byte packets with a two-byte length header in both directions.
// - VendorBridge: a two-pipe bridge (FF/00) with the vendor requests 0x00-0x19, its own
//   SERIAL_COMMPROP (576 bytes), status record and modem-status byte, and baud divisors it can
//   be told to refuse.
#include "usbsim/AtResponder.h"
#include "usbsim/UsbDevice.h"

#include "hkernel/KernelApi.h"
#include "hkernel/Pnp.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace usbsim {

class UsbHub;

enum class Personality { AcmModem, WmcModem, DeviceManagement, Obex, TerminalAdapter, Klsi, VendorBridge };

// The 16 bytes of the MDLM GUID a WMC modem carries.
inline constexpr std::array<std::uint8_t, 16> kMdlmGuid = {0x98, 0xB0, 0x6A, 0x49, 0xB0, 0x9E, 0x48, 0x96,
                                                           0x94, 0x46, 0xD9, 0x9A, 0x28, 0xCA, 0x4E, 0x5D};
// The reply to vendor request 0xFE that proves a phone speaks the escape-coded stream.
inline constexpr std::array<std::uint8_t, 4> kEscapeReplyCode = {0x51, 0x56, 0x45, 0x31};
// The plain bytes of one escape-coded bulk-OUT transfer (groups of FF FF d1 d2, the last one
// FF FF d).
Bytes unescapeTransfer(const Bytes& data);

// CDC class requests and notifications.
namespace cdc {
inline constexpr std::uint8_t kSendEncapsulatedCommand = 0x00, kGetEncapsulatedResponse = 0x01,
                              kSetCommFeature = 0x02, kGetCommFeature = 0x03, kClearCommFeature = 0x04,
                              kSetLineCoding = 0x20, kGetLineCoding = 0x21, kSetControlLineState = 0x22,
                              kSendBreak = 0x23;
inline constexpr std::uint8_t kResponseAvailable = 0x01, kSerialState = 0x20;
} // namespace cdc

struct FunctionOptions {
    Personality personality = Personality::AcmModem;
    bool interruptPipe = true;            // AcmModem, WmcModem, DeviceManagement
    std::uint16_t interruptPacketSize = 16;
    bool dataOnAlternate = false;         // AcmModem: subclass 0x0B, bulk pair on alternate 1
    std::uint8_t klsiProtocol = 4;        // Klsi: bInterfaceProtocol
    std::vector<std::uint8_t> taModes = {0x11, 0x12, 0x13}; // TerminalAdapter
    std::int64_t mcpcConfirmMs = 10;      // TerminalAdapter: delay of the C1 31 notification
    bool mcpcConfirms = true;             // TerminalAdapter: false never confirms
    std::array<std::uint8_t, 4> escapeCode = kEscapeReplyCode; // WmcModem: what 0xFE answers
};

struct PhoneOptions {
    std::uint16_t vendorId = 0x1234, productId = 0x5678, bcdDevice = 0x0100;
    std::uint8_t maxPacketSize0 = 64;
    bool remoteWakeup = true;
    std::vector<FunctionOptions> functions = {FunctionOptions{}};
};

// How a notification travels: `packets` splits it into transfers of these sizes (the rest in a
// last one); `announcedLength` puts another wLength in its header than the data has (a
// malformed notification).
struct NotificationShape {
    std::vector<std::size_t> packets;
    int announcedLength = -1;
};

struct LineCoding {
    std::uint32_t rate = 9600;
    std::uint8_t stopBits = 0, parity = 0, dataBits = 8;
    Bytes bytes() const; // the 7 bytes of SET/GET_LINE_CODING
};

class SimPhone {
public:
    explicit SimPhone(PhoneOptions options = {});
    ~SimPhone();
    SimPhone(const SimPhone&) = delete;
    SimPhone& operator=(const SimPhone&) = delete;

    UsbDevice& device() { return *device_; }
    // Plugs the phone into the hub; notifications and data the phone sends by itself are then
    // delivered to pending transfers at once.
    PDEVICE_OBJECT plugInto(UsbHub& hub, const hkernel::PhysicalDevice& info = {});

    // Where a function sits: its interface numbers and endpoint addresses (0: none).
    struct Function {
        Personality personality;
        std::uint8_t controlInterface = 0, dataInterface = 0;
        std::uint8_t interruptIn = 0, bulkIn = 0, bulkOut = 0;
    };
    const Function& function(std::size_t index) const { return functions_.at(index).where; }
    AtResponder& at(std::size_t index) { return functions_.at(index).at; }

    // State the host set.
    LineCoding lineCoding(std::size_t index) const;
    std::uint16_t controlLineState(std::size_t index) const; // SET_CONTROL_LINE_STATE wValue
    bool escapeMode(std::size_t index) const;
    std::uint8_t mcpcMode(std::size_t index) const;          // 0xFF: none activated
    std::uint32_t klsiRegister(std::size_t index, std::uint16_t address) const;
    void setKlsiRegister(std::size_t index, std::uint16_t address, std::uint32_t value); // before the host reads it
    void refuseDivisor(std::size_t index, std::uint16_t divisor); // VendorBridge
    void setModemStatus(std::size_t index, std::uint8_t msr);      // Klsi, VendorBridge

    // Data the phone sends by itself on the function's bulk-IN pipe.
    void send(std::size_t index, const Bytes& data);

    // Notifications on the function's interrupt pipe (see NotificationShape).
    using Shape = NotificationShape;
    void serialState(std::size_t index, std::uint16_t state, const Shape& shape = {});
    void notify(std::size_t index, std::uint8_t requestType, std::uint8_t code, std::uint16_t value, const Bytes& data,
                const Shape& shape = {});

    // Faults: a stall on any data endpoint (the control endpoint's answers are scripted with
    // device().scriptControl), NAK for a while from now (0 ms: until cancelled), and the device
    // leaving the bus.
    void stall(std::uint8_t endpoint);
    void nak(std::uint8_t endpoint, std::int64_t ms);
    void unplug();

    struct FunctionState;

private:
    struct Slot;
    void build(const PhoneOptions& options);
    void route(std::uint8_t requestType, std::uint8_t request);
    Slot* slotFor(const SetupPacket& setup);
    ControlAnswer handle(Slot& slot, const SetupPacket& setup, const Bytes& out);
    void dataFromHost(Slot& slot, const Bytes& data);
    void confirmMcpc(Slot& slot, std::uint16_t value);
    void deliver();

    struct Slot {
        std::size_t index = 0;
        Function where;
        FunctionOptions options;
        AtResponder at;
        std::unique_ptr<FunctionState> state;
    };
    std::deque<Slot> functions_;
    std::unique_ptr<UsbDevice> device_;
    UsbHub* hub_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    mutable std::mutex mutex_;
};

} // namespace usbsim
