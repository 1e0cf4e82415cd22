#pragma once
// The recorder's waits: plain sleeps (a capture thread's pause, the UI
// thread's short waits for the capture) and waits for a worker thread to
// end. The program waits in real time with SystemSleeper; tests use
// VirtualSleeper, which counts the time asked for instead of spending it, so
// the seconds before a forced termination pass at once.
//
// Thread-safe: the UI thread and a capture thread may wait at the same time.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace km7t {

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Waits up to `timeout` for `thread` to end.
    virtual WorkerThread::WaitResult WaitThread(WorkerThread& thread,
                                                std::chrono::milliseconds timeout) = 0;
};

class SystemSleeper final : public ISleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
    WorkerThread::WaitResult WaitThread(WorkerThread& thread,
                                        std::chrono::milliseconds timeout) override {
        return thread.Wait(timeout);
    }
};

// Virtual time: a sleep advances the virtual time by its duration (and
// yields briefly in real time so other threads move on); a thread wait gives
// the thread at most `realWaitLimit` of real time and advances the time by
// the whole time-out when the thread has not ended by then. Given a clock,
// that clock moves with it (VirtualTime shares it with the timers). Every
// call is recorded as {kind, milliseconds}.
class VirtualSleeper final : public ISleeper {
public:
    enum class Kind { kSleep, kWaitThread };
    struct Call {
        Kind kind;
        std::chrono::milliseconds duration;
        bool operator==(const Call&) const = default;
    };

    explicit VirtualSleeper(std::chrono::milliseconds realWaitLimit = std::chrono::seconds(5))
        : m_realWaitLimit(realWaitLimit) {}
    explicit VirtualSleeper(ManualClock& clock,
                            std::chrono::milliseconds realWaitLimit = std::chrono::seconds(5))
        : m_clock(&clock), m_realWaitLimit(realWaitLimit) {}
    // Takes the other's settings and record (not its lock).
    VirtualSleeper& operator=(const VirtualSleeper& other) {
        if (this == &other) return *this;
        std::scoped_lock lock(m_mutex, other.m_mutex);
        m_clock = other.m_clock;
        m_realWaitLimit = other.m_realWaitLimit;
        m_elapsed = other.m_elapsed;
        m_calls = other.m_calls;
        return *this;
    }

    void Sleep(std::chrono::milliseconds duration) override {
        Pass({Kind::kSleep, duration}, duration);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WorkerThread::WaitResult WaitThread(WorkerThread& thread,
                                        std::chrono::milliseconds timeout) override {
        std::chrono::milliseconds limit;
        {
            std::lock_guard lock(m_mutex);
            limit = m_realWaitLimit;
        }
        const auto result = thread.Wait(std::min(timeout, limit));
        const bool ended = result != WorkerThread::WaitResult::kTimeout;
        Pass({Kind::kWaitThread, timeout}, ended ? std::chrono::milliseconds(0) : timeout);
        return result;
    }

    std::chrono::milliseconds elapsed() const {
        std::lock_guard lock(m_mutex);
        return m_elapsed;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The durations of the plain sleeps, in order.
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::chrono::milliseconds> durations;
        for (const auto& call : m_calls) {
            if (call.kind == Kind::kSleep) durations.push_back(call.duration);
        }
        return durations;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_elapsed = {};
    }

private:
    void Pass(Call call, std::chrono::milliseconds passed) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        m_elapsed += passed;
        if (m_clock) m_clock->Advance(passed);
    }

    mutable std::mutex m_mutex;
    ManualClock* m_clock = nullptr;
    std::chrono::milliseconds m_realWaitLimit;
    std::chrono::milliseconds m_elapsed{0};
    std::vector<Call> m_calls;
};

}  // namespace km7t
