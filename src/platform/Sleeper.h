#pragma once
// The waits of the delivery's UI-thread side: plain sleeps and waits for a
// mover thread to end. The program waits in real time; tests use
// VirtualSleeper, which counts the time asked for instead of spending it, so
// the seconds before a forced termination pass at once.
//
// Used by one thread (the UI thread).
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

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

// Virtual time: a sleep advances the virtual clock by its duration (and
// yields briefly in real time so other threads move on); a thread wait gives
// the thread at most `realWaitLimit` of real time and advances the clock by
// the whole time-out when the thread has not ended by then. Every call is
// recorded as {kind, milliseconds}.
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

    void Sleep(std::chrono::milliseconds duration) override {
        m_calls.push_back({Kind::kSleep, duration});
        m_elapsed += duration;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WorkerThread::WaitResult WaitThread(WorkerThread& thread,
                                        std::chrono::milliseconds timeout) override {
        m_calls.push_back({Kind::kWaitThread, timeout});
        const auto result = thread.Wait(std::min(timeout, m_realWaitLimit));
        if (result == WorkerThread::WaitResult::kTimeout) m_elapsed += timeout;
        return result;
    }

    std::chrono::milliseconds elapsed() const { return m_elapsed; }
    const std::vector<Call>& calls() const { return m_calls; }
    void Clear() {
        m_calls.clear();
        m_elapsed = {};
    }

private:
    std::chrono::milliseconds m_realWaitLimit;
    std::chrono::milliseconds m_elapsed{0};
    std::vector<Call> m_calls;
};

}  // namespace km7t
