#pragma once
// System threads as tests see them: what each one runs, its priority and whether it has ended
// (a thread still running when the session ends is reported as a leak), and the labels that
// waits are given.
#include "hkernel/KernelApi.h"

#include <string>
#include <vector>

namespace hkernel {

struct SystemThreadInfo {
    std::string routine;     // the start routine, by symbol where known
    KPRIORITY priority = 8;
    bool running = true;
    NTSTATUS exitStatus = STATUS_PENDING; // STATUS_SUCCESS when the start routine returned
};

std::vector<SystemThreadInfo> systemThreads(); // in creation order, this session
std::size_t runningSystemThreads();

// The next `count` PsCreateSystemThread calls fail with STATUS_INSUFFICIENT_RESOURCES (also
// reachable through failTag with the thread tag "Thre").
void failThreadCreation(std::size_t count = 1);

// Records, while it lives, the label every wait of any thread is given (HX_WAIT_LABEL), whether
// the wait then blocks or not: a test sees under which names a driver waited. One at a time.
class WaitLabelRecord {
public:
    WaitLabelRecord();
    ~WaitLabelRecord();
    WaitLabelRecord(const WaitLabelRecord&) = delete;
    WaitLabelRecord& operator=(const WaitLabelRecord&) = delete;

    std::vector<std::string> labels() const; // in the order given
};

} // namespace hkernel
