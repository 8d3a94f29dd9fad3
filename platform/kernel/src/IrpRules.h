#pragma once
// The rules of the I/O manager that a driver verifier checks on every IRP, followed from the
// call down a stack to the end of the completion: a dispatch routine whose stack location was
// marked pending returns STATUS_PENDING, and a request is completed once (no completion starts
// while another walks the same IRP, and a completion routine that lets the walk go on must not
// have given the IRP up meanwhile).
#include "hkernel/KernelApi.h"

namespace hkernel::detail {

// One dispatch call in progress, on the caller's stack.
struct DispatchFrame {
    PIRP irp = nullptr;
    CHAR location = 0;
    const void* routine = nullptr;
    bool markedBefore = false; // the location came marked (a request passed on after it was
                               // held): the call is not the one that marked it
    bool passed = false;   // the completion has walked past the frame's location
    bool marked = false;   // and found it marked pending
    bool detached = false; // the IRP was freed or re-initialised while the call ran
    DispatchFrame* next = nullptr;
};

void dispatchStarted(DispatchFrame& frame);
void dispatchReturned(DispatchFrame& frame, NTSTATUS status);

// A completion starting on the IRP; 0 (fault reported) when another completion walks it.
unsigned completionStarts(PIRP irp);
// The walk read `location`'s pending mark.
void locationCompleted(PIRP irp, CHAR location, bool pendingReturned);
// Around each completion routine the walk calls: false (fault reported) when the routine let
// the walk go on although another completion of the IRP started while it ran.
void routineStarts(PIRP irp);
bool routineLetsWalkGoOn(PIRP irp, unsigned completion, const void* routine);
// The walk stopped: at the top, or a routine returned STATUS_MORE_PROCESSING_REQUIRED.
void completionEnds(PIRP irp, bool walking);

// The IRP was freed or initialised again: nothing recorded about it holds any more.
void irpForgotten(PIRP irp);

} // namespace hkernel::detail
