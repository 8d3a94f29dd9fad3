#pragma once
// The trace storage of a simulated phone (application 2, type 6; the media of type 4,
// subtype 12): the media it lists, the sessions stored on them and the retrieval running.
//
// Each stored session is a recording of the phone's drive made before it was plugged: a
// trace file in the project's layout (docs/trace-file.md, source kind 2 or 3) holding the
// GPS coordinates and quality reports of every second and three markers, numeric, vocal,
// numeric, at a quarter, half and three quarters of it; and one ".vm2" file per vocal
// marker. The phone keeps its storage for its life: a deleted session stays deleted.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vorn::storage {

inline constexpr std::uint8_t StorageType = 6;
inline constexpr std::uint8_t MediaType = 4;
inline constexpr std::uint8_t MediaSubtype = 12;

using errors::WrongLength;
using errors::InvalidActionCode;
inline constexpr std::int32_t InvalidMediumId = 0x214;
inline constexpr std::int32_t InvalidSessionId = 0x215;
inline constexpr std::int32_t InvalidMarkerType = 0x216;
inline constexpr std::int32_t NoRetrieveInProgress = 0x30C;
inline constexpr std::int32_t RetrieveInProgress = 0x318;

// A retrieval sends one block of at most 240 bytes a period, about 1.2 kB a second, so that
// retrieving a stored session lasts a few seconds, as a phone's does: long enough for its
// progress to be followed.
inline constexpr std::int64_t RetrievalBlockPeriodMs = 200;

struct StoredSession {
    std::uint8_t id = 0;
    std::int64_t startSeconds = 0;   // on the phone's clock
    std::int64_t endSeconds = 0;
    Bytes trace;                                  // what the host writes to "Traces.zf2"
    std::map<std::uint8_t, Bytes> vocalMarkers;   // by marker number: "Marker_NNN.vm2"

    // What the session takes on its medium: the trace and its vocal markers.
    std::uint32_t size() const;
};

struct StoredMedium {
    std::uint8_t id = 0;
    std::uint32_t totalBytes = 0;
    std::vector<StoredSession> sessions;

    std::uint32_t freeBytes() const;
    StoredSession* session(std::uint8_t sessionId);
};

// One object of a retrieval: the trace (type 0) or a vocal marker (type 1, with its number).
struct RetrievalObject {
    std::uint8_t type = 0;
    std::uint8_t id = 0;
    Bytes bytes;
};

struct Retrieval {
    bool running = false;
    std::uint8_t medium = 0;
    std::uint8_t session = 0;
    std::vector<RetrievalObject> objects;
    std::size_t object = 0;          // the object being sent
    std::size_t offset = 0;          // its bytes sent so far
    bool objectStarted = false;
    std::uint64_t totalBytes = 0;
    std::uint64_t sentBytes = 0;
    std::map<std::uint8_t, std::uint32_t> suspendedTraces;   // trace type -> bitmap before
};

struct PhoneStorage {
    bool made = false;
    std::vector<StoredMedium> media;   // in list order; empty without trace storage
    std::uint8_t nextMarker = 1;       // the number of the next marker the user sets
    Retrieval retrieval;

    StoredMedium* medium(std::uint8_t mediumId);
};

// True with software feature 0 ("Limited Trace storage") or 4 ("Full Trace storage").
bool hasTraceStorage(const PhoneConfig& config);
// The phone's storage, recorded at first use from its configuration.
PhoneStorage& storageOf(PhoneContext& phone);
// The user sets a marker on the phone now: an information frame (type 6, subtype 2) with the
// marker type (0 numeric, 1 vocal), the next marker number and the phone's clock. Returns
// that number, or 0 for another type (nothing is sent).
std::uint8_t setMarker(PhoneContext& phone, std::uint8_t markerType);
// The marker frame's items: type, number, the 32-bit time.
Bytes markerItems(std::uint8_t markerType, std::uint8_t id, std::uint32_t seconds);

// The retrieval of a session (StorageRetrieval.cpp): started by the retrieve command, it
// suspends the live traces, sends the session object by object and restores them.
std::int32_t startRetrieval(PhoneContext& phone, std::uint8_t mediumId, std::uint8_t sessionId);
std::int32_t stopRetrieval(PhoneContext& phone);

} // namespace vorn::storage
