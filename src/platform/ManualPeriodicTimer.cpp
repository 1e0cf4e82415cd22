/*
 * Keeps timers in a map and runs their callbacks on the thread that calls a tick method. Start
 * adds an entry and Kill only clears its running flag. The tick methods copy a callback under
 * m_mutex and call it after unlocking, since a callback that starts or kills a timer takes the
 * same mutex. With a clock each entry also has a due time, which TickDue moves on and NextDue
 * reads.
 */
#include "ManualPeriodicTimer.h"

#include <algorithm>

namespace km7t {
namespace {

// On a clock a period under a millisecond would tick without end.
std::chrono::milliseconds Step(std::chrono::milliseconds period) {
    return std::max(period, std::chrono::milliseconds(1));
}

}  // namespace

std::uint32_t ManualPeriodicTimer::Start(std::chrono::milliseconds period, Callback callback) {
    std::lock_guard lock(m_mutex);
    if (m_fail || !callback) return 0;
    const TimePoint due = m_clock ? m_clock->Now() + Step(period) : TimePoint{};
    m_timers.emplace(++m_lastId, Timer{period, std::move(callback), true, due});
    return m_lastId;
}

void ManualPeriodicTimer::Kill(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_timers.find(id);
    // A second Kill of the same timer is not counted in m_kills.
    if (it == m_timers.end() || !it->second.running) return;
    it->second.running = false;
    ++m_kills;
}

void ManualPeriodicTimer::FailStarts(bool fail) {
    std::lock_guard lock(m_mutex);
    m_fail = fail;
}

int ManualPeriodicTimer::Tick() {
    int ticked = 0;
    // Works through a snapshot of ids, so a timer started by a callback waits for the next Tick.
    for (const auto id : Running()) {
        Callback callback;
        {
            // A callback before this one may have killed it.
            std::lock_guard lock(m_mutex);
            const auto it = m_timers.find(id);
            if (it == m_timers.end() || !it->second.running) continue;
            callback = it->second.callback;
        }
        callback();
        ++ticked;
    }
    return ticked;
}

bool ManualPeriodicTimer::TickKilled(std::uint32_t id) {
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_timers.find(id);
        if (it == m_timers.end()) return false;
        callback = it->second.callback;
    }
    callback();
    return true;
}

int ManualPeriodicTimer::TickDue() {
    if (!m_clock) return 0;
    int ticked = 0;
    for (;;) {
        Callback callback;
        {
            std::lock_guard lock(m_mutex);
            // Read again on each pass, so a callback that moves the clock can make more ticks due
            // in the same call.
            const TimePoint now = m_clock->Now();
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (!it->second.running || it->second.due > now) continue;
                // The map is in start order, so ties go to the older timer.
                if (next == m_timers.end() || it->second.due < next->second.due) next = it;
            }
            if (next == m_timers.end()) return ticked;
            // Counted from the old due time, not from now, so late ticks are caught up. A 100 ms
            // timer started at 0 and first looked at when the clock shows 250 ticks for 100 and
            // 200 and is left due at 300.
            next->second.due += Step(next->second.period);
            callback = next->second.callback;
        }
        callback();
        ++ticked;
    }
}

std::optional<TimePoint> ManualPeriodicTimer::NextDue() const {
    std::lock_guard lock(m_mutex);
    std::optional<TimePoint> next;
    for (const auto& [id, timer] : m_timers) {
        if (timer.running && (!next || timer.due < *next)) next = timer.due;
    }
    // Without a clock the stored due times are mere placeholders.
    if (!m_clock) return std::nullopt;
    return next;
}

std::vector<std::uint32_t> ManualPeriodicTimer::Running() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, timer] : m_timers) {
        if (timer.running) ids.push_back(id);
    }
    return ids;
}

std::optional<std::chrono::milliseconds> ManualPeriodicTimer::Period(std::uint32_t id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_timers.find(id);
    if (it == m_timers.end() || !it->second.running) return std::nullopt;
    return it->second.period;
}

int ManualPeriodicTimer::Kills() const {
    std::lock_guard lock(m_mutex);
    return m_kills;
}

}  // namespace km7t
