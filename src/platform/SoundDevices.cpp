#include "SoundDevices.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

namespace km7t {

std::string CutToCharacters(std::string_view utf8, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) {  // the first byte of a character
            if (chars == count) return std::string(utf8.substr(0, i));
            ++chars;
        }
    }
    return std::string(utf8);
}

namespace {

SoundDevice DeviceOf(std::uint32_t index, const char* name, const char* description,
                     const pa_sample_spec& sampleFormat) {
    SoundDevice device;
    device.index = index;
    device.name = name ? name : "";
    device.productName =
        CutToCharacters(description ? description : device.name, kMaxProductNameChars);
    device.channels = sampleFormat.channels;
    device.formats = kServerWaveFormats;
    return device;
}

}  // namespace

std::optional<SoundDevice> CaptureDeviceOf(const pa_source_info& source) {
    if (source.monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
    return DeviceOf(source.index, source.name, source.description, source.sample_spec);
}

SoundDevice PlaybackDeviceOf(const pa_sink_info& sink) {
    return DeviceOf(sink.index, sink.name, sink.description, sink.sample_spec);
}

// ---------------------------------------------------------------------------
// PulseContext

namespace {

void OnContextState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void OnOperationState(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

bool Broken(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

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
    m_started = true;
    Lock lock(*this);
    const bool ready =
        WaitUntil([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
    if (!ready) m_error = "cannot connect to the sound server: " + m_error;
}

PulseContext::~PulseContext() {
    if (m_started) {
        Lock lock(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    // The loop's thread must be gone before the context is freed under it.
    if (m_started) pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
    }
    if (m_mainloop) pa_threaded_mainloop_free(m_mainloop);
}

bool PulseContext::IsReady() const {
    if (!m_started) return false;
    Lock lock(*this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

std::string PulseContext::error() const {
    if (!m_started) return m_error;
    Lock lock(*this);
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

void PulseContext::Fail(std::string what) {
    m_error = std::move(what);
}

bool PulseContext::WaitUntil(const std::function<bool()>& done) {
    if (!m_started) return false;
    Deadline deadline{m_mainloop};
    const auto usec = static_cast<pa_usec_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(m_timeout).count());
    pa_time_event* timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + usec, OnDeadline, &deadline);
    if (!timer) {
        Fail("cannot start a timer in the sound server connection");
        return false;
    }
    bool ok = true;
    while (!done()) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (Broken(state)) {
            Fail(std::string("the sound server connection failed: ") +
                 pa_strerror(pa_context_errno(m_context)));
            ok = false;
            break;
        }
        if (deadline.passed) {
            Fail("the sound server did not answer in time");
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(m_mainloop);
    }
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    return ok;
}

bool PulseContext::Wait(pa_operation* operation) {
    if (!operation) {
        Fail(std::string("the sound server refused a request: ") +
             pa_strerror(pa_context_errno(m_context)));
        return false;
    }
    pa_operation_set_state_callback(operation, OnOperationState, m_mainloop);
    bool ok = WaitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!ok) {
        pa_operation_cancel(operation);
    } else if (pa_operation_get_state(operation) != PA_OPERATION_DONE) {
        Fail("a request to the sound server was cancelled");
        ok = false;
    }
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return ok;
}

// ---------------------------------------------------------------------------
// PulseSoundDevices

namespace {

struct Collected {
    std::vector<SoundDevice> devices;
    bool failed = false;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* collected = static_cast<Collected*>(userdata);
    if (eol < 0) collected->failed = true;
    if (eol != 0 || !info) return;
    if (auto device = CaptureDeviceOf(*info)) collected->devices.push_back(std::move(*device));
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* collected = static_cast<Collected*>(userdata);
    if (eol < 0) collected->failed = true;
    if (eol != 0 || !info) return;
    collected->devices.push_back(PlaybackDeviceOf(*info));
}

template <typename Request>
bool Enumerate(PulseContext& pulse, Request request, std::vector<SoundDevice>& devices,
               std::string& error) {
    Collected collected;
    {
        PulseContext::Lock lock(pulse);
        if (!pulse.Wait(request(pulse.context(), &collected))) {
            error = pulse.error();
            return false;
        }
    }
    if (collected.failed) {
        error = "the sound server could not list its devices";
        return false;
    }
    std::sort(collected.devices.begin(), collected.devices.end(),
              [](const SoundDevice& a, const SoundDevice& b) { return a.index < b.index; });
    devices = std::move(collected.devices);
    return true;
}

}  // namespace

PulseSoundDevices::PulseSoundDevices(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

PulseSoundDevices::~PulseSoundDevices() = default;

PulseContext* PulseSoundDevices::Connect() {
    if (m_pulse && m_pulse->IsReady()) return m_pulse.get();
    m_pulse.reset();  // a lost connection is not reused
    auto pulse = std::make_unique<PulseContext>("KM-7T recorder device list", m_timeout);
    if (!pulse->IsReady()) {
        m_error = pulse->error();
        return nullptr;
    }
    m_pulse = std::move(pulse);
    return m_pulse.get();
}

bool PulseSoundDevices::Capture(std::vector<SoundDevice>& devices) {
    std::lock_guard lock(m_mutex);
    devices.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    return Enumerate(
        *pulse,
        [](pa_context* c, Collected* collected) {
            return pa_context_get_source_info_list(c, OnSourceInfo, collected);
        },
        devices, m_error);
}

bool PulseSoundDevices::Playback(std::vector<SoundDevice>& devices) {
    std::lock_guard lock(m_mutex);
    devices.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    return Enumerate(
        *pulse,
        [](pa_context* c, Collected* collected) {
            return pa_context_get_sink_info_list(c, OnSinkInfo, collected);
        },
        devices, m_error);
}

std::string PulseSoundDevices::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace km7t
