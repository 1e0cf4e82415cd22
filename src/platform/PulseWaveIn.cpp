#include "PulseWaveIn.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/PulseConnection.h"
#include "platform/PulseSampleFormat.h"

namespace km7t {

namespace {

std::string ContextError(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    // eol < 0: no source with that index (the server answers "No such entity").
    if (eol != 0 || !info) return;
    *static_cast<std::optional<SoundDevice>*>(userdata) = CaptureDeviceOf(*info);
}

void OnSuccess(pa_stream*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

PulseWaveIn::PulseWaveIn(std::chrono::milliseconds timeout, std::chrono::milliseconds fragment)
    : m_timeout(timeout), m_fragment(fragment) {}

PulseWaveIn::~PulseWaveIn() {
    Teardown();
}

bool PulseWaveIn::IsOpen() const {
    return m_open.load();
}

std::string PulseWaveIn::error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void PulseWaveIn::NoteError(std::string why) {
    std::lock_guard lock(m_errorMutex);
    m_error = std::move(why);
}

int PulseWaveIn::Fail(int result, std::string why) {
    NoteError(std::move(why));
    return result;
}

// ---------------------------------------------------------------------------
// Opening and closing

int PulseWaveIn::Open(std::uint32_t deviceId, const WaveFormatRecord& format,
                      DoneCallback onDone) {
    if (IsOpen()) return Fail(kFailed, "the capture device is already open");
    NoteError({});
    m_receivedBytes = 0;
    m_droppedBytes = 0;
    m_holeBytes = 0;
    m_streamFailed = false;
    m_capturing = false;
    m_streamBytes = 0;
    m_readUntil = 0;
    m_onDone = std::move(onDone);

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

int PulseWaveIn::OpenStream(std::uint32_t deviceId, const WaveFormatRecord& format) {
    PulseContext& pulse = *m_pulse;
    PulseContext::Lock lock(pulse);
    pa_context* context = pulse.context();
    const std::string id = std::to_string(deviceId);

    std::optional<SoundDevice> source;
    if (deviceId != PA_INVALID_INDEX) {
        if (!pulse.Wait(pa_context_get_source_info_by_index(context, deviceId, OnSourceInfo,
                                                            &source),
                        m_timeout)) {
            return Fail(kFailed, "cannot look up capture device " + id + ": " + pulse.error());
        }
    }
    if (!source) return Fail(kNoDevice, "no capture device with id " + id);

    const std::optional<pa_sample_spec> sampleSpec = SampleSpecOf(format);
    if (!sampleSpec) {
        return Fail(kBadFormat,
                    "capture device " + id + " cannot deliver " + DescribeWaveFormat(format));
    }
    pa_channel_map map;
    if (!pa_channel_map_init_extend(&map, sampleSpec->channels, PA_CHANNEL_MAP_DEFAULT))
        return Fail(kBadFormat, "no channel map for " + DescribeWaveFormat(format));

    m_stream = pa_stream_new(context, "KM-7T capture", &*sampleSpec, &map);
    if (!m_stream) return Fail(kFailed, "cannot create a record stream: " + ContextError(context));
    pa_stream_set_state_callback(m_stream, &PulseWaveIn::OnStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseWaveIn::OnStreamRead, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // A buffer fills steadily and is handed back within a fragment of its
    // last byte.
    const pa_usec_t fragmentUsec = static_cast<pa_usec_t>(m_fragment.count()) * PA_USEC_PER_MSEC;
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentUsec, &*sampleSpec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, source->name.c_str(), &attr, flags) < 0) {
        return Fail(kFailed,
                    "cannot connect a record stream to " + source->name + ": " + ContextError(context));
    }
    const bool settled = pulse.WaitUntil(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        m_timeout);
    if (!settled) return Fail(kFailed, "the record stream did not start: " + pulse.error());
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        // The source went away between the look-up and the connection.
        const int code = pa_context_errno(context) == PA_ERR_NOENTITY ? kNoDevice : kFailed;
        return Fail(code, "the sound server refused a record stream on " + source->name + ": " +
                              ContextError(context));
    }
    return kOk;
}

int PulseWaveIn::Close() {
    if (!IsOpen()) return Fail(kNotOpen, "the capture device is not open");
    Teardown();
    return kOk;
}

void PulseWaveIn::Teardown() {
    if (m_pulse) {
        if (m_stream) {
            PulseContext::Lock lock(*m_pulse);
            m_capturing = false;
            // No callback after this: libpulse calls them only with the lock
            // held, and they are gone before it is released.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) &&
                pa_stream_disconnect(m_stream) < 0) {
                NoteError("cannot disconnect the record stream: " +
                          ContextError(m_pulse->context()));
            }
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        // The connection ends here when this was its last user (the loop's
        // thread with it); else it goes on serving the others.
        m_pulse.reset();
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
    }
    m_onDone = nullptr;
    m_open = false;
}

// ---------------------------------------------------------------------------
// Buffers, start and stop

int PulseWaveIn::AddBuffer(WaveBuffer* buffer) {
    if (!IsOpen()) return Fail(kNotOpen, "the capture device is not open");
    if (!buffer || !buffer->data || buffer->length == 0)
        return Fail(kFailed, "a capture buffer needs memory and a length");
    std::lock_guard lock(m_queueMutex);
    if (std::find(m_queue.begin(), m_queue.end(), buffer) != m_queue.end())
        return Fail(kFailed, "the capture buffer is queued already");
    buffer->bytesRecorded = 0;
    buffer->done = false;
    m_queue.push_back(buffer);
    return kOk;
}

bool PulseWaveIn::Cork(bool cork) {
    int success = 0;
    pa_operation* op = pa_stream_cork(m_stream, cork ? 1 : 0, &OnSuccess, &success);
    if (!m_pulse->Wait(op, m_timeout)) {
        NoteError(std::string(cork ? "cannot pause" : "cannot start") +
                  " the record stream: " + m_pulse->error());
        return false;
    }
    if (!success) {
        NoteError(std::string("the sound server refused to ") + (cork ? "pause" : "start") +
                  " the record stream: " + ContextError(m_pulse->context()));
        return false;
    }
    return true;
}

int PulseWaveIn::Start() {
    if (!IsOpen()) return Fail(kNotOpen, "the capture device is not open");
    PulseContext::Lock lock(*m_pulse);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        const std::string why = error();
        return Fail(kFailed, why.empty() ? std::string("the record stream has failed") : why);
    }
    if (m_capturing) return kOk;
    // Whatever the server still holds from before (a stop whose cork came
    // late) is not part of this capture.
    int success = 0;
    if (!m_pulse->Wait(pa_stream_flush(m_stream, &OnSuccess, &success), m_timeout))
        return Fail(kFailed, "cannot flush the record stream: " + m_pulse->error());
    if (!success) {
        return Fail(kFailed, "the sound server refused to flush the record stream: " +
                                 ContextError(m_pulse->context()));
    }
    m_capturing = true;  // before the uncork: the first bytes after it count
    m_lastPieceAt = std::chrono::steady_clock::now();
    if (!Cork(false)) {
        m_capturing = false;
        return kFailed;
    }
    return kOk;
}

int PulseWaveIn::Stop() {
    return EndCapture(false);
}

int PulseWaveIn::Reset() {
    return EndCapture(true);
}

int PulseWaveIn::EndCapture(bool all) {
    if (!IsOpen()) return Fail(kNotOpen, "the capture device is not open");
    int rc = kOk;
    std::vector<WaveBuffer*> handedBack;
    {
        PulseContext::Lock lock(*m_pulse);
        // Taking the lock waited for a running read callback; from here on
        // the callback discards what arrives, so no buffer is handed back
        // from libpulse's thread any more.
        const bool wasCapturing = m_capturing;
        // A Stop keeps the line up to this moment: what the source has taken
        // but not yet sent comes in first. A Reset discards anyway.
        if (wasCapturing && !all && pa_stream_get_state(m_stream) == PA_STREAM_READY) ReadUpToNow();
        m_capturing = false;
        // A failed stream delivers nothing and cannot be corked: capture has
        // ended already.
        if (wasCapturing && pa_stream_get_state(m_stream) == PA_STREAM_READY && !Cork(true)) {
            rc = kFailed;
        }
        std::lock_guard queueLock(m_queueMutex);
        if (all) {
            handedBack.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
        } else if (!m_queue.empty() && (wasCapturing || m_queue.front()->bytesRecorded > 0)) {
            handedBack.push_back(m_queue.front());
            m_queue.pop_front();
        }
    }
    // On the calling thread, without any of our locks: the callback may queue
    // the buffer again.
    for (WaveBuffer* buffer : handedBack) HandBack(buffer);
    return rc;
}

void PulseWaveIn::ReadUpToNow() {
    const auto now = std::chrono::steady_clock::now();
    const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
    // The line since the last piece came in: the source hands it over with
    // its next piece. A source whose latency the server knows (a sound
    // card's buffer) adds that; a source that reports none (a device fed by
    // another program) is covered by the clock alone.
    const auto sinceLastPiece = std::chrono::duration_cast<std::chrono::microseconds>(
        std::min<std::chrono::steady_clock::duration>(now - m_lastPieceAt, 2 * m_fragment));
    std::int64_t pending = static_cast<std::int64_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::max<std::int64_t>(0, sinceLastPiece.count())), spec));
    // The server's positions of the stream as of now: what it has taken from
    // the source (write index), what this side has read (read index), and
    // what the source holds that it has not handed over yet (its latency).
    struct Reply {
        PulseWaveIn* self;
        bool ok = false;
        std::uint64_t streamBytes = 0;  // read by the callback when the reply came
    } reply{this};
    pa_operation* op = pa_stream_update_timing_info(
        m_stream,
        [](pa_stream*, int success, void* userdata) {
            auto* r = static_cast<Reply*>(userdata);
            r->ok = success != 0;
            r->streamBytes = r->self->m_streamBytes;
        },
        &reply);
    if (!m_pulse->Wait(op, m_timeout) || !reply.ok) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    std::uint64_t readFrom = m_streamBytes;
    if (timing && !timing->read_index_corrupt && !timing->write_index_corrupt) {
        const std::int64_t server = timing->write_index - timing->read_index +
                                    static_cast<std::int64_t>(pa_usec_to_bytes(timing->source_usec, spec));
        if (server > pending) {
            pending = server;
            readFrom = reply.streamBytes;
        }
    }
    if (pending <= 0) return;
    m_readUntil = readFrom + static_cast<std::uint64_t>(pending);
    // The source hands over its piece within one fragment; a source that
    // stalls (suspended, gone) must not hold up the Stop for longer.
    m_pulse->WaitAtMost([this] { return m_streamBytes >= m_readUntil || m_streamFailed.load(); },
                        2 * m_fragment + std::chrono::milliseconds(100));
    m_readUntil = 0;
}

void PulseWaveIn::HandBack(WaveBuffer* buffer) {
    buffer->done = true;
    if (!m_onDone) return;
    try {
        m_onDone(buffer);
    } catch (...) {
        // An exception must not unwind through libpulse's C frames; the
        // buffer is handed back all the same.
        NoteError("the capture buffer callback threw an exception");
    }
}

// ---------------------------------------------------------------------------
// libpulse's thread

void PulseWaveIn::OnStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseWaveIn*>(userdata);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED) {
        self->m_streamFailed = true;
        self->NoteError("the record stream failed: " +
                        ContextError(pa_stream_get_context(stream)));
    }
    self->m_pulse->Signal();
}

void PulseWaveIn::OnStreamRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseWaveIn*>(userdata);
    // Everything readable is taken now, also while not capturing, so that
    // nothing stale waits in the stream for the next Start.
    for (;;) {
        const std::size_t readable = pa_stream_readable_size(stream);
        if (readable == static_cast<std::size_t>(-1)) {
            self->NoteError("cannot read the record stream: " +
                            ContextError(pa_stream_get_context(stream)));
            return;
        }
        if (readable == 0) return;
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            self->NoteError("cannot read the record stream: " +
                            ContextError(pa_stream_get_context(stream)));
            return;
        }
        if (bytes == 0) return;  // nothing after all; there is nothing to drop
        if (self->m_capturing) {
            if (data) {
                self->Deliver(static_cast<const std::uint8_t*>(data), bytes);
            } else {
                self->m_holeBytes += bytes;  // lost by the server: skipped
            }
        }
        if (pa_stream_drop(stream) < 0) {
            self->NoteError("cannot read the record stream: " +
                            ContextError(pa_stream_get_context(stream)));
            return;
        }
        self->m_streamBytes += bytes;
        self->m_lastPieceAt = std::chrono::steady_clock::now();
        // A Stop waiting for the line up to its moment looks again.
        if (self->m_readUntil != 0 && self->m_streamBytes >= self->m_readUntil)
            self->m_pulse->Signal();
    }
}

void PulseWaveIn::Deliver(const std::uint8_t* data, std::size_t bytes) {
    m_receivedBytes += bytes;
    while (bytes > 0) {
        WaveBuffer* full = nullptr;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty()) {
                m_droppedBytes += bytes;
                return;
            }
            full = FillQueueHead(m_queue, data, bytes);
        }
        // The rest of this piece goes on into the next queued buffer.
        if (full) HandBack(full);
    }
}

}  // namespace km7t
