// The wave-out layer's half that finds out when blocks have been played:
// the timer on the connection's main loop, the server's timing answers and
// the hand-back of played blocks (PulseWaveOut.h, "Played").
#include <pulse/pulseaudio.h>

#include <algorithm>

#include "PulseWaveOut.h"

namespace km7t {

namespace {

// The timer's bounds while blocks are queued: soon enough after a block's
// expected end, and never longer than this between two looks at the server.
constexpr std::uint64_t kMinCheckUsec = 5 * PA_USEC_PER_MSEC;
constexpr std::uint64_t kMaxCheckUsec = 250 * PA_USEC_PER_MSEC;

std::string ContextError(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

}  // namespace

// ---------------------------------------------------------------------------
// When blocks have been played (main loop's lock held)

bool PulseWaveOut::StreamReady() const {
    return m_stream && !m_failed.load() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

std::uint64_t PulseWaveOut::UsecOf(std::int64_t bytes) const {
    if (bytes <= 0) return 0;
    const auto frames = static_cast<std::uint64_t>(bytes) / m_frameBytes;
    return frames * PA_USEC_PER_SEC / m_rate;
}

bool PulseWaveOut::ReadPast(const Queued& queued) const {
    return m_timing.valid && queued.sent == queued.block->length &&
           queued.end <= m_timing.readIndex;
}

std::uint64_t PulseWaveOut::PlayedAt(std::int64_t end) const {
    // When the server answered, the sink held sinkUsec of sound it had read
    // from the stream up to readIndex; the byte at `end` came that many bytes
    // earlier. Had the stream run dry before (an underrun), that byte was
    // read even earlier, so this is never too early.
    const std::uint64_t before = UsecOf(m_timing.readIndex - end);
    const std::uint64_t playedFrom = m_timing.atUsec + m_timing.sinkUsec;
    return playedFrom > before ? playedFrom - before : 0;
}

void PulseWaveOut::HandBackPlayed(std::uint64_t nowUsec) {
    while (!m_queue.empty() && StreamReady()) {
        const Queued& head = m_queue.front();
        if (!ReadPast(head) || PlayedAt(head.end) > nowUsec) return;
        WaveBuffer* block = head.block;
        m_queue.pop_front();
        // The callback may queue blocks (Write, without taking the lock).
        HandBack(block);
    }
}

void PulseWaveOut::Schedule(std::uint64_t nowUsec) {
    if (!m_timer) return;
    pa_context* context = m_pulse->context();
    if (m_queue.empty() || !StreamReady()) {
        pa_context_rttime_restart(context, m_timer, PA_USEC_INVALID);
        return;
    }
    const Queued& head = m_queue.front();
    std::uint64_t when;
    if (ReadPast(head)) {
        when = std::max(PlayedAt(head.end), nowUsec);
    } else {
        // Once the read index is expected to have passed the head's end and
        // the sink to have played it, ask the server again; meanwhile look
        // at least every kMaxCheckUsec.
        std::uint64_t wait = kMaxCheckUsec;
        if (m_timing.valid) {
            const std::uint64_t expected =
                m_timing.atUsec + UsecOf(head.end - m_timing.readIndex) + m_timing.sinkUsec;
            wait = expected > nowUsec ? expected - nowUsec : 0;
        }
        when = nowUsec + std::clamp(wait, kMinCheckUsec, kMaxCheckUsec);
    }
    pa_context_rttime_restart(context, m_timer, when);
}

void PulseWaveOut::RequestTiming() {
    if (m_timingOp) return;
    m_timingOp = pa_stream_update_timing_info(m_stream, &PulseWaveOut::OnTimingInfo, this);
    if (!m_timingOp) {
        NoteError("cannot ask the playback stream's position: " + ContextError(m_pulse->context()));
    }
}

void PulseWaveOut::CancelTiming() {
    if (!m_timingOp) return;
    // A cancelled operation calls nothing back; an answer to a request from
    // before a flush would place the read index wrongly.
    pa_operation_cancel(m_timingOp);
    pa_operation_unref(m_timingOp);
    m_timingOp = nullptr;
}

// ---------------------------------------------------------------------------
// libpulse's thread

void PulseWaveOut::OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                           void* userdata) {
    auto* self = static_cast<PulseWaveOut*>(userdata);
    const std::uint64_t now = pa_rtclock_now();
    self->HandBackPlayed(now);
    if (!self->m_queue.empty() && self->StreamReady() && !self->ReadPast(self->m_queue.front()))
        self->RequestTiming();
    self->Schedule(now);
}

void PulseWaveOut::OnTimingInfo(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<PulseWaveOut*>(userdata);
    if (self->m_timingOp) {
        pa_operation_unref(self->m_timingOp);
        self->m_timingOp = nullptr;
    }
    if (!self->StreamReady()) return;
    const std::uint64_t now = pa_rtclock_now();
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing && !timing->read_index_corrupt) {
        self->m_timing = Timing{true, timing->read_index, timing->sink_usec, now};
        // The server has read more: there may be room for more bytes.
        self->Send();
        self->PlayOutStrandedTail(*timing);
    } else {
        // Asked again at the next timer.
        self->NoteError("the sound server did not tell the playback stream's position: " +
                        ContextError(pa_stream_get_context(stream)));
    }
    self->HandBackPlayed(now);
    self->Schedule(now);
}

void PulseWaveOut::PlayOutStrandedTail(const pa_timing_info& timing) {
    // PipeWire's PulseAudio service reads a stream in whole periods of its
    // graph (1024 frames at 48 kHz, 171 frames of an 8 kHz stream): when the
    // stream runs dry it keeps the rest of its last period unread until more
    // comes, so the last block of a run would never be played. Seen stalled
    // (not playing, all sent, its end unread), the stream is drained: the
    // server plays that rest, followed by silence. PulseAudio reads every
    // byte and never gets here. Once per stall: a Write or Reset arms it.
    if (m_drainAsked || timing.playing || m_queue.empty()) return;
    const Queued& last = m_queue.back();
    if (last.sent != last.block->length || timing.read_index >= last.end) return;
    if (pa_operation* op = pa_stream_drain(m_stream, nullptr, nullptr)) pa_operation_unref(op);
    m_drainAsked = true;
}

void PulseWaveOut::OnStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseWaveOut*>(userdata);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && !self->m_failed.load()) {
        self->m_failed = true;
        self->NoteError("the playback stream failed: " +
                        ContextError(pa_stream_get_context(stream)));
        if (self->m_timer)
            pa_context_rttime_restart(pa_stream_get_context(stream), self->m_timer,
                                      PA_USEC_INVALID);
        if (self->m_failArmed && self->m_onFailed) {
            self->m_failArmed = false;
            try {
                self->m_onFailed();
            } catch (...) {
                self->NoteError("the playback failure callback threw an exception");
            }
        }
    }
    self->m_pulse->Signal();
}

}  // namespace km7t
