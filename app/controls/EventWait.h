#pragma once
// Waits that let the program's pending events run, for the places where the program must
// not go on before something has happened (the connector reporting a port closed) while
// that something arrives as an event. Both run events re-entrantly on the UI thread.
#include "Clock.h"

#include <cstdint>
#include <functional>

// Runs the events pending now, once.
void DoEvents();

// Runs events until `condition` holds or `timeoutMs` has passed on `clock`; returns the
// condition's last value. Waiting for events blocks, so a test on a virtual clock must let
// an event move the clock or satisfy the condition.
bool WaitUntil(const std::function<bool()>& condition, std::int64_t timeoutMs,
               hclock::Clock& clock = hclock::realClock());
