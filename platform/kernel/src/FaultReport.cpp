/*
 * Turns a broken kernel rule into either a recorded entry or a message on stderr. While a
 * FaultCapture object lives, fault appends to one process-wide list and returns to its caller;
 * otherwise it prints and, for a fatal fault, aborts. The capture object reads the list back,
 * filtered by kind or text, and one mutex guards both list and flag. The helpers at the end build
 * the message text from code addresses and printf arguments.
 */
#include "FaultReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace hkernel {

namespace {

struct CaptureState {
    std::mutex mutex;
    bool active = false;
    std::vector<Fault> faults;
};

CaptureState& capture()
{
    static CaptureState* state = new CaptureState; // outlives every thread's exit path
    return *state;
}

} // namespace

const char* faultKindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Irql: return "IRQL";
    case FaultKind::Deadlock: return "deadlock";
    case FaultKind::Io: return "I/O";
    case FaultKind::Pool: return "pool";
    case FaultKind::Object: return "object";
    case FaultKind::Leak: return "leak";
    case FaultKind::Usage: return "usage";
    }
    return "fault";
}

FaultCapture::FaultCapture()
{
    // The list is shared by the whole process, so a second live capture aborts instead of mixing
    // its faults with the first one's.
    std::lock_guard lock(capture().mutex);
    if (capture().active) {
        std::fprintf(stderr, "hkernel: FaultCapture is already active\n");
        std::abort();
    }
    capture().active = true;
    capture().faults.clear();
}

FaultCapture::~FaultCapture()
{
    std::lock_guard lock(capture().mutex);
    capture().active = false;
    capture().faults.clear();
}

std::vector<Fault> FaultCapture::faults() const
{
    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // recording.
    std::lock_guard lock(capture().mutex);
    return capture().faults;
}

std::size_t FaultCapture::count(FaultKind kind) const
{
    std::size_t n = 0;
    for (const Fault& f : faults())
        n += f.kind == kind;
    return n;
}

bool FaultCapture::contains(FaultKind kind, std::string_view text) const
{
    for (const Fault& f : faults())
        if (f.kind == kind && f.message.find(text) != std::string::npos)
            return true;
    return false;
}

namespace detail {

bool faultsCaptured()
{
    std::lock_guard lock(capture().mutex);
    return capture().active;
}

// A captured fault returns false even when fatal is set, so callers must be ready to carry on
// after it, as requirePassive does.
bool fault(FaultKind kind, std::string message, bool fatal)
{
    {
        std::lock_guard lock(capture().mutex);
        if (capture().active) {
            capture().faults.push_back({kind, std::move(message)});
            return false;
        }
    }
    std::fprintf(stderr, "\n*** kernel substitute: %s fault: %s\n", faultKindName(kind), message.c_str());
    std::fflush(stderr);
    if (fatal)
        std::abort();
    return true;
}

std::string describeAddress(const void* address)
{
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname) {
        const char* image = info.dli_fname;
        for (const char* p = image; *p; ++p)
            if (*p == '/')
                image = p + 1;
        // The offset counts from the symbol's start: address 0x1012 in a symbol at 0x1000 gives
        // +0x12. Without a symbol it counts from the image's load base.
        if (info.dli_sname)
            return format("%s+0x%lx (%s)", info.dli_sname,
                          (unsigned long)((const char*)address - (const char*)info.dli_saddr), image);
        return format("%s+0x%lx", image,
                      (unsigned long)((const char*)address - (const char*)info.dli_fbase));
    }
    return format("%p", address);
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // Measuring uses up an argument list, hence the copy. "%d" with 123 measures 3, and the second
    // call may write 4 bytes, its terminator landing on the string's own.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

} // namespace detail
} // namespace hkernel
