#include "ThreadPeriodicTimer.h"

#include <algorithm>
#include <system_error>

namespace km7t {

ThreadPeriodicTimer::~ThreadPeriodicTimer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_timers.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::uint32_t ThreadPeriodicTimer::Start(std::chrono::milliseconds period, Callback callback) {
    if (!callback) return 0;
    period = std::max(period, std::chrono::milliseconds(1));
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return 0;
        }
    }
    do {
        ++m_lastId;
    } while (m_lastId == 0 || m_timers.count(m_lastId) != 0);
    m_timers.emplace(m_lastId, Timer{period, Clock::now() + period,
                                     std::make_shared<Callback>(std::move(callback))});
    m_changed.notify_all();
    return m_lastId;
}

void ThreadPeriodicTimer::Kill(std::uint32_t id) {
    if (id == 0) return;
    std::unique_lock lock(m_mutex);
    if (m_timers.erase(id) == 0 && m_running != id) return;
    m_changed.notify_all();
    // From inside its own callback there is nothing to wait for.
    if (std::this_thread::get_id() == m_thread.get_id()) return;
    m_tickDone.wait(lock, [&] { return m_running != id; });
}

void ThreadPeriodicTimer::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_timers.empty()) {
            m_changed.wait(lock);
            continue;
        }
        auto next = m_timers.begin();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due < next->second.due) next = it;
        }
        const auto now = Clock::now();
        if (now < next->second.due) {
            // A copy: Kill may erase the timer while this thread waits.
            const auto due = next->second.due;
            m_changed.wait_until(lock, due);
            continue;
        }
        Timer& timer = next->second;
        // Keeps the rhythm without drift; after a missed period it starts
        // anew from now instead of catching up.
        timer.due += timer.period;
        if (timer.due <= now) timer.due = now + timer.period;
        const auto callback = timer.callback;
        m_running = next->first;
        lock.unlock();
        (*callback)();
        lock.lock();
        m_running = 0;
        m_tickDone.notify_all();
    }
}

}  // namespace km7t
