#pragma once
// Window timers on a virtual clock, for tests: time stands still until
// Advance moves it, and the timers due on the way tick in time order (those
// due at the same moment in the order they were set), a repeating timer as
// often as its period fits. Ticks are delivered as DeliverTimerTick does, so
// the windows' handlers run inside Advance when the test thread owns them.
//
// Its time is a ManualClock's: its own, or one shared with the sleeper and
// the periodic timers (VirtualTime), so that whatever moves that clock moves
// the timers' time too. Advance moves the clock to each tick's due time as it
// delivers it; a tick that fell due while something else moved the clock (a
// sleep) is delivered late, at the clock's time, as a window timer's tick
// waits for a busy thread.
//
// Thread-safe; Advance is not re-entrant (a handler must not call it).
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/TimerService.h"

namespace km7t {

class VirtualTimerService final : public ITimerService {
public:
    // Without a clock the service keeps one of its own.
    explicit VirtualTimerService(ManualClock* clock = nullptr);

    bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) override;
    bool KillTimer(HWND hwnd, std::uintptr_t id) override;

    // Moves the clock forward by `by`, delivering every tick due until then;
    // returns the number of ticks delivered.
    int Advance(std::chrono::milliseconds by);
    // Virtual time since construction; during a tick, the tick's due time
    // (or the clock's time, when the tick is late).
    std::chrono::milliseconds Now() const;

    bool IsRunning(HWND hwnd, std::uintptr_t id) const;
    // The period the timer was set with, if it runs.
    std::optional<std::chrono::milliseconds> Period(HWND hwnd, std::uintptr_t id) const;
    // Time left until its next tick, if it runs.
    std::optional<std::chrono::milliseconds> DueIn(HWND hwnd, std::uintptr_t id) const;
    std::size_t RunningCount() const;
    // Virtual time at which the next timer is due, if any runs.
    std::optional<std::chrono::milliseconds> NextDue() const;

private:
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::milliseconds due;
        std::uint64_t order;  // breaks ties between timers due together
    };
    using Key = std::pair<HWND, std::uintptr_t>;

    std::chrono::milliseconds Elapsed() const;

    ManualClock m_ownClock;
    ManualClock& m_clock;
    const TimePoint m_origin;
    mutable std::mutex m_mutex;
    std::uint64_t m_nextOrder = 0;
    std::map<Key, Timer> m_timers;
};

}  // namespace km7t
