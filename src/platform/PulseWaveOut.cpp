#include "PulseWaveOut.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/PulseConnection.h"
#include "platform/PulseSampleFormat.h"
#include "platform/SoundDevices.h"

namespace km7t {

namespace {

// The latency asked of the server (PA_STREAM_ADJUST_LATENCY): the sink then
// holds well under a tenth of a second of what it has taken from the stream,
// which is how long a Reset may still be heard and how long after an
// underrun the last block comes back at most.
constexpr pa_usec_t kTargetLatencyUsec = 200 * PA_USEC_PER_MSEC;

std::string ContextError(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    // eol < 0: no sink with that index (the server answers "No such entity").
    if (eol != 0 || !info) return;
    *static_cast<std::optional<SoundDevice>*>(userdata) = PlaybackDeviceOf(*info);
}

void OnSuccess(pa_stream*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

PulseWaveOut::PulseWaveOut(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

PulseWaveOut::~PulseWaveOut() {
    Teardown();
}

bool PulseWaveOut::IsOpen() const {
    return m_open.load();
}

std::string PulseWaveOut::error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void PulseWaveOut::NoteError(std::string why) {
    std::lock_guard lock(m_errorMutex);
    m_error = std::move(why);
}

int PulseWaveOut::Fail(int result, std::string why) {
    NoteError(std::move(why));
    return result;
}

// ---------------------------------------------------------------------------
// Opening and closing

int PulseWaveOut::Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone,
                       FailedCallback onFailed) {
    if (IsOpen()) return Fail(kFailed, "the playback device is already open");
    NoteError({});
    m_failed = false;
    m_onDone = std::move(onDone);
    m_onFailed = std::move(onFailed);

    m_pulse = PulseConnection::Acquire(kRecorderClientName, m_timeout);
    if (!m_pulse->IsReady()) {
        const std::string why = m_pulse->error();
        Teardown();
        return Fail(kFailed, why);
    }
    const int rc = OpenStream(deviceId, format);
    if (rc != kOk) {
        const std::string why = error();
        Teardown();
        return Fail(rc, why);
    }
    m_open = true;
    return kOk;
}

int PulseWaveOut::OpenStream(std::uint32_t deviceId, const WaveFormatRecord& format) {
    PulseContext& pulse = *m_pulse;
    PulseContext::Lock lock(pulse);
    pa_context* context = pulse.context();
    const std::string id = std::to_string(deviceId);

    std::optional<SoundDevice> sink;
    if (deviceId != PA_INVALID_INDEX) {
        if (!pulse.Wait(pa_context_get_sink_info_by_index(context, deviceId, OnSinkInfo, &sink),
                        m_timeout)) {
            return Fail(kFailed, "cannot look up playback device " + id + ": " + pulse.error());
        }
    }
    if (!sink) return Fail(kNoDevice, "no playback device with id " + id);

    const std::optional<pa_sample_spec> sampleSpec = SampleSpecOf(format);
    if (!sampleSpec) {
        return Fail(kBadFormat,
                    "playback device " + id + " cannot play " + DescribeWaveFormat(format));
    }
    pa_channel_map map;
    if (!pa_channel_map_init_extend(&map, sampleSpec->channels, PA_CHANNEL_MAP_DEFAULT))
        return Fail(kBadFormat, "no channel map for " + DescribeWaveFormat(format));
    m_frameBytes = pa_frame_size(&*sampleSpec);
    m_rate = sampleSpec->rate;

    m_stream = pa_stream_new(context, "KM-7T playback", &*sampleSpec, &map);
    if (!m_stream)
        return Fail(kFailed, "cannot create a playback stream: " + ContextError(context));
    pa_stream_set_state_callback(m_stream, &PulseWaveOut::OnStreamState, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &*sampleSpec));
    // Playback starts with the first frame and, after an underrun, goes on
    // with the next frame written: nothing waits for a fill level, so a short
    // last block plays too.
    attr.prebuf = static_cast<std::uint32_t>(m_frameBytes);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, sink->name.c_str(), &attr, flags, nullptr, nullptr) <
        0) {
        return Fail(kFailed, "cannot connect a playback stream to " + sink->name + ": " +
                                 ContextError(context));
    }
    const bool settled = pulse.WaitUntil(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        m_timeout);
    if (!settled) return Fail(kFailed, "the playback stream did not start: " + pulse.error());
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        // The sink went away between the look-up and the connection.
        const int code = pa_context_errno(context) == PA_ERR_NOENTITY ? kNoDevice : kFailed;
        return Fail(code, "the sound server refused a playback stream on " + sink->name + ": " +
                              ContextError(context));
    }
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
    if (!granted) return Fail(kFailed, "the playback stream has no buffer attributes");
    m_maxLength = granted->maxlength;

    m_queue.clear();
    if (!LearnPosition()) return kFailed;

    m_timer = pa_context_rttime_new(context, PA_USEC_INVALID, &PulseWaveOut::OnTimer, this);
    if (!m_timer) return Fail(kFailed, "cannot start a timer in the sound server connection");
    m_positionLost = false;
    m_failArmed = true;
    return kOk;
}

bool PulseWaveOut::LearnPosition() {
    int success = 0;
    if (!m_pulse->Wait(pa_stream_update_timing_info(m_stream, &OnSuccess, &success), m_timeout)) {
        NoteError("cannot ask the playback stream's position: " + m_pulse->error());
        return false;
    }
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) {
        NoteError("the sound server did not tell the playback stream's position: " +
                  ContextError(m_pulse->context()));
        return false;
    }
    m_writeIndex = m_sentIndex = timing->write_index;
    m_timing = Timing{true, timing->read_index, timing->sink_usec, pa_rtclock_now()};
    return true;
}

int PulseWaveOut::Close() {
    if (!IsOpen()) return Fail(kNotOpen, "the playback device is not open");
    if (pa_threaded_mainloop_in_thread(m_pulse->mainloop()))
        return Fail(kFailed, "Close was called from the sound server's thread");
    Teardown();
    return kOk;
}

void PulseWaveOut::Teardown() {
    if (m_pulse) {
        if (m_stream || m_timer) {
            PulseContext::Lock lock(*m_pulse);
            m_failArmed = false;
            CancelTiming();
            // No callback after this: libpulse calls them only with the lock
            // held, and they are gone before it is released.
            if (m_timer) {
                pa_threaded_mainloop_get_api(m_pulse->mainloop())->time_free(m_timer);
                m_timer = nullptr;
            }
            if (m_stream) {
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) &&
                    pa_stream_disconnect(m_stream) < 0) {
                    NoteError("cannot disconnect the playback stream: " +
                              ContextError(m_pulse->context()));
                }
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
        }
        // The connection ends here when this was its last user (the loop's
        // thread with it); else it goes on serving the others.
        m_pulse.reset();
    }
    m_queue.clear();
    m_timing = Timing{};
    m_onDone = nullptr;
    m_onFailed = nullptr;
    m_open = false;
}

// ---------------------------------------------------------------------------
// Blocks

int PulseWaveOut::Write(WaveBuffer* block) {
    if (!IsOpen()) return Fail(kNotOpen, "the playback device is not open");
    if (!block || !block->data || block->length == 0)
        return Fail(kFailed, "a playback block needs memory and a length");
    if (block->length % m_frameBytes != 0) {
        return Fail(kFailed, "a playback block of " + std::to_string(block->length) +
                                 " bytes is no whole number of " + std::to_string(m_frameBytes) +
                                 "-byte frames");
    }
    // From the done callback libpulse holds the lock already, and taking it
    // again on its thread would abort the program.
    std::optional<PulseContext::Lock> lock;
    if (!pa_threaded_mainloop_in_thread(m_pulse->mainloop())) lock.emplace(*m_pulse);

    if (!StreamReady()) {
        const std::string why = error();
        return Fail(kFailed, why.empty() ? std::string("the playback stream has failed") : why);
    }
    if (m_positionLost)
        return Fail(kFailed, "the playback stream's position was lost in a failed reset");
    for (const Queued& queued : m_queue) {
        if (queued.block == block) return Fail(kFailed, "the playback block is queued already");
    }
    block->done = false;
    const auto length = static_cast<std::int64_t>(block->length);
    m_queue.push_back(Queued{block, m_writeIndex + length, 0});
    m_writeIndex += length;
    m_drainAsked = false;
    if (!Send() && m_queue.back().block == block && m_queue.back().sent == 0) {
        // Refused outright: the block is not queued.
        m_queue.pop_back();
        m_writeIndex -= length;
        return kFailed;
    }
    m_failArmed = true;
    Schedule(pa_rtclock_now());
    return kOk;
}

bool PulseWaveOut::Send() {
    for (Queued& queued : m_queue) {
        const std::size_t left = queued.block->length - queued.sent;
        if (left == 0) continue;
        // The server keeps at most maxlength bytes of the stream; the read
        // index known here is behind the real one, so this errs on the safe
        // side.
        const std::int64_t room = m_maxLength - (m_sentIndex - m_timing.readIndex);
        if (room < static_cast<std::int64_t>(m_frameBytes)) return true;
        std::size_t bytes = std::min(left, static_cast<std::size_t>(room));
        bytes -= bytes % m_frameBytes;
        // Copied by libpulse (no free callback): the block is the caller's.
        if (pa_stream_write(m_stream, queued.block->data + queued.sent, bytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            NoteError("the sound server refused a playback block: " +
                      ContextError(m_pulse->context()));
            return false;
        }
        queued.sent += bytes;
        m_sentIndex += static_cast<std::int64_t>(bytes);
        if (queued.sent < queued.block->length) return true;
    }
    DrainAhead();
    return true;
}

void PulseWaveOut::DrainAhead() {
    // Everything queued is with the server: a drain asked now lets it play
    // the stream to its last byte should nothing more come. PipeWire reads a
    // stream in whole periods of its graph and otherwise keeps the rest of
    // the last one unread until more comes; drained only once seen stalled
    // (PlayOutStrandedTail), that rest played after a gap of a period or so.
    // More written before the end just plays on (the drain is answered at
    // the stream's next underrun; a Write asks again).
    if (m_drainAsked || m_queue.empty() || m_queue.back().sent != m_queue.back().block->length)
        return;
    if (pa_operation* op = pa_stream_drain(m_stream, nullptr, nullptr)) pa_operation_unref(op);
    m_drainAsked = true;
}

int PulseWaveOut::Reset() {
    if (!IsOpen()) return Fail(kNotOpen, "the playback device is not open");
    if (pa_threaded_mainloop_in_thread(m_pulse->mainloop()))
        return Fail(kFailed, "Reset was called from the sound server's thread");
    int rc = kOk;
    std::vector<WaveBuffer*> handedBack;
    {
        PulseContext::Lock lock(*m_pulse);
        // Taking the lock waited for a running callback; with the queue
        // empty and the timer off nothing is handed back from libpulse's
        // thread any more.
        m_failArmed = false;
        for (const Queued& queued : m_queue) handedBack.push_back(queued.block);
        m_queue.clear();
        CancelTiming();
        Schedule(pa_rtclock_now());
        // A failed stream plays nothing any more; one that played all it had
        // holds nothing to drop.
        if (!handedBack.empty() && StreamReady()) {
            int success = 0;
            if (!m_pulse->Wait(pa_stream_flush(m_stream, &OnSuccess, &success), m_timeout)) {
                rc = Fail(kFailed, "cannot stop the playback stream: " + m_pulse->error());
            } else if (!success) {
                rc = Fail(kFailed, "the sound server refused to stop the playback stream: " +
                                       ContextError(m_pulse->context()));
            }
            // The flush set the server's write index back to its read index:
            // the next block goes there.
            if (rc == kOk && !LearnPosition()) rc = kFailed;
            if (!StreamReady()) {
                // It failed meanwhile: nothing plays any more, which is what
                // Reset was for; Write says why.
                rc = kOk;
            } else {
                m_positionLost = rc != kOk;
            }
        }
    }
    // On the calling thread, without any lock: the callback may queue the
    // block again.
    for (WaveBuffer* block : handedBack) HandBack(block);
    return rc;
}

void PulseWaveOut::HandBack(WaveBuffer* block) {
    block->done = true;
    if (!m_onDone) return;
    try {
        m_onDone(block);
    } catch (...) {
        // An exception must not unwind through libpulse's C frames; the
        // block is handed back all the same.
        NoteError("the playback block callback threw an exception");
    }
}

}  // namespace km7t
