/*
 * Runs a procedure on a std::thread behind a start gate and lets others wait for its end. Both
 * sides meet in a shared State whose phase, under one mutex and one condition variable, goes from
 * starting to suspended, then to running or cancelled, and at last to ended. Create waits for the
 * suspended phase, Resume opens the gate, and the destructor or Abandon cancels a thread still
 * held at it.
 */
#include "WorkerThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace km7t {

struct WorkerThread::State {
    enum class Phase { kStarting, kSuspended, kRunning, kCancelled, kEnded };

    std::mutex mutex;
    std::condition_variable cv;
    Phase phase = Phase::kStarting;
    ThreadId id = 0;
    std::uint32_t exitCode = STILL_ACTIVE;
};

// The thread's whole life. It owns its own reference to the state, so it
// never touches the WorkerThread object (which may be gone once abandoned).
void WorkerThread::ThreadMain(std::shared_ptr<State> state, Procedure procedure) {
    using Phase = State::Phase;
    const ThreadId id = CurrentThreadId();
    bool run = false;
    {
        std::unique_lock lock(state->mutex);
        state->id = id;
        // Create wakes on this phase and reads the id, so the id is stored first, under the same
        // lock.
        state->phase = Phase::kSuspended;
        state->cv.notify_all();
        state->cv.wait(lock, [&] { return state->phase != Phase::kSuspended; });
        run = state->phase == Phase::kRunning;
    }
    std::uint32_t code = 0;
    if (run) code = procedure();
    // Whatever the procedure captured is released before the thread counts
    // as ended, and a post after the end fails.
    procedure = nullptr;
    EndThreadQueue();
    std::lock_guard lock(state->mutex);
    state->exitCode = code;  // 0 for a thread released before it ran
    state->phase = Phase::kEnded;
    state->cv.notify_all();
}

std::unique_ptr<WorkerThread> WorkerThread::Create(Procedure procedure) {
    auto state = std::make_shared<State>();
    std::thread thread;
    try {
        thread = std::thread(ThreadMain, state, std::move(procedure));
    } catch (const std::system_error&) {
        // std::thread throws this when no thread could be started, so nothing is left to join.
        return nullptr;
    }
    ThreadId id = 0;
    {
        std::unique_lock lock(state->mutex);
        // Without this wait a quick Resume could find the phase still starting and return false,
        // and the thread would then suspend with nobody to wake it.
        state->cv.wait(lock, [&] { return state->phase != State::Phase::kStarting; });
        id = state->id;
    }
    return std::unique_ptr<WorkerThread>(new WorkerThread(std::move(state), std::move(thread), id));
}

WorkerThread::WorkerThread(std::shared_ptr<State> state, std::thread thread, ThreadId id)
    : m_state(std::move(state)), m_thread(std::move(thread)), m_id(id) {}

WorkerThread::~WorkerThread() {
    if (m_abandoned || !m_thread.joinable()) return;
    {
        std::lock_guard lock(m_state->mutex);
        // A thread left suspended would never end, and the join below would wait for ever.
        if (m_state->phase == State::Phase::kSuspended) {
            m_state->phase = State::Phase::kCancelled;
            m_state->cv.notify_all();
        }
    }
    m_thread.join();
}

bool WorkerThread::Resume() {
    if (m_abandoned) return false;
    std::lock_guard lock(m_state->mutex);
    if (m_state->phase != State::Phase::kSuspended) return false;
    m_state->phase = State::Phase::kRunning;
    m_state->cv.notify_all();
    return true;
}

WorkerThread::WaitResult WorkerThread::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    const auto ended = [&] { return m_state->phase == State::Phase::kEnded; };
    // wait_for adds the time-out to the current time, which a huge value could overflow, so from
    // 366 days up the wait has no limit at all.
    if (timeout >= std::chrono::hours(24 * 366)) {
        m_state->cv.wait(lock, ended);
        return WaitResult::kSignalled;
    }
    // A negative time-out becomes zero, which just asks whether the thread has ended.
    const bool done =
        m_state->cv.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), ended);
    return done ? WaitResult::kSignalled : WaitResult::kTimeout;
}

std::uint32_t WorkerThread::ExitCode() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->exitCode;
}

// A running procedure is not interrupted. Wait and ExitCode still work afterwards, since m_state
// is kept.
void WorkerThread::Abandon() {
    if (m_abandoned) return;
    m_abandoned = true;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->phase == State::Phase::kSuspended) {
            m_state->phase = State::Phase::kCancelled;
            m_state->cv.notify_all();
        }
    }
    if (m_thread.joinable()) m_thread.detach();
}

}  // namespace km7t
