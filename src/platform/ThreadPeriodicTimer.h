#pragma once
// Periodic timers served by one thread of their own, started with the first
// timer and joined at destruction.
//
// A tick that comes late (a slow callback, a busy machine) is not made up
// for: the next one is due one period after the late one, so a blink never
// races through a burst of missed ticks. Callbacks of different timers run
// one after the other on the same thread; a callback must not wait for
// anything that waits for Kill of its own timer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/IPeriodicTimer.h"

namespace km7t {

class ThreadPeriodicTimer final : public IPeriodicTimer {
public:
    ThreadPeriodicTimer() = default;
    ~ThreadPeriodicTimer() override;
    ThreadPeriodicTimer(const ThreadPeriodicTimer&) = delete;
    ThreadPeriodicTimer& operator=(const ThreadPeriodicTimer&) = delete;

    std::uint32_t Start(std::chrono::milliseconds period, Callback callback) override;
    void Kill(std::uint32_t id) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::duration period;
        Clock::time_point due;
        std::shared_ptr<Callback> callback;
    };

    void Run();

    std::mutex m_mutex;
    std::condition_variable m_changed;  // a timer was added or removed, or stop
    std::condition_variable m_tickDone;
    std::map<std::uint32_t, Timer> m_timers;
    std::uint32_t m_lastId = 0;
    std::uint32_t m_running = 0;  // the timer whose callback runs now
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace km7t
