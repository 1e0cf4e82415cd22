#pragma once
// All of a test's time on one clock: the wall clock, the window timers, the
// sleeper and the periodic timers read and move the same ManualClock, so one
// Advance moves everything, and a sleep on the way (a wait for the capture,
// say) moves the timers' time as it moves the stamps of the files.
//
// The program's counterparts are SystemClock, QtTimerService, SystemSleeper
// and ThreadPeriodicTimer; classes take each as its interface in their Parts.
//
// Advance runs on the test's thread and is not re-entrant.
#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/ManualPeriodicTimer.h"
#include "platform/Sleeper.h"
#include "platform/VirtualTimerService.h"

namespace km7t {

class VirtualTime {
public:
    explicit VirtualTime(TimePoint start = TimePoint{},
                         std::chrono::milliseconds realWaitLimit = std::chrono::seconds(5))
        : clock(start), timers(&clock), sleeper(clock, realWaitLimit), periodic(&clock) {}
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // Moves the clock forward by `by`. Window timers and periodic timers due
    // on the way tick in time order (at the same moment the window timers
    // first); returns the number of ticks.
    int Advance(std::chrono::milliseconds by) {
        using std::chrono::milliseconds;
        const TimePoint end = clock.Now() + std::max(by, milliseconds(0));
        int ticks = 0;
        // One moment at a time: a tick may start a timer of the other kind
        // that falls due before the next tick of its own.
        for (;;) {
            const TimePoint now = clock.Now();
            TimePoint stop = end;
            if (const auto next = periodic.NextDue(); next && *next < stop) stop = *next;
            if (const auto next = timers.NextDue()) {
                const TimePoint due = now + (*next - timers.Now());
                if (due < stop) stop = due;
            }
            ticks += timers.Advance(
                std::chrono::duration_cast<milliseconds>(std::max(stop, now) - now));
            ticks += periodic.TickDue();
            if (clock.Now() >= end) return ticks;
        }
    }

    ManualClock clock;
    VirtualTimerService timers;
    VirtualSleeper sleeper;
    ManualPeriodicTimer periodic;
};

}  // namespace km7t
