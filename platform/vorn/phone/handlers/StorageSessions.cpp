// Stored sessions (application 2, type 6) and the phone's recorded storage:
//  - subtype 0 request 1, M: the session list of medium M (M, n, the n ids);
//  - subtype 0 command 1, M: deletes every session of M, one deletion information
//    (subtype 1: 1, M, S) per session;
//  - subtype 1 request 2, M, S: the session's information (M, S, size, start, end, each
//    32-bit, times on the phone's clock);
//  - subtype 1 commands: 1, 2, M, S deletes the session (then its deletion information);
//    2, 2, M, S retrieves it and 0, 0 stops the running retrieval (StorageRetrieval.cpp).
// Replies and information frames carry a length byte, then these items. Refused: 0x106 a
// wrong length, 0x203 another action, 0x214 a medium the phone does not list, 0x215 a session
// not on the medium, 0x318 a retrieve while one runs, 0x30C a stop while none runs.
#include "phone/handlers/StorageModel.h"

#include "phone/emitters/GpsValues.h"
#include "tracefile/TraceFormat.h"

#include <algorithm>
#include <numeric>

using namespace vorn;

namespace vorn::storage {
namespace {

constexpr std::uint32_t kHyperframe = 2715648;

std::uint32_t mediumCapacity(std::uint8_t id)
{
    switch (id) {
    case 1: return 16u << 20;   // the phone's own memory
    case 2: return 1u << 30;    // an SD card
    case 3: return 2u << 20;    // JAVA
    default: return 0;
    }
}

std::uint64_t seedOf(const PhoneConfig& config, std::uint8_t medium, std::uint8_t session)
{
    std::uint64_t seed = 1469598103934665603ULL;
    for (const QChar c : config.imei)
        seed = (seed ^ c.unicode()) * 1099511628211ULL;
    return (seed ^ (std::uint64_t{medium} << 8 | session)) * 1099511628211ULL;
}

// A whole frame of the recording: the frame number, then (for information frames) the
// result byte and a length byte, then the items.
Bytes recordedFrame(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, std::uint32_t frameNumber,
                    std::span<const std::uint8_t> items)
{
    Bytes content = phonevalue::u32(frameNumber);
    if (category == zelo::Information) {
        content.push_back(0);
        const Bytes prefixed = phonevalue::lengthPrefixed(items);
        content.insert(content.end(), prefixed.begin(), prefixed.end());
    } else {
        content.insert(content.end(), items.begin(), items.end());
    }
    return zelo::build(Aid2G5, type, subtype, category, content);
}

// A vocal marker: an AMR file ("#!AMR\n") of silence, one NO_DATA frame per 20 ms, one
// second longer for each marker number.
Bytes vocalMarker(std::uint8_t id)
{
    Bytes bytes{'#', '!', 'A', 'M', 'R', '\n'};
    bytes.insert(bytes.end(), 50u * (1u + id), 0x7C);
    return bytes;
}

// Session `index` (0, 1, ... over all media) of `count`, `seconds` long, ending `index` + 1
// hours before the phone's clock at `now`.
StoredSession record(const PhoneConfig& config, std::uint8_t medium, std::uint8_t id, int index, std::int64_t now)
{
    StoredSession s;
    s.id = id;
    const std::int64_t seconds = 20 + 10 * index;
    s.endSeconds = now - 3600 * (index + 1);
    s.startSeconds = s.endSeconds - seconds;
    tracefile::Header header;
    header.sourceKind = (config.softwareFeatures & 0x10) ? tracefile::FullStoredTrace : tracefile::LimitedStoredTrace;
    header.startTime = s.startSeconds;
    header.endTime = s.endSeconds;
    header.imei = config.imei;
    s.trace = tracefile::encodeHeader(header);
    DriveScenario drive(seedOf(config, medium, id));
    const std::uint32_t firstFrame = static_cast<std::uint32_t>(seedOf(config, id, medium) % kHyperframe);
    const auto frameAt = [firstFrame](std::int64_t ms) { return static_cast<std::uint32_t>((firstFrame + ms * 1000 / 4615) % kHyperframe); };
    const std::uint8_t markerTypes[] = {0, 1, 0};
    for (std::int64_t second = 0; second < seconds; ++second) {
        const std::int64_t ms = second * 1000;
        const GpsFix& fix = drive.at(ms).gps;
        const auto utc = static_cast<std::uint32_t>(s.startSeconds + second);
        tracefile::appendRecord(s.trace, static_cast<std::int32_t>(ms), recordedFrame(9, 1, zelo::Trace, frameAt(ms), gps::coordinatesReport(fix, utc)));
        tracefile::appendRecord(s.trace, static_cast<std::int32_t>(ms), recordedFrame(9, 2, zelo::Trace, frameAt(ms), gps::qualityReport(fix)));
        for (int m = 0; m < 3; ++m) {
            if (second != seconds * (m + 1) / 4)
                continue;
            const auto number = static_cast<std::uint8_t>(m + 1);
            tracefile::appendRecord(s.trace, static_cast<std::int32_t>(ms) + 500,
                                    recordedFrame(StorageType, 2, zelo::Information, frameAt(ms + 500),
                                                  markerItems(markerTypes[m], number, utc)));
            if (markerTypes[m] == 1)
                s.vocalMarkers[number] = vocalMarker(number);
        }
    }
    return s;
}

StoredMedium* listedMedium(PhoneContext& phone, std::uint8_t id)
{
    return storageOf(phone).medium(id);
}

// The listed medium a request of `size` content bytes names: its action code first, the
// medium's id next. Null when it is refused, with the result code in `refusal`.
StoredMedium* addressedMedium(PhoneContext& phone, const Bytes& c, std::size_t size, std::uint8_t action,
                              std::int32_t& refusal)
{
    refusal = c.size() != size ? WrongLength : c[0] != action ? InvalidActionCode : 0;
    StoredMedium* medium = refusal ? nullptr : listedMedium(phone, c[1]);
    if (!refusal && !medium)
        refusal = InvalidMediumId;
    return medium;
}

void informDeleted(PhoneContext& phone, std::uint8_t medium, std::uint8_t session)
{
    const Bytes items{1, medium, session};
    phone.inform(Aid2G5, StorageType, 1, phonevalue::lengthPrefixed(items));
}

std::int32_t sessionCommand(PhoneContext& phone, const PhoneRequest& command)
{
    const Bytes& c = command.content;
    if (c.size() == 2 && c[0] == 0)
        return c[1] == 0 ? stopRetrieval(phone) : InvalidActionCode;
    if (c.size() != 4)
        return WrongLength;
    if (c[1] != 2 || (c[0] != 1 && c[0] != 2))
        return InvalidActionCode;
    StoredMedium* medium = listedMedium(phone, c[2]);
    if (!medium)
        return InvalidMediumId;
    if (!medium->session(c[3]))
        return InvalidSessionId;
    if (c[0] == 2)
        return startRetrieval(phone, c[2], c[3]);
    std::erase_if(medium->sessions, [id = c[3]](const StoredSession& s) { return s.id == id; });
    informDeleted(phone, c[2], c[3]);
    return 0;
}

} // namespace

std::uint32_t StoredSession::size() const
{
    std::size_t bytes = trace.size();
    for (const auto& [number, marker] : vocalMarkers)
        bytes += marker.size();
    return static_cast<std::uint32_t>(bytes);
}

std::uint32_t StoredMedium::freeBytes() const
{
    std::uint64_t used = 0;
    for (const StoredSession& s : sessions)
        used += s.size();
    return used >= totalBytes ? 0 : static_cast<std::uint32_t>(totalBytes - used);
}

StoredSession* StoredMedium::session(std::uint8_t sessionId)
{
    const auto it = std::find_if(sessions.begin(), sessions.end(), [sessionId](const StoredSession& s) { return s.id == sessionId; });
    return it == sessions.end() ? nullptr : &*it;
}

StoredMedium* PhoneStorage::medium(std::uint8_t mediumId)
{
    const auto it = std::find_if(media.begin(), media.end(), [mediumId](const StoredMedium& m) { return m.id == mediumId; });
    return it == media.end() ? nullptr : &*it;
}

bool hasTraceStorage(const PhoneConfig& config)
{
    return (config.softwareFeatures & 0x11) != 0;
}

PhoneStorage& storageOf(PhoneContext& phone)
{
    PhoneStorage& storage = phone.state<PhoneStorage>();
    if (storage.made)
        return storage;
    storage.made = true;
    const PhoneConfig& config = phone.config();
    if (!hasTraceStorage(config))
        return storage;
    const std::int64_t now = config.clockAtPlugSeconds >= 0 ? config.clockAtPlugSeconds : phone.clockSeconds();
    int index = 0;
    for (const std::uint8_t id : config.storageMedia) {
        if (storage.medium(id))
            continue;
        StoredMedium medium{id, mediumCapacity(id), {}};
        if (const auto listed = config.storedSessions.find(id); listed != config.storedSessions.end()) {
            for (const std::uint8_t session : listed->second) {
                if (!medium.session(session))
                    medium.sessions.push_back(record(config, id, session, index++, now));
            }
        }
        storage.media.push_back(std::move(medium));
    }
    return storage;
}

Bytes markerItems(std::uint8_t markerType, std::uint8_t id, std::uint32_t seconds)
{
    Bytes items{markerType, id};
    const Bytes time = phonevalue::u32(seconds);
    items.insert(items.end(), time.begin(), time.end());
    return items;
}

std::uint8_t setMarker(PhoneContext& phone, std::uint8_t markerType)
{
    if (markerType > 1)
        return 0;
    PhoneStorage& storage = storageOf(phone);
    const std::uint8_t id = storage.nextMarker;
    storage.nextMarker = static_cast<std::uint8_t>(id == 255 ? 1 : id + 1);
    phone.inform(Aid2G5, StorageType, 2,
                 phonevalue::lengthPrefixed(markerItems(markerType, id, static_cast<std::uint32_t>(phone.clockSeconds()))));
    return id;
}

} // namespace vorn::storage

VORN_PHONE_TABLE(StorageSessions)
{
    using namespace vorn::storage;
    tables.addHandler({Aid2G5, StorageType, 0, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        std::int32_t refusal = 0;
        StoredMedium* medium = addressedMedium(phone, request.content, 2, 1, refusal);
        if (!medium)
            return refusal;
        Bytes items{medium->id, static_cast<std::uint8_t>(medium->sessions.size())};
        for (const StoredSession& s : medium->sessions)
            items.push_back(s.id);
        phone.reply(request, phonevalue::lengthPrefixed(items));
        return 0;
    });
    tables.addHandler({Aid2G5, StorageType, 0, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        std::int32_t refusal = 0;
        StoredMedium* medium = addressedMedium(phone, command.content, 2, 1, refusal);
        if (!medium)
            return refusal;
        for (const StoredSession& s : medium->sessions)
            informDeleted(phone, medium->id, s.id);
        medium->sessions.clear();
        return 0;
    });
    tables.addHandler({Aid2G5, StorageType, 1, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        const Bytes& c = request.content;
        std::int32_t refusal = 0;
        StoredMedium* medium = addressedMedium(phone, c, 3, 2, refusal);
        if (!medium)
            return refusal;
        const StoredSession* session = medium->session(c[2]);
        if (!session)
            return InvalidSessionId;
        Bytes items{medium->id, session->id};
        for (const std::uint32_t v : {session->size(), static_cast<std::uint32_t>(session->startSeconds),
                                      static_cast<std::uint32_t>(session->endSeconds)}) {
            const Bytes b = phonevalue::u32(v);
            items.insert(items.end(), b.begin(), b.end());
        }
        phone.reply(request, phonevalue::lengthPrefixed(items));
        return 0;
    });
    tables.addHandler({Aid2G5, StorageType, 1, zelo::Command}, sessionCommand);
}
