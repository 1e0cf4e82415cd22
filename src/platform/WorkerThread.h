#pragma once
// A thread that is created suspended, started explicitly and waited for with
// a time-out, as the recorder's capture, delivery and re-transfer threads are.
//
// The thread gets its message queue before Create returns, so its id can be
// noted and messages posted to it before (and right after) Resume. When the
// procedure returns, the queue ends (what it still holds is dropped), then the
// thread counts as ended: Wait returns kSignalled and ExitCode the
// procedure's result. The procedure must not throw.
//
// The object is used by the thread that created it (usually the UI thread);
// ExitCode, Wait and Id may be called from any thread.
//
// Destroying the object joins a running thread (a thread never resumed is
// released without running its procedure), unless it has been abandoned.
// Abandon is the way out for a thread that does not end: the object lets go
// of it and never waits for it again. The abandoned thread, its stack, its
// queue and whatever its procedure holds stay until the procedure returns,
// which may be never: a leak accepted because the recorder ends soon after.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Messages.h"

namespace km7t {

constexpr std::uint32_t STILL_ACTIVE = 259;

class WorkerThread {
public:
    using Procedure = std::function<std::uint32_t()>;
    enum class WaitResult {
        kSignalled,  // the thread has ended
        kTimeout,
    };

    // Creates the thread suspended; nullptr when the system refuses a thread.
    static std::unique_ptr<WorkerThread> Create(Procedure procedure);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The thread's message-queue id, valid from creation on.
    ThreadId Id() const { return m_id; }
    // Lets a suspended thread run; false when it was not suspended (already
    // resumed, or abandoned).
    bool Resume();
    // Waits up to `timeout` (kInfinite for no limit) for the thread to end.
    WaitResult Wait(std::chrono::milliseconds timeout);
    // STILL_ACTIVE until the thread has ended, then the procedure's result.
    std::uint32_t ExitCode() const;
    // Lets go of the thread for good (see above). A thread still suspended
    // ends without running its procedure.
    void Abandon();
    bool Abandoned() const { return m_abandoned; }

private:
    struct State;
    WorkerThread(std::shared_ptr<State> state, std::thread thread, ThreadId id);
    static void ThreadMain(std::shared_ptr<State> state, Procedure procedure);

    std::shared_ptr<State> m_state;  // shared with the thread itself
    std::thread m_thread;
    ThreadId m_id;
    bool m_abandoned = false;
};

}  // namespace km7t
