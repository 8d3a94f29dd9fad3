/*
 * Follows each IRP through dispatch calls and completions to catch two driver errors: marking a
 * location pending without returning STATUS_PENDING, and completing a request twice. Dispatch
 * calls and completion walks can overlap on different threads, so whichever of the two comes
 * second makes the pending check. Their shared state is one Track per IRP, held in a sharded map
 * under the shard's mutex. The IRP pointer serves only as a key and is not dereferenced here.
 */
#include "IrpRules.h"

#include "FaultReport.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hkernel::detail {

namespace {

// A dispatch call that returned a status other than STATUS_PENDING before the completion came
// past its location: the completion finding that location marked pending is the fault.
struct Returned {
    CHAR location;
    const void* routine;
    NTSTATUS status;
};

struct Track {
    DispatchFrame* frames = nullptr;
    std::vector<Returned> returned;
    int walkers = 0;      // completions walking the IRP outside a completion routine
    unsigned started = 0; // completions started on it
    bool idle() const { return !frames && returned.empty() && walkers == 0; }
};

// Split by IRP so that requests on different processors rarely wait for each other.
struct Tracks {
    std::mutex mutex;
    std::unordered_map<PIRP, Track> irps;
};

constexpr std::size_t kShards = 64;

Tracks& tracks(PIRP irp)
{
    static Tracks* shards = new Tracks[kShards]; // outlives every thread's exit path
    return shards[std::hash<PIRP>{}(irp) % kShards];
}

void eraseIfIdle(Tracks& t, std::unordered_map<PIRP, Track>::iterator it)
{
    if (it->second.idle())
        t.irps.erase(it);
}

std::string markedButReturned(const void* routine, NTSTATUS status)
{
    return format("dispatch routine %s marked the IRP pending and returned %#x instead of "
                  "STATUS_PENDING",
                  describeAddress(routine).c_str(), static_cast<unsigned>(status));
}

} // namespace

void dispatchStarted(DispatchFrame& frame)
{
    Tracks& t = tracks(frame.irp);
    std::lock_guard lock(t.mutex);
    // The frame is linked in, not copied, so it must stay alive until dispatchReturned unlinks it
    // or irpForgotten detaches it.
    Track& track = t.irps[frame.irp];
    frame.next = track.frames;
    track.frames = &frame;
}

void dispatchReturned(DispatchFrame& frame, NTSTATUS status)
{
    Tracks& t = tracks(frame.irp);
    {
        std::lock_guard lock(t.mutex);
        // A detached frame's track was erased by irpForgotten, and a track now found at that
        // address would belong to a later use of the IRP.
        if (!frame.detached) {
            const auto it = t.irps.find(frame.irp);
            for (DispatchFrame** link = &it->second.frames; *link; link = &(*link)->next)
                if (*link == &frame) {
                    *link = frame.next;
                    break;
                }
            // The completion has not reached this location yet, so its mark is unknown; the status
            // is kept for locationCompleted to judge.
            if (status != STATUS_PENDING && !frame.passed && !frame.markedBefore)
                it->second.returned.push_back({frame.location, frame.routine, status});
            eraseIfIdle(t, it);
        }
    }
    // Here the completion came first and left its findings in the frame, so the check works even
    // if the IRP has since been freed.
    if (status != STATUS_PENDING && frame.passed && frame.marked && !frame.markedBefore)
        fault(FaultKind::Io, markedButReturned(frame.routine, status));
}

unsigned completionStarts(PIRP irp)
{
    Tracks& t = tracks(irp);
    {
        std::lock_guard lock(t.mutex);
        Track& track = t.irps[irp];
        if (track.walkers == 0) {
            ++track.walkers;
            // Numbers start at 1, which leaves 0 free to mean a refused completion.
            return ++track.started;
        }
    }
    fault(FaultKind::Io, "IoCompleteRequest of an IRP whose completion is already running (the "
                         "request is completed twice)");
    return 0;
}

void locationCompleted(PIRP irp, CHAR location, bool pendingReturned)
{
    Tracks& t = tracks(irp);
    std::vector<Returned> wrong;
    {
        std::lock_guard lock(t.mutex);
        const auto it = t.irps.find(irp);
        if (it == t.irps.end())
            return;
        // The loop goes on after a match, because several calls can share a location when a driver
        // skips its own before passing the IRP down.
        for (DispatchFrame* f = it->second.frames; f; f = f->next)
            if (f->location == location) {
                f->passed = true;
                f->marked = pendingReturned;
            }
        auto& returned = it->second.returned;
        for (auto r = returned.begin(); r != returned.end();)
            if (r->location == location) {
                if (pendingReturned)
                    wrong.push_back(*r);
                // The entry is dropped whether or not it was wrong, as the walk has now settled
                // it.
                r = returned.erase(r);
            } else {
                ++r;
            }
    }
    for (const Returned& r : wrong)
        fault(FaultKind::Io, markedButReturned(r.routine, r.status));
}

void routineStarts(PIRP irp)
{
    Tracks& t = tracks(irp);
    std::lock_guard lock(t.mutex);
    // A completion routine may take the IRP back and complete it again, so the walk stops counting
    // as a walker while the routine runs.
    --t.irps[irp].walkers;
}

bool routineLetsWalkGoOn(PIRP irp, unsigned completion, const void* routine)
{
    Tracks& t = tracks(irp);
    {
        std::lock_guard lock(t.mutex);
        const auto it = t.irps.find(irp);
        // If completion 1 calls a routine that completes the IRP again, started becomes 2 and no
        // longer matches, so the first walk must stop.
        if (it != t.irps.end() && it->second.started == completion && it->second.walkers == 0) {
            ++it->second.walkers;
            return true;
        }
    }
    fault(FaultKind::Io, format("the IRP was completed again, or freed, while completion routine %s "
                                "ran, and the routine did not return "
                                "STATUS_MORE_PROCESSING_REQUIRED (the request is completed twice)",
                                describeAddress(routine).c_str()));
    return false;
}

void completionEnds(PIRP irp, bool walking)
{
    Tracks& t = tracks(irp);
    std::lock_guard lock(t.mutex);
    const auto it = t.irps.find(irp);
    if (it == t.irps.end())
        return;
    // After a routine has stopped the walk, routineStarts has already taken the walker off, and a
    // second decrement would make the count negative.
    if (walking)
        --it->second.walkers;
    eraseIfIdle(t, it);
}

void irpForgotten(PIRP irp)
{
    Tracks& t = tracks(irp);
    std::lock_guard lock(t.mutex);
    const auto it = t.irps.find(irp);
    if (it == t.irps.end())
        return;
    // The frames outlive the track on their callers' stacks, so each is told not to look it up
    // again.
    for (DispatchFrame* f = it->second.frames; f; f = f->next)
        f->detached = true;
    t.irps.erase(it);
}

} // namespace hkernel::detail
