/*
 * Runs each delayed call on its own single-shot Qt timer and reads the time from a stopwatch
 * started with the clock. The map from id to timer is what lets a call be cancelled; firing and
 * cancelling both take the entry out.
 */
#include "Clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <unordered_map>

namespace hclock {
namespace {

class RealClock final : public Clock {
public:
    RealClock() { elapsed_.start(); }

    std::int64_t nowMs() const override { return elapsed_.elapsed(); }

    TimerId schedule(std::int64_t delayMs, std::function<void()> callback) override
    {
        const TimerId id = nextId_++;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this, id, timer, cb = std::move(callback)] {
            // The entry goes first, so cancelling this id from inside cb finds nothing. The timer
            // is still emitting here and its connection owns this lambda, hence deleteLater.
            timers_.erase(id);
            timer->deleteLater();
            cb();
        });
        timers_.emplace(id, timer);
        timer->start(static_cast<int>(std::max<std::int64_t>(delayMs, 0)));
        return id;
    }

    void cancel(TimerId id) override
    {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }

private:
    QElapsedTimer elapsed_;
    TimerId nextId_ = 1;
    std::unordered_map<TimerId, QTimer*> timers_;
};

} // namespace

Clock& realClock()
{
    static RealClock clock;
    return clock;
}

} // namespace hclock
