#pragma once
// A connection to the sound server: a libpulse threaded main loop and a
// context on it, with blocking helpers that wait for the server's answers.
//
// The program holds one of these at a time, shared by everything in it that
// talks to the server (PulseConnection::Acquire); tests may make their own.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// libpulse's types, declared here so that users need not see the libpulse
// headers (they are typedefs of these structs).
struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace km7t {

// Connected to the default server (PULSE_SERVER when set, else the user's
// session server; never spawns one). Every wait ends at its time-out or when
// the connection fails, so a hung server cannot hang the caller.
//
// Threads: libpulse runs the main loop on a thread of its own, and every
// callback of the context, its streams and its operations runs there, with
// the main loop's lock held; with the connection shared, that is one thread
// for every user, so callbacks must be short. A caller takes Lock before any
// libpulse call on context() or its streams and operations, and calls the
// Wait helpers with that lock held (they release it while waiting, so other
// users' calls go on meanwhile). Never from libpulse's own thread: libpulse
// aborts the program when Lock is taken there, and the Wait helpers (whose
// lock a callback already holds) fail there rather than block the thread
// they wait for.
class PulseContext {
public:
    // Connects, waiting at most `timeout`, which is also the time-out of the
    // Wait helpers called without one.
    explicit PulseContext(std::string_view clientName,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connected and not failed since. Takes the lock itself.
    bool IsReady() const;
    // Why the connection is not ready, or why the last wait failed. Takes the
    // lock itself; after a failed wait, read it before releasing the lock
    // held across the wait (another user's wait may fail next).
    std::string error() const;

    class Lock {
    public:
        explicit Lock(const PulseContext& pulse);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // With the lock held: waits until `operation` is done, then releases it.
    // False (and the operation cancelled) on time-out, on a failed
    // connection, when it was cancelled, or when `operation` is null (the
    // request could not be sent).
    bool Wait(pa_operation* operation, std::chrono::milliseconds timeout);
    bool Wait(pa_operation* operation) { return Wait(operation, m_timeout); }
    // With the lock held: waits until `done()` is true. `done` is evaluated
    // with the lock held; whoever makes it true must call Signal() (the
    // operations of Wait and the context's state changes signal by themselves).
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    bool WaitUntil(const std::function<bool()>& done) { return WaitUntil(done, m_timeout); }
    // As WaitUntil, for a condition that may well not come true: false at
    // the time-out too, but the connection's error is left as it was.
    bool WaitAtMost(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Wakes the waiters (all of them; each looks at its own condition); for
    // libpulse callbacks (which run with the lock held).
    void Signal();

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    void Fail(std::string what);  // lock held
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                 bool lateIsFailure);

    std::chrono::milliseconds m_timeout;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    std::string m_error;  // guarded by the main loop's lock
};

}  // namespace km7t
