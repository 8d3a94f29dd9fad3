/*
 * Checks when callbacks on a simulated clock run, and how a repeating timer built on that clock
 * behaves when switched on, off and on again. Time moves only through advance(), so the expected
 * times are exact.
 */
#include "Timer.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <vector>

using hclock::Timer;
using hclock::VirtualClock;

TEST(VirtualClock, RunsCallbacksInTimeThenSchedulingOrder)
{
    VirtualClock clock;
    std::vector<std::pair<int, std::int64_t>> fired;
    clock.schedule(20, [&] { fired.push_back({1, clock.nowMs()}); });
    clock.schedule(10, [&] { fired.push_back({2, clock.nowMs()}); });
    clock.schedule(10, [&] {
        fired.push_back({3, clock.nowMs()});
        // Scheduled with no delay from a callback at 10, it runs in the same advance, still at 10.
        clock.schedule(0, [&] { fired.push_back({4, clock.nowMs()}); });
    });
    const auto dropped = clock.schedule(15, [&] { fired.push_back({5, clock.nowMs()}); });
    clock.cancel(dropped);
    clock.advance(9);
    EXPECT_TRUE(fired.empty());
    clock.advance(11);
    EXPECT_EQ(fired, (std::vector<std::pair<int, std::int64_t>>{{2, 10}, {3, 10}, {4, 10}, {1, 20}}));
    EXPECT_EQ(clock.nowMs(), 20);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(Timer, TicksEachIntervalAndRestartsAFullPeriodWhenReEnabled)
{
    VirtualClock clock;
    int ticks = 0;
    Timer timer(clock, [&] { ++ticks; });
    timer.setInterval(1500);
    timer.setEnabled(true);
    // Ticks fall at 1500, 3000 and 4500; one due exactly at the end counts.
    clock.advance(4500);
    EXPECT_EQ(ticks, 3);
    clock.advance(1000);
    timer.setEnabled(true);  // already on: keeps its phase
    clock.advance(500);
    EXPECT_EQ(ticks, 4);
    clock.advance(1000);
    timer.setEnabled(false);
    timer.setEnabled(true);  // off and on again: a full period from now
    // Enabled again at 7000, so the next tick is due at 8500, not at 7500.
    clock.advance(1499);
    EXPECT_EQ(ticks, 4);
    clock.advance(1);
    EXPECT_EQ(ticks, 5);
    timer.setEnabled(false);
    clock.advance(10000);
    EXPECT_EQ(ticks, 5);
}

TEST(Timer, ATickMayStopItsOwnTimer)
{
    VirtualClock clock;
    int ticks = 0;
    Timer timer(clock);
    timer.setOnTick([&] {
        if (++ticks == 2)
            timer.setEnabled(false);
    });
    timer.setInterval(100);
    timer.setEnabled(true);
    clock.advance(1000);
    EXPECT_EQ(ticks, 2);
    // Stopping inside the tick at 200 also leaves no further tick scheduled.
    EXPECT_EQ(clock.pending(), 0u);
}
