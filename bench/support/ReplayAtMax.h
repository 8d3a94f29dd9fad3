#pragma once
// One timed replay of a trace file at "Max" through a connector, for the benchmarks of the
// receive path: the file is connected, connected() runs, the time runs from Play to the
// replay's end, then ended() runs and the file is disconnected, all but the replay untimed.
// Call inside the benchmark's loop; false (with the benchmark's error set) when not every
// frame of the file was handled, and the loop must be left.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "PhoneSampleTrace.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace benchsupport {

inline bool replayAtMax(benchmark::State& state, hclock::VirtualClock& clock, ClsQuelmZeloConnector& connector,
                        const QString& path, std::int64_t frames, const std::function<void()>& connected = {},
                        const std::function<void()>& ended = {})
{
    state.PauseTiming();
    connector.Connect(2, path, 1);
    runUntil(clock, [&] { return connector.State() == 1; });
    if (connected)
        connected();
    ClsReplay& replay = connector.Replay();
    replay.setSpeed(vorn::ReplayControl::MaxSpeed);
    bool stopped = false;
    QObject context;
    QObject::connect(&replay, &ClsReplay::ReplayStop, &context, [&] { stopped = true; });
    state.ResumeTiming();

    replay.Play();
    runUntil(clock, [&] { return stopped; });

    state.PauseTiming();
    if (ended)
        ended();
    const bool whole = connector.NbFrame() == frames;
    connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
    runUntil(clock, [&] { return connector.State() == 0; });
    if (!whole) {
        state.SkipWithError("not every frame was handled");
        return false;
    }
    state.ResumeTiming();
    return true;
}

} // namespace benchsupport
