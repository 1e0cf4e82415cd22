#pragma once
// Periodic timers that tick only when a test says so, on the test's thread.
// Thread-safe; callbacks run outside the lock, so they may start and kill
// timers.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "peripherals/IPeriodicTimer.h"

namespace km7t {

class ManualPeriodicTimer final : public IPeriodicTimer {
public:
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

    std::vector<std::uint32_t> Running() const;
    std::optional<std::chrono::milliseconds> Period(std::uint32_t id) const;
    int Kills() const;

private:
    struct Timer {
        std::chrono::milliseconds period;
        Callback callback;
        bool running;
    };

    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Timer> m_timers;  // killed ones too, for TickKilled
    std::uint32_t m_lastId = 0;
    bool m_fail = false;
    int m_kills = 0;
};

}  // namespace km7t
