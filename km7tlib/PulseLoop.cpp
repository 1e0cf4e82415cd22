/*
 * Brings a PulseAudio context up on its own loop thread and turns the server's asynchronous
 * answers into waits with a time limit. Connect builds loop, context and thread in that order;
 * Close takes them down. A waiting thread sleeps in WaitUntil with the lock released, while the
 * static callbacks run on the loop thread, note what happened and signal, so that the waiter
 * checks its condition again. Waits must not overlap, because they share one time-out flag.
 */
#include "PulseLoop.h"

namespace km7tlib {

PulseLoop::~PulseLoop() {
    Close();
}

bool PulseLoop::Connect(const char* clientName, std::chrono::milliseconds timeout,
                        std::function<void()> onLost) {
    // Drops any earlier connection first. A step that fails below leaves what it has built for the
    // next Close to free.
    Close();
    m_onLost = std::move(onLost);
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        m_error = "cannot create the main loop";
        return false;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), clientName);
    if (m_context == nullptr) {
        m_error = "cannot create the context";
        return false;
    }
    pa_context_set_state_callback(m_context, &PulseLoop::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_error = ErrorText();
        return false;
    }
    // Up to here no loop thread exists, so the context is set up without the lock; from here on
    // the lock is needed.
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        m_error = "cannot start the main loop thread";
        return false;
    }
    m_running = true;

    Lock lock(*this);
    const bool settled = WaitUntil(
        [this] {
            const pa_context_state_t s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        timeout);
    if (settled && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        // Set under the lock and only now, so that a failure while still connecting ends the wait
        // but does not run m_onLost.
        m_connected = true;
        return true;
    }
    m_error = settled ? ErrorText() : "no answer from the sound server";
    return false;
}

void PulseLoop::Close() {
    if (m_context != nullptr) {
        {
            Lock lock(*this);
            // Our own disconnect is not a lost connection.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    // Stopping joins the loop thread, which may need the lock to finish, so the scope above has to
    // release it first.
    if (m_mainloop != nullptr && m_running) pa_threaded_mainloop_stop(m_mainloop);
    m_running = false;
    if (m_context != nullptr) pa_context_unref(m_context);
    m_context = nullptr;
    if (m_mainloop != nullptr) pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_connected = false;
    m_onLost = nullptr;
}

bool PulseLoop::ContextReady() const {
    return m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseLoop::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (m_context == nullptr || !m_running) return false;
    m_timedOut = false;
    const pa_usec_t usec = static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC;
    pa_time_event* timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + usec, &PulseLoop::OnTimeout, this);
    if (timer == nullptr) return false;
    bool ok = false;
    for (;;) {
        // Checked before the time-out and the context state, so an answer that arrives together
        // with either still counts. A wake-up for another reason just goes round again.
        if (done()) {
            ok = true;
            break;
        }
        if (m_timedOut || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) break;
        pa_threaded_mainloop_wait(m_mainloop);
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    api->time_free(timer);
    m_timedOut = false;
    return ok;
}

bool PulseLoop::WaitOperation(pa_operation* op, std::chrono::milliseconds timeout) {
    if (op == nullptr) return false;
    pa_operation_set_state_callback(op, &PulseLoop::OnOperationState, this);
    const bool finished =
        WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    const bool done = finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
    // After a time-out the operation is still running; cancelling keeps its callback from running
    // later, when the caller's data may be gone.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    return done;
}

void PulseLoop::Signal() {
    if (m_mainloop != nullptr) pa_threaded_mainloop_signal(m_mainloop, 0);
}

std::string PulseLoop::ErrorText() const {
    if (m_context != nullptr) {
        const int err = pa_context_errno(m_context);
        if (err != 0) return pa_strerror(err);
    }
    return m_error;
}

void PulseLoop::OnContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseLoop*>(userdata);
    if (self->m_connected && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && self->m_onLost) {
        self->m_onLost();
    }
    self->Signal();
}

void PulseLoop::OnOperationState(pa_operation*, void* userdata) {
    static_cast<PulseLoop*>(userdata)->Signal();
}

void PulseLoop::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseLoop*>(userdata);
    self->m_timedOut = true;
    self->Signal();
}

}  // namespace km7tlib
