/*
 * Models the USB device at the far end of a simulated hub port. A control request is answered by
 * the first source that has something: a scripted one-time answer, a registered handler, or the
 * built-in standard requests. Bulk and interrupt transfers run against a script per endpoint,
 * which supplies IN data and decides the outcome of OUT transfers. One mutex guards all of this,
 * but handlers are copied and called after it is released, so they may queue data on the device
 * again. The log hands out entry numbers that stay valid as names after entries are cleared.
 */
#include "usbsim/UsbDevice.h"

#include "hkernel/Kernel.h"

#include <cstdio>
#include <limits>

namespace usbsim {

namespace {

// Joins both request bytes into one map key: type 0x21 with request 0x20 gives 0x2120.
std::uint16_t key(std::uint8_t requestType, std::uint8_t request)
{
    return static_cast<std::uint16_t>(requestType << 8 | request);
}

constexpr std::uint8_t kGetStatus = 0x00, kClearFeature = 0x01, kSetFeature = 0x03, kGetDescriptor = 0x06,
                       kGetConfiguration = 0x08, kSetConfiguration = 0x09, kGetInterface = 0x0A,
                       kSetInterface = 0x0B;

// How soon the host tries an OUT transfer again that a full IN FIFO refused.
constexpr std::int64_t kFullFifoRetryMs = 1;

UsbDevice::ControlResult stalled() { return {Outcome::Stall, {}, 0}; }
UsbDevice::ControlResult answered(Bytes data) { return {Outcome::Success, std::move(data), 0}; }

const char* kindName(LogEntry::Kind kind)
{
    // Indexed by the enum value, so the names have to stay in the order of LogEntry::Kind.
    static const char* const names[] = {"control", "bulk", "interrupt", "select-configuration", "select-interface",
                                        "abort-pipe", "reset-pipe", "port-status", "reset-port", "cycle-port",
                                        "idle-notification", "other"};
    return names[static_cast<int>(kind)];
}

} // namespace

// The eight bytes as they go over the wire, with 16-bit fields low byte first: value 0x0100
// becomes 00 01.
Bytes SetupPacket::bytes() const
{
    return {requestType, request, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

// Two digits per byte with single spaces between them: {0x0A, 0xFF} gives "0A FF", and no bytes
// give an empty string.
std::string hex(const Bytes& bytes)
{
    std::string out;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i)
            out += ' ';
        out += cell;
    }
    return out;
}

std::string LogEntry::text() const
{
    char head[96];
    std::snprintf(head, sizeof head, "%s urb=0x%04X ep=0x%02X len=%u status=0x%08X", kindName(kind), urbFunction,
                  endpoint, requested, static_cast<unsigned>(usbdStatus));
    std::string out = head;
    if (kind == Kind::Control || kind == Kind::SelectConfiguration || kind == Kind::SelectInterface)
        out += " setup=[" + hex(setup.bytes()) + "]";
    if (!data.empty())
        out += " data=[" + hex(data) + "]";
    return out;
}

UsbDevice::UsbDevice(Bytes device, std::vector<Bytes> configurations)
    : device_(std::move(device)), configurations_(std::move(configurations))
{
    // String index 0 is the list of supported languages, which is why it is filed under language
    // 0.
    strings_[{0, 0}] = languageDescriptor();
    for (const Bytes& c : configurations_)
        learnEndpoints(c);
}

// Endpoints of every configuration and setting exist from the start: a pipe handle stays valid
// for as long as the device lives. The walk stops at any descriptor whose length is unusable.
void UsbDevice::learnEndpoints(const Bytes& c)
{
    std::size_t at = 0;
    while (at + 2 <= c.size() && c[at] >= 2 && at + c[at] <= c.size()) {
        if (c[at + 1] == 0x05 && c[at] >= 7) {
            // An endpoint that appears in several settings shares one object, and the last
            // descriptor seen sets its values. An existing object is updated in place, because its
            // address serves as the pipe handle.
            auto& e = endpoints_[c[at + 2]];
            if (!e)
                e = std::make_unique<Endpoint>();
            e->address = c[at + 2];
            e->attributes = c[at + 3];
            // Sent low byte first: 40 00 is 64 bytes. The length test above guarantees the seven
            // bytes read here.
            e->maxPacketSize = static_cast<std::uint16_t>(c[at + 4] | c[at + 5] << 8);
            e->interval = c[at + 6];
        }
        at += c[at];
    }
}

// The language is ignored for index 0 in the same way as in the lookup in standard(), so the
// language list is found whatever language a host asks with.
void UsbDevice::setString(std::uint8_t index, Bytes descriptor, std::uint16_t languageId)
{
    std::lock_guard lock(mutex_);
    strings_[{index == 0 ? 0 : languageId, index}] = std::move(descriptor);
}

void UsbDevice::setConfiguration(std::size_t index, Bytes bytes)
{
    std::lock_guard lock(mutex_);
    // Indexes skipped on the way are filled with empty configurations, which are too short to
    // match any configuration value.
    if (index >= configurations_.size())
        configurations_.resize(index + 1);
    learnEndpoints(bytes);
    configurations_[index] = std::move(bytes);
}

void UsbDevice::onControl(std::uint8_t requestType, std::uint8_t request, ControlHandler handler)
{
    std::lock_guard lock(mutex_);
    handlers_[key(requestType, request)] = std::move(handler);
}

// Queues an answer that is used once. Answers for the same request are consumed in the order they
// were added and come before a handler set with onControl.
void UsbDevice::scriptControl(std::uint8_t requestType, std::uint8_t request, ControlAnswer answer)
{
    std::lock_guard lock(mutex_);
    scripted_[key(requestType, request)].push_back(std::move(answer));
}

// Adds a step to the endpoint's script; a step for an address without an endpoint is dropped. A
// timed NAK is clocked when it is pushed: 20 ms pushed at time 500 ends at 520, even if no
// transfer arrives until later.
void UsbDevice::pushIn(std::uint8_t address, InStep step)
{
    if (step.kind == InStep::Kind::Nak && step.ms > 0 && step.untilMs < 0)
        step.untilMs = hkernel::nowMs() + step.ms; // the NAK time runs from now
    std::lock_guard lock(mutex_);
    if (Endpoint* e = findLocked(address))
        e->script.push_back(std::move(step));
}

// OUT endpoints use the same script queue, where a step gives the outcome of one transfer and
// carries no data.
void UsbDevice::scriptOut(std::uint8_t address, InStep::Kind outcome) { pushIn(address, InStep{outcome, {}}); }

void UsbDevice::onOut(std::uint8_t address, OutHandler handler)
{
    std::lock_guard lock(mutex_);
    outHandlers_[address] = std::move(handler);
}

// Couples an OUT endpoint to the fill level of an IN endpoint: while at least this many bytes wait
// on in, transfers to out are refused with a NAK.
void UsbDevice::limitIn(std::uint8_t in, std::size_t bytes, std::uint8_t out)
{
    std::lock_guard lock(mutex_);
    inLimits_[out] = InLimit{in, bytes};
}

// Discards the queued data only; stalls, NAKs and other outcomes in the script stay where they
// are.
void UsbDevice::dropIn(std::uint8_t in)
{
    std::lock_guard lock(mutex_);
    if (Endpoint* e = findLocked(in))
        std::erase_if(e->script, [](const InStep& step) {
            return step.kind == InStep::Kind::Data || step.kind == InStep::Kind::Short;
        });
}

void UsbDevice::halt(std::uint8_t address)
{
    std::lock_guard lock(mutex_);
    if (Endpoint* e = findLocked(address))
        e->halted = true;
}

std::vector<LogEntry> UsbDevice::log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<LogEntry> UsbDevice::controlLog() const
{
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const LogEntry& e : log_)
        if (e.kind == LogEntry::Kind::Control)
            out.push_back(e);
    return out;
}

void UsbDevice::clearLog()
{
    std::lock_guard lock(mutex_);
    // Moving the base forward keeps old numbers from naming new entries. After three entries are
    // cleared the next one gets number 3, so a request still pending with number 1 cannot
    // overwrite it.
    logFirst_ += log_.size();
    log_.clear();
}

std::vector<LogEntry> UsbDevice::takeLog()
{
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> taken;
    taken.swap(log_);
    logFirst_ += taken.size();
    return taken;
}

std::vector<Bytes> UsbDevice::written(std::uint8_t address) const
{
    std::lock_guard lock(mutex_);
    const Endpoint* e = findLocked(address);
    return e ? e->written : std::vector<Bytes>{};
}

bool UsbDevice::halted(std::uint8_t address) const
{
    std::lock_guard lock(mutex_);
    const Endpoint* e = findLocked(address);
    return e && e->halted;
}

unsigned UsbDevice::resetCount(std::uint8_t address) const
{
    std::lock_guard lock(mutex_);
    const Endpoint* e = findLocked(address);
    return e ? e->resetCount : 0;
}

Bytes UsbDevice::deviceDescriptorBytes() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

std::uint8_t UsbDevice::currentConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

std::uint8_t UsbDevice::alternateSetting(std::uint8_t interfaceNumber) const
{
    std::lock_guard lock(mutex_);
    const auto it = alternates_.find(interfaceNumber);
    return it == alternates_.end() ? 0 : it->second;
}

// Call with mutex_ held, as the name says; endpoint() is the variant that takes the lock itself.
Endpoint* UsbDevice::findLocked(std::uint8_t address)
{
    const auto it = endpoints_.find(address);
    return it == endpoints_.end() ? nullptr : it->second.get();
}

const Endpoint* UsbDevice::findLocked(std::uint8_t address) const
{
    const auto it = endpoints_.find(address);
    return it == endpoints_.end() ? nullptr : it->second.get();
}

Endpoint* UsbDevice::endpoint(std::uint8_t address)
{
    std::lock_guard lock(mutex_);
    return findLocked(address);
}

bool UsbDevice::knowsEndpoint(std::uint8_t address) const
{
    std::lock_guard lock(mutex_);
    return findLocked(address) != nullptr;
}

const Bytes* UsbDevice::configurationByValue(std::uint8_t value) const
{
    std::lock_guard lock(mutex_);
    // Byte 5 of a configuration descriptor is its configuration value, and anything shorter than
    // the 9-byte header is passed over. The pointer leads into the device's own list, and the hub
    // uses it as the configuration handle.
    for (const Bytes& c : configurations_)
        if (c.size() >= 9 && c[5] == value)
            return &c;
    return nullptr;
}

void UsbDevice::setRecording(bool on)
{
    std::lock_guard lock(mutex_);
    recording_ = on;
}

// Returns a running number for finishLog. With recording off it returns the largest size_t, which
// finishLog rejects as out of range.
std::size_t UsbDevice::appendLog(LogEntry entry)
{
    std::lock_guard lock(mutex_);
    if (!recording_)
        return std::numeric_limits<std::size_t>::max();
    log_.push_back(std::move(entry));
    return logFirst_ + log_.size() - 1;
}

// Adds the outcome to an entry logged at submission. Without data the entry keeps what was logged
// then, such as the bytes of an OUT transfer.
void UsbDevice::finishLog(std::size_t number, std::int32_t usbdStatus, const Bytes* data)
{
    std::lock_guard lock(mutex_);
    // Gone when the log was cleared or taken meanwhile, or never logged.
    if (number < logFirst_ || number - logFirst_ >= log_.size())
        return;
    LogEntry& entry = log_[number - logFirst_];
    entry.usbdStatus = usbdStatus;
    if (data)
        entry.data = *data;
}

// The host-side pipe reset, counted apart from the CLEAR_FEATURE request, which has its own
// counter in standard().
void UsbDevice::resetPipe(std::uint8_t address)
{
    std::lock_guard lock(mutex_);
    if (Endpoint* e = findLocked(address)) {
        e->halted = false;
        ++e->resetCount;
    }
}

UsbDevice::ControlResult UsbDevice::control(const SetupPacket& setup, const Bytes& outData)
{
    // Copied under the lock and called after it, because a handler may use methods such as pushIn
    // that take mutex_ themselves.
    ControlHandler handler;
    {
        std::lock_guard lock(mutex_);
        const std::uint16_t k = key(setup.requestType, setup.request);
        auto scripted = scripted_.find(k);
        if (scripted != scripted_.end() && !scripted->second.empty()) {
            ControlAnswer answer = std::move(scripted->second.front());
            scripted->second.pop_front();
            return {answer.outcome, std::move(answer.data), answer.delayMs};
        }
        const auto it = handlers_.find(k);
        if (it != handlers_.end())
            handler = it->second;
    }
    if (handler) {
        ControlAnswer answer = handler(setup, outData);
        return {answer.outcome, std::move(answer.data), answer.delayMs};
    }
    std::lock_guard lock(mutex_);
    return standard(setup);
}

// The built-in standard requests, run with mutex_ held. Descriptors are returned whole; the hub's
// control() cuts them to the length the host asked for.
UsbDevice::ControlResult UsbDevice::standard(const SetupPacket& s)
{
    const std::uint8_t recipient = s.requestType & 0x1F;
    if ((s.requestType & 0x60) != 0)
        return stalled(); // class and vendor requests need a handler
    switch (s.request) {
    case kGetDescriptor: {
        if (s.requestType != 0x80)
            return stalled();
        // The high byte of the value is the descriptor type and the low byte the index: 0x0302
        // asks for string 2.
        const std::uint8_t type = static_cast<std::uint8_t>(s.value >> 8), index = static_cast<std::uint8_t>(s.value);
        if (type == 0x01 && index == 0)
            return answered(device_);
        if (type == 0x02 && index < configurations_.size())
            return answered(configurations_[index]);
        if (type == 0x03) {
            const auto it = strings_.find({index == 0 ? 0 : s.index, index});
            if (it != strings_.end())
                return answered(it->second);
        }
        return stalled();
    }
    case kGetStatus: {
        if (recipient == 2) {
            const Endpoint* e = findLocked(static_cast<std::uint8_t>(s.index));
            if (!e)
                return stalled();
            // Bit 0 of the two status bytes is the halt flag, so a halted endpoint answers 01 00.
            return answered({static_cast<std::uint8_t>(e->halted ? 1 : 0), 0});
        }
        return answered({0, 0});
    }
    case kClearFeature:
    case kSetFeature: {
        if (recipient == 2 && s.value == 0) { // ENDPOINT_HALT
            if ((s.index & 0x7F) == 0)
                return answered({}); // the default control pipe clears itself at the next setup
            Endpoint* e = findLocked(static_cast<std::uint8_t>(s.index));
            if (!e)
                return stalled();
            // Both requests share this path: SET_FEATURE halts the endpoint, CLEAR_FEATURE
            // releases it and is counted.
            e->halted = s.request == kSetFeature;
            if (!e->halted)
                ++e->clearHaltCount;
            return answered({});
        }
        if (recipient == 0 && s.value == 1) // DEVICE_REMOTE_WAKEUP
            return answered({});
        return stalled();
    }
    case kGetConfiguration:
        return answered({configuration_});
    case kSetConfiguration: {
        const std::uint8_t value = static_cast<std::uint8_t>(s.value);
        // Value 0 is accepted without a matching descriptor, since it puts the device back into
        // the unconfigured state.
        bool known = value == 0;
        for (const Bytes& c : configurations_)
            known = known || (c.size() >= 9 && c[5] == value);
        if (!known)
            return stalled();
        configuration_ = value;
        // A new configuration starts with all interfaces at setting 0 and no endpoint halted, even
        // when the same value is selected again.
        alternates_.clear();
        for (auto& [address, e] : endpoints_)
            e->halted = false;
        return answered({});
    }
    case kGetInterface:
        if (configuration_ == 0)
            return stalled();
        // An interface whose setting was not changed since the last configuration gets an entry of
        // 0 here and reports 0.
        return answered({alternates_[static_cast<std::uint8_t>(s.index)]});
    case kSetInterface:
        if (configuration_ == 0)
            return stalled();
        alternates_[static_cast<std::uint8_t>(s.index)] = static_cast<std::uint8_t>(s.value);
        return answered({});
    default:
        return stalled();
    }
}

// Plays one transfer against the endpoint's script. Done carries the outcome and any IN data;
// Pending means that nothing was consumed and the caller has to ask again. An unknown or halted
// endpoint stalls and leaves the script alone.
UsbDevice::Transfer UsbDevice::transfer(std::uint8_t address, std::uint32_t length, const Bytes& outData)
{
    OutHandler handler;
    {
        std::lock_guard lock(mutex_);
        Endpoint* e = findLocked(address);
        if (!e)
            return {TransferResult::Done, InStep::Kind::Stall, {}};
        if (e->halted)
            return {TransferResult::Done, InStep::Kind::Stall, {}};
        // A NAK step at the head holds every transfer until its time has passed.
        while (!e->script.empty() && e->script.front().kind == InStep::Kind::Nak) {
            InStep& nak = e->script.front();
            const std::int64_t now = hkernel::nowMs();
            // A deadline below zero has not been worked out yet. A NAK without a duration becomes
            // -2, which holds the endpoint with no retry time to offer; any other value is the
            // virtual time at which the NAK ends.
            if (nak.untilMs < 0)
                nak.untilMs = nak.ms > 0 ? now + nak.ms : -2;
            if (nak.untilMs == -2)
                return {TransferResult::Pending, InStep::Kind::Nak, {}};
            if (now < nak.untilMs)
                return {TransferResult::Pending, InStep::Kind::Nak, {}, nak.untilMs};
            // This NAK has run out; the loop goes on because another one may follow it.
            e->script.pop_front();
        }
        const bool in = (address & 0x80) != 0;
        if (in) {
            if (e->script.empty())
                return {TransferResult::Pending, InStep::Kind::Data, {}};
            InStep& step = e->script.front();
            Transfer out{TransferResult::Done, step.kind, {}};
            // A scripted stall leaves the endpoint halted, so later transfers stall too until the
            // halt is cleared.
            if (step.kind == InStep::Kind::Stall)
                e->halted = true;
            if (step.data.size() > length) { // the rest stays for the next transfer
                // A Data step of 100 bytes read with length 64 gives 64 now and keeps 36 at the
                // head of the script. A step of another kind ends with its first transfer, and
                // bytes beyond the length are dropped.
                out.data.assign(step.data.begin(), step.data.begin() + length);
                step.data.erase(step.data.begin(), step.data.begin() + length);
                if (out.kind != InStep::Kind::Data)
                    e->script.pop_front();
                return out;
            }
            out.data = std::move(step.data);
            e->script.pop_front();
            return out;
        }
        if (const auto limit = inLimits_.find(address); limit != inLimits_.end()) {
            // With a limit of 64, 60 waiting bytes still let the transfer through and 64 refuse
            // it. A refused transfer is not recorded and leaves the script untouched.
            std::size_t queued = 0;
            if (const Endpoint* fifo = findLocked(limit->second.in))
                for (const InStep& step : fifo->script)
                    queued += step.data.size();
            if (queued >= limit->second.bytes)
                return {TransferResult::Pending, InStep::Kind::Nak, {}, hkernel::nowMs() + kFullFifoRetryMs};
        }
        // Data and Short mean that the device accepts the transfer, which then continues below.
        // Any other step ends it here, before the data is recorded or a handler sees it.
        if (!e->script.empty()) {
            const InStep::Kind kind = e->script.front().kind;
            e->script.pop_front();
            if (kind == InStep::Kind::Stall)
                e->halted = true;
            if (kind != InStep::Kind::Data && kind != InStep::Kind::Short)
                return {TransferResult::Done, kind, {}};
        }
        if (recording_)
            e->written.push_back(outData);
        // The handler is only copied here and runs once the lock is released, so it can push its
        // reply onto an IN endpoint.
        const auto it = outHandlers_.find(address);
        if (it != outHandlers_.end())
            handler = it->second;
    }
    if (handler)
        handler(outData);
    return {TransferResult::Done, InStep::Kind::Data, {}};
}

} // namespace usbsim
