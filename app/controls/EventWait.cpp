/*
 * Pumps Qt events on the calling thread, either once or while a condition is still false and time
 * remains.
 */
#include "EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool WaitUntil(const std::function<bool()>& condition, std::int64_t timeoutMs, hclock::Clock& clock)
{
    if (condition())
        return true;
    bool timedOut = false;
    const hclock::TimerId timer = clock.schedule(timeoutMs, [&timedOut] { timedOut = true; });
    bool met = false;
    while (!(met = condition()) && !timedOut)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The callback writes to a local variable, so it must not outlive this call.
    clock.cancel(timer);
    return met;
}
