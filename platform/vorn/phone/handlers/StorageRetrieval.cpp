// The retrieval of a stored session (application 2, type 6). Once the retrieve command is
// acknowledged the phone suspends its live traces (a configuration information of each trace
// type with bitmap 0), then sends the session object by object, the trace first and then
// each vocal marker, one block every RetrievalBlockPeriodMs:
//  - a progress information (subtype 1: 2, M, S, the descriptor length D, the object type,
//    for a marker (D = 2) its number, the object's progress, the session's progress, in %),
//    at 0 % when an object starts;
//  - a data block (trace frame, subtype 0: the length L in 16 bits, then L bytes, at most
//    240) and the progress after it: 100 % for the object's last block, the session's 100 %
//    only with the last object's end.
// Then it restores the traces it suspended (a configuration information of each). The stop
// command (0, 0) cancels: a cancel information (0), then the traces are restored. The
// retrieval ends with the connection, like every trace.
#include "phone/handlers/StorageModel.h"

#include <algorithm>

namespace vorn::storage {
namespace {

constexpr std::uint8_t kTraceTypes[] = {0, 1, 2, 7, 9};
constexpr std::size_t kBlockBytes = 240;
// The retrieval runs as the emitter of the data blocks, so that it stops with the connection.
constexpr std::uint8_t kBlockSubtype = 0;

bool retrieving(PhoneContext& phone)
{
    return storageOf(phone).retrieval.running && (phone.traceConfiguration(Aid2G5, StorageType) >> kBlockSubtype & 1) != 0;
}

void informTraceConfiguration(PhoneContext& phone, std::uint8_t type, std::uint32_t bitmap)
{
    phone.inform(Aid2G5, type, ConfigurationSubtype, phonevalue::lengthPrefixed(phonevalue::u32(bitmap)));
}

void restoreTraces(PhoneContext& phone, Retrieval& r)
{
    r.running = false;
    for (const auto& [type, bitmap] : r.suspendedTraces) {
        phone.setTraceConfiguration(Aid2G5, type, bitmap);
        informTraceConfiguration(phone, type, bitmap);
    }
    r.suspendedTraces.clear();
}

void informProgress(PhoneContext& phone, const Retrieval& r, unsigned objectPercent, unsigned totalPercent)
{
    const RetrievalObject& o = r.objects[r.object];
    Bytes items{2, r.medium, r.session};
    if (o.type == 1)
        items.insert(items.end(), {2, o.type, o.id});
    else
        items.insert(items.end(), {1, o.type});
    items.insert(items.end(), {static_cast<std::uint8_t>(objectPercent), static_cast<std::uint8_t>(totalPercent)});
    phone.inform(Aid2G5, StorageType, 1, phonevalue::lengthPrefixed(items));
}

// Between 1 and 99 until the end: 0 would read as a start, 100 as the end.
unsigned runningPercent(std::uint64_t done, std::uint64_t all)
{
    return static_cast<unsigned>(std::clamp<std::uint64_t>(all ? done * 100 / all : 0, 1, 99));
}

void sendNext(PhoneContext& phone)
{
    Retrieval& r = storageOf(phone).retrieval;
    if (!r.running || r.object >= r.objects.size())
        return;
    if (!r.objectStarted) {
        r.objectStarted = true;
        informProgress(phone, r, 0, r.sentBytes == 0 ? 0 : runningPercent(r.sentBytes, r.totalBytes));
    }
    const RetrievalObject& o = r.objects[r.object];
    const std::size_t length = std::min(kBlockBytes, o.bytes.size() - r.offset);
    Bytes block{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    block.insert(block.end(), o.bytes.begin() + static_cast<std::ptrdiff_t>(r.offset),
                 o.bytes.begin() + static_cast<std::ptrdiff_t>(r.offset + length));
    phone.trace(Aid2G5, StorageType, kBlockSubtype, block);
    r.offset += length;
    r.sentBytes += length;
    if (r.offset < o.bytes.size()) {
        informProgress(phone, r, runningPercent(r.offset, o.bytes.size()), runningPercent(r.sentBytes, r.totalBytes));
        return;
    }
    const bool last = r.object + 1 == r.objects.size();
    informProgress(phone, r, 100, last ? 100 : runningPercent(r.sentBytes, r.totalBytes));
    ++r.object;
    r.offset = 0;
    r.objectStarted = false;
    if (last)
        restoreTraces(phone, r);
}

} // namespace

std::int32_t startRetrieval(PhoneContext& phone, std::uint8_t mediumId, std::uint8_t sessionId)
{
    if (retrieving(phone))
        return RetrieveInProgress;
    PhoneStorage& storage = storageOf(phone);
    const StoredSession& session = *storage.medium(mediumId)->session(sessionId);
    Retrieval& r = storage.retrieval;
    r = Retrieval{};
    r.running = true;
    r.medium = mediumId;
    r.session = sessionId;
    r.objects.push_back({0, 0, session.trace});
    for (const auto& [number, marker] : session.vocalMarkers)
        r.objects.push_back({1, number, marker});
    for (const RetrievalObject& o : r.objects)
        r.totalBytes += o.bytes.size();
    for (const std::uint8_t type : kTraceTypes) {
        r.suspendedTraces[type] = phone.traceConfiguration(Aid2G5, type);
        phone.setTraceConfiguration(Aid2G5, type, 0);
        informTraceConfiguration(phone, type, 0);
    }
    phone.setTraceConfiguration(Aid2G5, StorageType, phone.traceConfiguration(Aid2G5, StorageType) | 1u << kBlockSubtype);
    return 0;
}

std::int32_t stopRetrieval(PhoneContext& phone)
{
    if (!retrieving(phone))
        return NoRetrieveInProgress;
    Retrieval& r = storageOf(phone).retrieval;
    phone.inform(Aid2G5, StorageType, 1, phonevalue::lengthPrefixed(Bytes{0}));
    restoreTraces(phone, r);
    return 0;
}

} // namespace vorn::storage

VORN_PHONE_TABLE(StorageRetrieval)
{
    tables.addEmitter({vorn::Aid2G5, vorn::storage::StorageType, 0}, vorn::storage::RetrievalBlockPeriodMs,
                      [](vorn::PhoneContext& phone) -> std::optional<vorn::Bytes> {
                          vorn::storage::sendNext(phone);
                          return std::nullopt;
                      });
}
