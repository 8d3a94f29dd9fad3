#pragma once
// The kernel substitute as a test drives it: one Session per test, a virtual clock that moves
// only when the test advances it (or, while every test thread waits, by itself to the next
// timer), and the end-of-test check for leaks.
//
//     hkernel::Session session;                // fresh kernel: pool, namespace, registry, clock 0
//     ... load drivers, open devices, send requests ...
//     hkernel::advanceMs(20);                  // timers, DPCs and delays due in 20 ms run
//     EXPECT_EQ(session.finish(), "");         // nothing leaked, nothing left pending
#include "hkernel/KernelApi.h"

#include <cstdint>
#include <string>

namespace hkernel {

struct KernelConfig {
    int processors = 2;           // simulated processors running DPCs (1 to 8)
    UCHAR wdmMinorVersion = 0x30; // IoIsWdmVersionAvailable(1, m) is TRUE for m up to this
    std::int64_t stallBudgetMs = 600000; // virtual time that may pass by itself while every
                                         // client thread waits, before that counts as a deadlock
};

class Session {
public:
    explicit Session(const KernelConfig& config = {});
    ~Session(); // finishes the session when finish() was not called (its report is printed)
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs what is due, checks for leaks (pool blocks per tag with the stack that allocated the
    // first one, open handles, names and links, loaded drivers, queued timers, DPCs and work,
    // threads still waiting), stops the kernel's threads and resets everything. Returns the
    // report, empty when clean; a non-empty report is also a Leak fault.
    std::string finish();

private:
    bool finished_ = false;
};

const KernelConfig& kernelConfig();
void setWdmMinorVersion(UCHAR minor);
// What USBD_GetUSBDIVersion reports (0x600 and 0x200 at first).
void setUsbdVersion(ULONG usbdiVersion, ULONG supportedUsbVersion);

// Virtual time since the session started.
std::int64_t nowMs();
LONGLONG now100ns();
// Moves the clock forward, running every timer, DPC, work item and wait time-out that falls due
// on the way, each at its due time, and returns once nothing is left running.
void advanceMs(std::int64_t ms);
void advance100ns(LONGLONG units);
// Runs everything that is due now until the kernel is quiet (advanceMs(0)).
void settle();

} // namespace hkernel
