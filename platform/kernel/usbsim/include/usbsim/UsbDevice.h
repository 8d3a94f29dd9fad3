#pragma once
// A simulated USB device: descriptor tables, request handlers and endpoint scripts. The hub PDO
// (UsbHub) turns each URB into a setup packet or an endpoint transfer on this model and logs it.
//
// Control requests go to a handler registered for (bmRequestType, bRequest); one-shot scripted
// answers queued with scriptControl() come first; the standard requests (descriptors, status,
// features, configuration, interface) are built in; anything else stalls. Each IN endpoint plays
// a script of steps (data, short, underrun, stall, gone) and keeps a transfer pending while its
// script is empty; each OUT endpoint captures what is written. A stall halts the endpoint until a
// CLEAR_FEATURE(ENDPOINT_HALT) or a pipe reset.
#include "usbsim/Descriptors.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbsim {

struct SetupPacket {
    std::uint8_t requestType = 0, request = 0;
    std::uint16_t value = 0, index = 0, length = 0;
    Bytes bytes() const; // the eight bytes on the wire
    bool in() const { return (requestType & 0x80) != 0; }
};

enum class Outcome {
    Success,    // data as given (truncated to wLength)
    Stall,      // STALL handshake
    Gone,       // the device has left the bus
    NoResponse, // time-out on the bus (device not responding)
    Never,      // no answer: the request stays pending until it is cancelled
    Late,       // answered as Success after delayMs of virtual time
};

struct ControlAnswer {
    Outcome outcome = Outcome::Success;
    Bytes data;
    std::int64_t delayMs = 0;

    static ControlAnswer ok(Bytes data = {}) { return {Outcome::Success, std::move(data), 0}; }
    static ControlAnswer stall() { return {Outcome::Stall, {}, 0}; }
    static ControlAnswer gone() { return {Outcome::Gone, {}, 0}; }
    static ControlAnswer noResponse() { return {Outcome::NoResponse, {}, 0}; }
    static ControlAnswer never() { return {Outcome::Never, {}, 0}; }
    static ControlAnswer late(std::int64_t ms, Bytes data = {}) { return {Outcome::Late, std::move(data), ms}; }
};

// `outData` holds the data stage of an OUT request.
using ControlHandler = std::function<ControlAnswer(const SetupPacket& setup, const Bytes& outData)>;

// Nak: the endpoint answers NAK for `ms` of virtual time from when the step is pushed (0: until
// the transfer is cancelled or the device leaves), then the next step plays; on an OUT endpoint
// the data is then taken.
struct InStep {
    enum class Kind { Data, Short, Underrun, Stall, Gone, NoResponse, Nak } kind = Kind::Data;
    Bytes data;
    std::int64_t ms = 0;        // Nak only
    std::int64_t untilMs = -1;  // Nak only: the end of the NAK time

    static InStep nak(std::int64_t ms) { return InStep{Kind::Nak, {}, ms, -1}; }
};

// Called with the data of each OUT transfer the endpoint accepted, outside the device's lock
// (it may push IN data, which the hub then delivers).
using OutHandler = std::function<void(const Bytes& data)>;

struct Endpoint {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
    bool halted = false;
    std::deque<InStep> script;      // IN: what the next transfers get; OUT: stall/gone steps
    std::vector<Bytes> written;     // OUT: every transfer's data, in order
    unsigned clearHaltCount = 0;    // halts cleared by CLEAR_FEATURE
    unsigned resetCount = 0;        // pipe resets
};

// One request as the device saw it, for tests to assert on.
struct LogEntry {
    enum class Kind { Control, Bulk, Interrupt, SelectConfiguration, SelectInterface, AbortPipe, ResetPipe,
                      PortStatus, ResetPort, CyclePort, IdleNotification, Other } kind = Kind::Other;
    std::uint16_t urbFunction = 0xFFFF;  // none for the IOCTLs without URB
    SetupPacket setup;                  // control requests (also select configuration/interface)
    std::uint8_t endpoint = 0;          // transfers and pipe requests
    std::uint32_t requested = 0;        // transfer buffer length
    Bytes data;                         // OUT data sent, or IN data returned
    std::int32_t usbdStatus = 0;        // USBD status the request ended with (0 while pending)
    std::string text() const;           // one readable line
};

class UsbDevice {
public:
    UsbDevice(Bytes device, std::vector<Bytes> configurations);

    // ---- scripting ----
    void setString(std::uint8_t index, Bytes descriptor, std::uint16_t languageId = 0x0409);
    void setConfiguration(std::size_t index, Bytes bytes); // replace (for example with malformed bytes)
    void onControl(std::uint8_t requestType, std::uint8_t request, ControlHandler handler);
    void scriptControl(std::uint8_t requestType, std::uint8_t request, ControlAnswer answer);
    void pushIn(std::uint8_t endpoint, InStep step); // also wakes a pending transfer (UsbHub::deliver)
    void pushIn(std::uint8_t endpoint, Bytes data) { pushIn(endpoint, InStep{InStep::Kind::Data, std::move(data)}); }
    void scriptOut(std::uint8_t endpoint, InStep::Kind outcome);
    void scriptOut(std::uint8_t endpoint, InStep step) { pushIn(endpoint, std::move(step)); }
    void onOut(std::uint8_t endpoint, OutHandler handler);
    void halt(std::uint8_t endpoint);
    // Bounds the data queued on IN endpoint `in` as a device's FIFO is bounded: while it holds
    // `bytes` or more, transfers on OUT endpoint `out` are answered NAK (the host tries again
    // every millisecond of virtual time), so an OUT handler that answers on `in` holds the host
    // back instead of queueing without end. Without a bound the queue takes whatever is pushed.
    void limitIn(std::uint8_t in, std::size_t bytes, std::uint8_t out);
    // Empties IN endpoint `in` of the data it holds for the host, as a device clears its FIFO;
    // the other steps of its script stay.
    void dropIn(std::uint8_t in);

    // ---- state for assertions ----
    // Whether requests are logged and OUT data kept (on at first). A benchmark streaming
    // mebibytes turns it off: every byte would be kept twice, and the copies cost more than
    // the drivers it measures.
    void setRecording(bool on);
    std::vector<LogEntry> log() const;
    std::vector<LogEntry> controlLog() const; // only the control requests
    void clearLog();
    // The log so far, which is then cleared, in one step. An entry still pending is taken as
    // it stands: its end is not recorded any more.
    std::vector<LogEntry> takeLog();
    std::vector<Bytes> written(std::uint8_t endpoint) const;
    bool halted(std::uint8_t endpoint) const;
    unsigned resetCount(std::uint8_t endpoint) const;
    std::uint8_t currentConfiguration() const;
    Bytes deviceDescriptorBytes() const;
    std::uint8_t alternateSetting(std::uint8_t interfaceNumber) const;

    // ---- used by the hub ----
    struct ControlResult {
        Outcome outcome = Outcome::Stall;
        Bytes data;
        std::int64_t delayMs = 0;
    };
    ControlResult control(const SetupPacket& setup, const Bytes& outData);
    enum class TransferResult { Done, Pending };
    struct Transfer {
        TransferResult result = TransferResult::Done;
        InStep::Kind kind = InStep::Kind::Data;
        Bytes data;
        std::int64_t retryMs = -1; // Pending behind a timed NAK: try again at this virtual time
    };
    Transfer transfer(std::uint8_t endpoint, std::uint32_t length, const Bytes& outData);
    bool knowsEndpoint(std::uint8_t endpoint) const;
    void resetPipe(std::uint8_t endpoint);
    Endpoint* endpoint(std::uint8_t address); // stable address, used as pipe handle
    const Bytes* configurationByValue(std::uint8_t value) const;
    std::size_t appendLog(LogEntry entry); // the entry's number, for finishLog
    void finishLog(std::size_t number, std::int32_t usbdStatus, const Bytes* data);
    std::mutex& mutex() const { return mutex_; }

private:
    ControlResult standard(const SetupPacket& setup);
    void learnEndpoints(const Bytes& configuration);
    Endpoint* findLocked(std::uint8_t address);
    const Endpoint* findLocked(std::uint8_t address) const;

    mutable std::mutex mutex_;
    Bytes device_;
    std::vector<Bytes> configurations_;
    std::map<std::pair<std::uint16_t, std::uint8_t>, Bytes> strings_; // (language, index)
    std::map<std::uint16_t, ControlHandler> handlers_;
    std::map<std::uint8_t, OutHandler> outHandlers_;
    struct InLimit {
        std::uint8_t in = 0;
        std::size_t bytes = 0;
    };
    std::map<std::uint8_t, InLimit> inLimits_;   // by the OUT endpoint held back
    std::map<std::uint16_t, std::deque<ControlAnswer>> scripted_;
    std::map<std::uint8_t, std::unique_ptr<Endpoint>> endpoints_;
    std::map<std::uint8_t, std::uint8_t> alternates_;
    std::uint8_t configuration_ = 0;
    std::vector<LogEntry> log_;
    // The number of entries cleared or taken before log_[0]: an entry's number stays its own,
    // so a request that ends after a take updates its own entry and never a later one.
    std::size_t logFirst_ = 0;
    bool recording_ = true;
};

// Hex text of bytes ("21 20 00 00 ..."), for failure messages.
std::string hex(const Bytes& bytes);

} // namespace usbsim
