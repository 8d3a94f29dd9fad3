#pragma once
// The simulated phone's two tables, filled once from the small files of phone/handlers and
// phone/emitters (docs/simulated-phones.md):
//  - handlers answer the requests and commands the phone receives, keyed by application
//    id, type, subtype and category;
//  - emitters produce the content of a trace report, keyed by application id, type and
//    subtype, and run every period while that subtype is switched on; the emitters of a
//    trace type may run in step, as one source's reports do (runInStep).
// Each file defines its entries with VORN_PHONE_TABLE(FileName); the build finds the files
// and calls every one of them, so a new answer or report is one new file.
#include "frame/ZeloFrame.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace vorn {

class PhoneContext;

// Application ids the phone speaks.
inline constexpr std::uint8_t Aid2G5 = 2;
inline constexpr std::uint8_t AidDvbh = 3;
// Subtype 31 of a frame type carries its configuration bitmap.
inline constexpr std::uint8_t ConfigurationSubtype = 31;

struct FrameKey {
    std::uint8_t aid = 0;
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::uint8_t category = 0;
    auto operator<=>(const FrameKey&) const = default;
};

struct TraceKey {
    std::uint8_t aid = 0;
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    auto operator<=>(const TraceKey&) const = default;
};

// A request or command as the phone received it.
struct PhoneRequest {
    FrameKey key;
    Bytes content;   // the bytes after the subtype byte, up to the last content byte
};

// Runs a request or command; returns its result code (0 success). A request's handler
// sends its reply itself; a command's acknowledgement is sent by the engine, before
// whatever the handler sent. Frames sent by a handler that fails are dropped.
using PhoneHandler = std::function<std::int32_t(PhoneContext&, const PhoneRequest&)>;

// The content items of one trace report (after the time stamp); nothing for no report now.
using PhoneEmitterContent = std::function<std::optional<Bytes>(PhoneContext&)>;

struct PhoneEmitter {
    std::int64_t periodMs = 1000;
    PhoneEmitterContent content;
    // The technology bits (capabilities' technologies) of which a phone must declare one to
    // have this report; 0 for every phone.
    std::uint8_t technologies = 0;
};

class PhoneTables {
public:
    // A key defined twice is a programming error (std::logic_error).
    void addHandler(FrameKey key, PhoneHandler handler);
    void addEmitter(TraceKey key, std::int64_t periodMs, PhoneEmitterContent content, std::uint8_t technologies = 0);
    // The emitters of the trace type run on one time base, counted from the moment the first
    // of its subtypes is switched on: the reports due at one moment go out together, in
    // subtype order. Otherwise each emitter runs on its own from its subtype's switch-on.
    void runInStep(std::uint8_t aid, std::uint8_t type);
    bool runsInStep(std::uint8_t aid, std::uint8_t type) const;

    const PhoneHandler* handler(const FrameKey& key) const;
    const PhoneEmitter* emitter(const TraceKey& key) const;
    const std::map<TraceKey, PhoneEmitter>& emitters() const { return emitters_; }

    // Subtypes 0 to 30 of a frame type that a phone of those technologies answers or reports:
    // what its capabilities declare.
    std::uint32_t supportedSubtypes(std::uint8_t aid, std::uint8_t type, std::uint8_t technologies = 0xFF) const;
    // Subtypes of a trace type that have an emitter: what a trace configuration may switch on.
    std::uint32_t traceSubtypes(std::uint8_t aid, std::uint8_t type) const;
    bool knowsApplication(std::uint8_t aid) const;
    bool knowsType(std::uint8_t aid, std::uint8_t type) const;

private:
    std::map<FrameKey, PhoneHandler> handlers_;
    std::map<TraceKey, PhoneEmitter> emitters_;
    std::set<std::pair<std::uint8_t, std::uint8_t>> inStep_;   // application id, type
};

// The tables of every simulated phone, filled at first use.
const PhoneTables& phoneTables();

} // namespace vorn

// Defines the entries of one file of phone/handlers or phone/emitters; `Name` is the file's
// name without ".cpp".
#define VORN_PHONE_TABLE(Name) void vornPhoneTable_##Name(::vorn::PhoneTables& tables)
