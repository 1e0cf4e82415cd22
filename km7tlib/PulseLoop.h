#pragma once
// One connection to the sound server: a threaded main loop and its context.
// Owns both (RAII). Server callbacks run on the main loop's own thread with
// the loop lock held; every other thread takes the lock (PulseLoop::Lock)
// before touching the context or anything created from it, and waits for
// the server with the bounded Wait helpers below, which release the lock
// while they sleep so the loop thread can run.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace km7tlib {

class PulseLoop {
public:
    using Clock = std::chrono::milliseconds;

    PulseLoop() = default;
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // Creates the loop and the context, starts the loop thread and connects
    // to the default server (PULSE_SERVER and the client configuration are
    // honoured; no server is spawned). `onLost` runs on the loop thread, lock
    // held, when an established connection fails or is terminated by the
    // server; it must not block. Returns false with ErrorText() set.
    bool Connect(const char* clientName, std::chrono::milliseconds timeout,
                 std::function<void()> onLost);

    // Stops the loop thread, disconnects and frees everything; no callback
    // runs afterwards. Called by the destructor; safe to call again. Not
    // from the loop thread, and not with the lock held.
    void Close();

    pa_threaded_mainloop* Mainloop() const { return m_mainloop; }
    pa_context* Context() const { return m_context; }
    bool ContextReady() const;

    // Holds the loop lock for its scope.
    class Lock {
    public:
        explicit Lock(const PulseLoop& loop) : m_mainloop(loop.m_mainloop) {
            if (m_mainloop != nullptr) pa_threaded_mainloop_lock(m_mainloop);
        }
        ~Lock() {
            if (m_mainloop != nullptr) pa_threaded_mainloop_unlock(m_mainloop);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Lock held, not on the loop thread: waits until `done()` is true, the
    // context has failed, or `timeout` has passed; true when `done()` is.
    // Anything that can make `done()` true must call Signal().
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Lock held: waits for `op` to finish (its own callback has run) and
    // unrefs it; cancels it on time-out. False when `op` is null, was
    // cancelled (context lost) or timed out.
    bool WaitOperation(pa_operation* op, std::chrono::milliseconds timeout);

    // Wakes a WaitUntil; for callbacks on the loop thread.
    void Signal();

    // The context's last error as text, or the reason of the last failure
    // of Connect.
    std::string ErrorText() const;

private:
    static void OnContextState(pa_context* c, void* userdata);
    static void OnOperationState(pa_operation* op, void* userdata);
    static void OnTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                          void* userdata);

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_running = false;    // loop thread started
    bool m_connected = false;  // context reached READY once
    bool m_timedOut = false;   // set by the time event of the current wait
    std::function<void()> m_onLost;
    std::string m_error;
};

}  // namespace km7tlib
