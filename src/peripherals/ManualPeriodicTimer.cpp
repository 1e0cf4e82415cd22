#include "ManualPeriodicTimer.h"

namespace km7t {

std::uint32_t ManualPeriodicTimer::Start(std::chrono::milliseconds period, Callback callback) {
    std::lock_guard lock(m_mutex);
    if (m_fail || !callback) return 0;
    m_timers.emplace(++m_lastId, Timer{period, std::move(callback), true});
    return m_lastId;
}

void ManualPeriodicTimer::Kill(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_timers.find(id);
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
