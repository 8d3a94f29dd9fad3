/*
 * Opens and closes a simulated kernel session, one at a time. The constructor stores the settings,
 * clears the kernel's parts and starts the scheduler; finish() gathers what was left behind, stops
 * the scheduler and clears the parts again, and the destructor calls it if nobody did. The clock
 * functions further down pass to the same scheduler, with milliseconds turned into 100 ns units.
 */
#include "hkernel/Kernel.h"

#include "FaultReport.h"
#include "Namespace.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Session.h"

namespace hkernel {

namespace {

KernelConfig& config()
{
    static KernelConfig* c = new KernelConfig;
    return *c;
}

void resetAll()
{
    detail::poolReset();
    detail::objectsReset();
    detail::nsReset();
    detail::registryReset();
    detail::pnpReset();
    detail::lockOrderReset();
}

} // namespace

Session::Session(const KernelConfig& cfg)
{
    detail::Scheduler& scheduler = detail::Scheduler::instance();
    if (scheduler.active()) {
        detail::fault(FaultKind::Usage, "a kernel Session while another one is active");
        // Marks the rejected session as finished, so that its destructor does not stop the one
        // already running.
        finished_ = true;
        return;
    }
    config() = cfg;
    setUsbdVersion(0x600, 0x200);
    resetAll();
    detail::Scheduler::Config sc;
    sc.processors = cfg.processors;
    sc.stallBudget = cfg.stallBudgetMs * 10000;
    scheduler.start(sc);
}

Session::~Session()
{
    if (!finished_)
        finish();
}

std::string Session::finish()
{
    if (finished_)
        return {};
    finished_ = true;
    detail::Scheduler& scheduler = detail::Scheduler::instance();
    if (detail::currentThread().irql == PASSIVE_LEVEL)
        scheduler.advance(0);
    std::string report;
    {
        std::lock_guard lock(scheduler.lock());
        const std::string pending = scheduler.describePending();
        if (!pending.empty())
            report += "  still queued:\n" + pending;
    }
    report += detail::nsLeakReport();
    report += detail::pnpLeakReport();
    report += detail::objectsLeakReport();
    report += detail::threadsLeakReport();
    // stop() fails the waits that remain, which lets threadsReset() collect the threads; running
    // threads must therefore be listed before it.
    const std::string waiting = scheduler.stop();
    if (!waiting.empty())
        report += "  threads still waiting:\n" + waiting;
    detail::threadsReset();
    detail::loaderReset(report);
    // Comes after the thread teardown because a thread that ends there can still give back its
    // pool block.
    report += detail::poolLeakReport();
    resetAll();
    if (!report.empty())
        detail::fault(FaultKind::Leak, "at the end of the session:\n" + report, false);
    return report;
}

const KernelConfig& kernelConfig() { return config(); }

void setWdmMinorVersion(UCHAR minor) { config().wdmMinorVersion = minor; }

std::int64_t nowMs() { return detail::Scheduler::instance().now() / 10000; }

LONGLONG now100ns() { return detail::Scheduler::instance().now(); }

void advanceMs(std::int64_t ms) { detail::Scheduler::instance().advance(ms * 10000); }

void advance100ns(LONGLONG units) { detail::Scheduler::instance().advance(units); }

void settle() { detail::Scheduler::instance().advance(0); }

} // namespace hkernel

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor)
{
    // With wdmMinorVersion 0x20, version 1.0x10 is available, 1.0x30 and 2.0 are not, and major 0
    // passes with any minor.
    return major < 1 || (major == 1 && minor <= hkernel::kernelConfig().wdmMinorVersion);
}
