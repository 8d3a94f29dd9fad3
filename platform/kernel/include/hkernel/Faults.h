#pragma once
// Driver faults found by the kernel substitute. On Windows most of them are bug checks; here a
// fault stops the test run with a readable message (printed, then the process aborts), except
// while a FaultCapture is active: the fault is recorded and the kernel takes a defined way out
// (the failing call returns an error), so that the substitute's own tests can check its reports.
// Leaks found at the end of a session never abort: they make Session::finish() fail.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hkernel {

enum class FaultKind {
    Irql,     // a blocking wait above PASSIVE_LEVEL, a spin lock rule broken, an IRQL not restored
    Deadlock, // every client thread waits and nothing can end the waits
    Io,       // an IRP or device used against the rules of the I/O manager
    Pool,     // a bad or double free, freed memory holding a queued timer or DPC
    Object,   // a reference count gone wrong
    Leak,     // found by the end-of-session check
    Usage,    // a kernel routine called with arguments it refuses on Windows by a bug check
};

const char* faultKindName(FaultKind kind);

struct Fault {
    FaultKind kind;
    std::string message;
};

// Records every fault of the process while it lives (one at a time).
class FaultCapture {
public:
    FaultCapture();
    ~FaultCapture();
    FaultCapture(const FaultCapture&) = delete;
    FaultCapture& operator=(const FaultCapture&) = delete;

    std::vector<Fault> faults() const;
    std::size_t count(FaultKind kind) const;
    // True when a fault of that kind has a message containing `text`.
    bool contains(FaultKind kind, std::string_view text) const;
};

} // namespace hkernel
