/*
 * Connects to the sound server in the constructor and turns libpulse's asynchronous answers into
 * blocking calls. The callbacks run on the loop's thread and do little more than signal; the
 * caller sleeps in WaitFor, which looks again at its condition, the connection and the deadline
 * after each wake-up. Wait, WaitUntil and WaitAtMost all end up there. The main loop's lock guards
 * the context and m_error, and m_started says whether there is a running loop to lock at all.
 */
#include "PulseContext.h"

#include <pulse/pulseaudio.h>

#include <utility>

namespace km7t {

namespace {

// The 0 lets the loop's thread go on at once instead of waiting until a waiter has taken note.
void OnContextState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void OnOperationState(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Lives on the stack of WaitFor and is touched under the main loop's lock; its timer is freed
// before WaitFor returns.
struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

// States on the way to ready (connecting, authorizing) do not count as broken, so a wait during
// the connection goes on.
bool Broken(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

// Each early return leaves m_started false and the reason in m_error; the destructor releases
// whatever was made by then.
PulseContext::PulseContext(std::string_view clientName, std::chrono::milliseconds timeout)
    : m_timeout(timeout) {
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop) {
        m_error = "pa_threaded_mainloop_new failed";
        return;
    }
    m_context =
        pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), std::string(clientName).c_str());
    if (!m_context) {
        m_error = "pa_context_new failed";
        return;
    }
    // Set before the connect so that no state change goes unsignalled. No lock is needed yet, as
    // the loop's thread does not run.
    pa_context_set_state_callback(m_context, OnContextState, m_mainloop);
    // No autospawn: the recorder uses the server of the desktop session (or
    // the one PULSE_SERVER names) and never starts one of its own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_error = std::string("cannot connect to the sound server: ") +
                  pa_strerror(pa_context_errno(m_context));
        return;
    }
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        m_error = "pa_threaded_mainloop_start failed";
        return;
    }
    // Must come before the wait below: WaitFor gives up at once while this is false.
    m_started = true;
    Lock lock(*this);
    const bool ready =
        WaitUntil([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
    // WaitFor has left the cause in m_error, so the text becomes, for example, "cannot connect to
    // the sound server: the sound server did not answer in time".
    if (!ready) m_error = "cannot connect to the sound server: " + m_error;
}

PulseContext::~PulseContext() {
    // The lock must be released again before the loop is stopped: stopping joins the loop's
    // thread, which needs the lock to finish.
    if (m_started) {
        Lock lock(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    // The loop's thread must be gone before the context is freed under it.
    if (m_started) pa_threaded_mainloop_stop(m_mainloop);
    // A context also exists when the connect or the loop's start failed; the block above was
    // skipped then and the callback is still set.
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
    }
    if (m_mainloop) pa_threaded_mainloop_free(m_mainloop);
}

bool PulseContext::IsReady() const {
    // Without a started loop there may be no main loop to lock.
    if (!m_started) return false;
    Lock lock(*this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

// The main loop's lock is recursive, so a caller that holds it across a failed wait can call this
// too.
std::string PulseContext::error() const {
    if (!m_started) return m_error;
    Lock lock(*this);
    // A connection that broke while nobody waited has said nothing yet.
    if (m_error.empty() && Broken(pa_context_get_state(m_context)))
        return std::string("the sound server connection failed: ") +
               pa_strerror(pa_context_errno(m_context));
    return m_error;
}

PulseContext::Lock::Lock(const PulseContext& pulse) : m_mainloop(pulse.m_mainloop) {
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseContext::Lock::~Lock() {
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseContext::Signal() {
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

// The text stays until the next failure replaces it; a wait that succeeds does not clear it.
void PulseContext::Fail(std::string what) {
    m_error = std::move(what);
}

bool PulseContext::WaitUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout) {
    return WaitFor(done, timeout, true);
}

bool PulseContext::WaitAtMost(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    return WaitFor(done, timeout, false);
}

// Common body of WaitUntil and WaitAtMost. With `lateIsFailure` false a time-out returns false
// without touching m_error, but a broken connection is recorded either way.
bool PulseContext::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           bool lateIsFailure) {
    if (!m_started) return false;
    if (pa_threaded_mainloop_in_thread(m_mainloop)) {
        // Waiting here would stop the very thread that delivers the answer.
        Fail("a wait for the sound server was called on its own thread");
        return false;
    }
    Deadline deadline{m_mainloop};
    const auto usec = static_cast<pa_usec_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    // The deadline is absolute on libpulse's own clock: a time-out of 5000 ms fires 5,000,000
    // microseconds from now. The timer's signal wakes the wait even when the server stays silent.
    pa_time_event* timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + usec, OnDeadline, &deadline);
    if (!timer) {
        Fail("cannot start a timer in the sound server connection");
        return false;
    }
    bool ok = true;
    // The condition is looked at first, so one that is already true succeeds even on a broken
    // connection or after the deadline. The loop is needed because a signal meant for another
    // waiter wakes this one too.
    while (!done()) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (Broken(state)) {
            Fail(std::string("the sound server connection failed: ") +
                 pa_strerror(pa_context_errno(m_context)));
            ok = false;
            break;
        }
        if (deadline.passed) {
            if (lateIsFailure) Fail("the sound server did not answer in time");
            ok = false;
            break;
        }
        // Releases the lock while asleep and holds it again on return, so the checks above always
        // run under the lock.
        pa_threaded_mainloop_wait(m_mainloop);
    }
    // Reached from every way out of the loop; a timer left behind would write to `deadline` after
    // it is gone.
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    return ok;
}

// Takes over the caller's reference to `operation`, on success and on failure alike.
bool PulseContext::Wait(pa_operation* operation, std::chrono::milliseconds timeout) {
    if (!operation) {
        Fail(std::string("the sound server refused a request: ") +
             pa_strerror(pa_context_errno(m_context)));
        return false;
    }
    // The operation cannot have finished unnoticed before this, provided the caller has held the
    // lock since sending the request.
    pa_operation_set_state_callback(operation, OnOperationState, m_mainloop);
    bool ok = WaitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
        timeout);
    if (!ok) {
        // After the cancel the request's own callback does not run any more, so its userdata may
        // be a local variable of the caller.
        pa_operation_cancel(operation);
    } else if (pa_operation_get_state(operation) != PA_OPERATION_DONE) {
        Fail("a request to the sound server was cancelled");
        ok = false;
    }
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return ok;
}

}  // namespace km7t
