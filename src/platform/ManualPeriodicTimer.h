#pragma once
// Periodic timers that tick only when a test says so, on the test's thread:
// each at once with Tick, or, given a clock, as their periods pass on that
// clock with TickDue (VirtualTime drives them so, together with the window
// timers and the sleeper on one clock).
// Thread-safe; callbacks run outside the lock, so they may start and kill
// timers.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/IPeriodicTimer.h"

namespace km7t {

class ManualPeriodicTimer final : public IPeriodicTimer {
public:
    // Without a clock only Tick and TickKilled make timers tick.
    explicit ManualPeriodicTimer(const IClock* clock = nullptr) : m_clock(clock) {}

    std::uint32_t Start(std::chrono::milliseconds period, Callback callback) override;
    void Kill(std::uint32_t id) override;

    // Makes every later Start fail (return 0), as when the platform has no
    // timer to give.
    void FailStarts(bool fail);

    // One tick of every running timer, in the order they were started;
    // returns how many ticked.
    int Tick();
    // One tick of a timer that has been killed already: a tick that was on
    // its way when Kill came. False when `id` never ran.
    bool TickKilled(std::uint32_t id);

    // With a clock: every running timer whose next tick is due by the clock's
    // now ticks, as often as its period fits, in time order (timers due at
    // the same moment in the order they were started); returns how many
    // ticks ran. A timer is first due one period after its Start.
    int TickDue();
    // With a clock: when the next running timer is due.
    std::optional<TimePoint> NextDue() const;

    std::vector<std::uint32_t> Running() const;
    std::optional<std::chrono::milliseconds> Period(std::uint32_t id) const;
    int Kills() const;

private:
    struct Timer {
        std::chrono::milliseconds period;
        Callback callback;
        bool running;
        TimePoint due;  // with a clock: the next tick
    };

    const IClock* m_clock;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Timer> m_timers;  // killed ones too, for TickKilled
    std::uint32_t m_lastId = 0;
    bool m_fail = false;
    int m_kills = 0;
};

}  // namespace km7t
