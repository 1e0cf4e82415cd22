#include "VirtualTimerService.h"

#include <algorithm>

namespace km7t {

bool VirtualTimerService::SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) {
    if (!IsWindow(hwnd)) return false;
    const std::chrono::milliseconds period(std::max(milliseconds, kMinimumTimerMilliseconds));
    std::lock_guard lock(m_mutex);
    m_timers[Key{hwnd, id}] = Timer{period, m_now + period, m_nextOrder++};
    return true;
}

bool VirtualTimerService::KillTimer(HWND hwnd, std::uintptr_t id) {
    std::lock_guard lock(m_mutex);
    return m_timers.erase(Key{hwnd, id}) != 0;
}

int VirtualTimerService::Advance(std::chrono::milliseconds by) {
    std::unique_lock lock(m_mutex);
    const auto target = m_now + std::max(by, std::chrono::milliseconds(0));
    int ticks = 0;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == m_timers.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == m_timers.end()) break;
        const Key key = next->first;
        m_now = next->second.due;
        next->second.due += next->second.period;
        lock.unlock();
        // The handler may kill or set timers, this one included.
        if (!DeliverTimerTick(key.first, key.second)) {
            lock.lock();
            m_timers.erase(key);  // its window is gone
            continue;
        }
        ++ticks;
        lock.lock();
    }
    m_now = target;
    return ticks;
}

std::chrono::milliseconds VirtualTimerService::Now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool VirtualTimerService::IsRunning(HWND hwnd, std::uintptr_t id) const {
    std::lock_guard lock(m_mutex);
    return m_timers.count(Key{hwnd, id}) != 0;
}

std::optional<std::chrono::milliseconds> VirtualTimerService::Period(HWND hwnd,
                                                                     std::uintptr_t id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_timers.find(Key{hwnd, id});
    if (it == m_timers.end()) return std::nullopt;
    return it->second.period;
}

std::optional<std::chrono::milliseconds> VirtualTimerService::DueIn(HWND hwnd,
                                                                    std::uintptr_t id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_timers.find(Key{hwnd, id});
    if (it == m_timers.end()) return std::nullopt;
    return it->second.due - m_now;
}

std::size_t VirtualTimerService::RunningCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

}  // namespace km7t
