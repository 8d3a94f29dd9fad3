#pragma once
// The making of the sounds of a trace's vocal markers (".vm2" recordings in the "VocalMarker"
// folder beside the trace) into wave files of the user's cache, on a worker thread of their
// own, so that a long or slow conversion keeps no window waiting.
//
// The sounds' folder (FctStd::MarkerSoundFolder) is walked before anything is made or removed
// there: a folder on its way that another user may change, or a link of another user, refuses
// it with its reason (OwnRoute.h), since such a user could point it at a folder of the user's,
// whose files would then go. The folders missing are made the user's own (mode 0700) and the
// sounds' folder is held open: the sounds made before go from that very folder, and the new
// ones are written into it. Each sound is named after the recording it was made from
// (FctStd::MarkerSoundName), never after the trace folder's path alone.
#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QThreadPool;

namespace VocalMarkerSounds {

// The converter's functions: Zelo_convert_amr2pcm_file of libzelo.so, and its Zelo_last_reason
// (null where the library has none).
struct Converter {
    std::int32_t (*convert)(const char* source, const char* destination) = nullptr;
    std::int32_t (*lastReason)(char* text, std::int32_t capacity) = nullptr;
};

struct Request {
    Converter converter;
    QString traceFolder;
    // FctStd::MarkerSoundFolder(traceFolder), taken by the thread that asks: the worker reads
    // no environment, which another thread may be changing.
    QString soundFolder;
    std::vector<std::int32_t> markers;   // the vocal markers' numbers
    // Set when a newer request takes this one's place: the worker then stops before its next
    // marker.
    std::shared_ptr<const std::atomic<bool>> superseded;
};

// Makes the sounds of the markers of `request` whose recording is there as a file, after the
// sounds made before for that trace folder went. The future's one result is the message that
// tells what could not be made and why, one line a marker; empty when every sound was made or
// the request was superseded.
QFuture<QString> Start(Request request);

// Waits until every conversion asked for so far has run.
void WaitForSounds();

// The worker thread's pool (one thread, one request at a time in the order asked): a test can
// keep it busy to see that a window does not wait for a conversion.
QThreadPool& Workers();

} // namespace VocalMarkerSounds
