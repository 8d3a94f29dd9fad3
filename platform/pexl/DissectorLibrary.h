#pragma once
// The one place that calls the dissector library (its interface changes between releases).
#include <cstdint>
#include <span>
#include <string_view>

namespace pexl {

// One field of a dissection, in walk order: `id` counts from 1, `parentId` is 0 at the top.
// `offset` and `length` are in bytes of the message handed in; `length` is 0 for a field
// that covers none of its bytes. A field the dissector worked out rather than read
// (`generated`) is shown with its label in brackets.
struct DissectedField {
    std::string_view label;   // UTF-8
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    bool generated = false;
};

// Receives each field; returning false ends the walk.
class FieldSink {
public:
    virtual bool field(const DissectedField& field) = 0;

protected:
    ~FieldSink() = default;
};

// Starts the library at the first call; false when it cannot be started (then never again).
bool startDissectorLibrary();

// Hands `message` to the dissector registered as `dissector` (looked up once), after
// `prefix` (bytes the dissector expects before the message, such as a length field; fields
// inside them get no position). False when the library is not started or has no such
// dissector.
bool dissect(std::string_view dissector, std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> message,
             FieldSink& sink);

// The library's version, e.g. "4.0.17".
const char* dissectorLibraryVersion();

} // namespace pexl
