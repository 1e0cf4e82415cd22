/*
 * Keeps repeating timers in a map keyed by window and id and runs them against a manual clock,
 * with times counted from construction. SetTimer stores a period and a due time; Advance picks the
 * earliest due timer again and again, moves the clock up to it, books its next due time and
 * delivers the tick. The mutex guards the map but is released during delivery, so that a handler
 * can call back into the service.
 */
#include "VirtualTimerService.h"

#include <algorithm>

namespace km7t {

// m_origin reads m_clock, which may refer to m_ownClock, so the three must keep their order of
// declaration.
VirtualTimerService::VirtualTimerService(ManualClock* clock)
    : m_clock(clock ? *clock : m_ownClock), m_origin(m_clock.Now()) {}

std::chrono::milliseconds VirtualTimerService::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.Now() - m_origin);
}

bool VirtualTimerService::SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) {
    if (!IsWindow(hwnd)) return false;
    const std::chrono::milliseconds period(std::max(milliseconds, kMinimumTimerMilliseconds));
    std::lock_guard lock(m_mutex);
    // Setting a running timer again replaces it: the due time starts over from now, and the new
    // order number puts it behind others due at the same moment.
    m_timers[Key{hwnd, id}] = Timer{period, Elapsed() + period, m_nextOrder++};
    return true;
}

bool VirtualTimerService::KillTimer(HWND hwnd, std::uintptr_t id) {
    std::lock_guard lock(m_mutex);
    return m_timers.erase(Key{hwnd, id}) != 0;
}

int VirtualTimerService::Advance(std::chrono::milliseconds by) {
    std::unique_lock lock(m_mutex);
    // A negative step counts as zero; Advance(0) still delivers what is already due.
    const auto target = Elapsed() + std::max(by, std::chrono::milliseconds(0));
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
        // Copied, as the handler may erase the entry while the mutex is released.
        const Key key = next->first;
        const auto now = Elapsed();
        if (next->second.due > now) m_clock.Advance(next->second.due - now);
        // Booked before delivery, so a handler's own SetTimer is not overwritten, and counted from
        // the old due time, so that a late timer catches up. With period and due time 100,
        // Advance(250) ticks at 100 and 200, then leaves the clock at 250 and the timer due at
        // 300.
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
    const auto now = Elapsed();
    if (target > now) m_clock.Advance(target - now);
    return ticks;
}

std::chrono::milliseconds VirtualTimerService::Now() const {
    return Elapsed();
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
    // Negative while a tick is overdue, after something else moved the clock past it.
    return it->second.due - Elapsed();
}

std::optional<std::chrono::milliseconds> VirtualTimerService::NextDue() const {
    std::lock_guard lock(m_mutex);
    std::optional<std::chrono::milliseconds> next;
    for (const auto& [key, timer] : m_timers) {
        if (!next || timer.due < *next) next = timer.due;
    }
    return next;
}

std::size_t VirtualTimerService::RunningCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

}  // namespace km7t
