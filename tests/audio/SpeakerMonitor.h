#pragma once
// What the virtual adapter's speaker played, as its monitor records it: a
// counting pattern to play and find again, and a recorder of a monitor source
// on a connection of the test's own. The speaker (a null sink; on PulseAudio
// at the line's format, on PipeWire 48 kHz float) plays exact zeros while
// nothing else plays, so the pattern, played in ExactFormat, shows exactly
// what was played and when.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Pactl.h"
#include "TestSupport.h"
#include "platform/PulseContext.h"
#include "platform/WaveFormat.h"
#include "platform/WaveIn.h"

namespace km7t::test {

using SteadyClock = std::chrono::steady_clock;

// 8 kHz, stereo, 16 bits: the adapter's line, 32000 bytes a second; the
// playback engine plays one-second blocks of it.
constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};
constexpr std::size_t kFrame = 4;
constexpr std::size_t kSecond = 32000;
constexpr std::size_t kFramesPerSecond = 8000;

// Stereo, 16 bits at the rate the test's server plays and records the
// speaker's sound unchanged, for the tests that compare it sample for
// sample: the line's 8 kHz on PulseAudio (the virtual adapter's speaker is
// a sink at the line's format); 48 kHz on PipeWire, whose devices run at
// 48 kHz and which resamples any other rate (a 48 kHz stream passes through
// to the monitor bit for bit).
struct ExactFormat {
    WaveFormatRecord format;
    std::size_t second;           // bytes a second
    std::size_t framesPerSecond;
    std::size_t monitorMayMissFrames;  // 10 ms: see kMonitorMayMissFrames
    std::size_t FramesOf(std::chrono::milliseconds ms) const {
        return framesPerSecond * static_cast<std::size_t>(ms.count()) / 1000;
    }
};
inline ExactFormat Exact() {
    const char* server = std::getenv("KM7T_VA_SERVER");
    const std::uint32_t rate = server && std::string(server) == "pipewire" ? 48000 : 8000;
    const std::uint32_t second = rate * 4;
    return ExactFormat{WaveFormatRecord{1, 2, rate, second, 4, 16, 0}, second, rate, rate / 100};
}

// The counting pattern: frame n of the played sound. Never zero, so it
// stands out from the speaker's silence; left and right differ.
inline std::int16_t PatternLeft(std::size_t n) {
    return static_cast<std::int16_t>(n % 30000 + 1);
}
inline std::int16_t PatternRight(std::size_t n) {
    return static_cast<std::int16_t>(-static_cast<int>(n % 30000) - 1);
}

inline std::int16_t SampleAt(const std::vector<std::uint8_t>& data, std::size_t frame,
                             int channel) {
    std::int16_t s;
    std::memcpy(&s, data.data() + frame * kFrame + channel * 2, sizeof s);
    return s;
}

// The first frame of `data` at or after `from` that is not silence.
inline std::optional<std::size_t> FirstSound(const std::vector<std::uint8_t>& data,
                                             std::size_t from = 0) {
    for (std::size_t f = from; f < data.size() / kFrame; ++f) {
        if (SampleAt(data, f, 0) != 0 || SampleAt(data, f, 1) != 0) return f;
    }
    return std::nullopt;
}

// How many frames from frame `at` of `data` on are the pattern's frames
// `first`, `first` + 1, ... in order.
inline std::size_t PatternFrames(const std::vector<std::uint8_t>& data, std::size_t at,
                                 std::size_t first) {
    std::size_t n = 0;
    while ((at + n) * kFrame + kFrame <= data.size() &&
           SampleAt(data, at + n, 0) == PatternLeft(first + n) &&
           SampleAt(data, at + n, 1) == PatternRight(first + n)) {
        ++n;
    }
    return n;
}

// A stream starts (and goes on after an underrun) with a rewind of the sink,
// which then plays it from a point it had already rendered silence for; the
// monitor has delivered that silence already and cannot take it back, so it
// loses the first milliseconds of the stream (pacat shows the same). So the
// pattern's first frames may be missing from a monitor recording, no more
// than the sink had rendered ahead (its latency, a few milliseconds here).
constexpr std::size_t kMonitorMayMissFrames = 80;  // 10 ms

// Where a run of the pattern that should begin with frame `first` sounds in
// a monitor recording, from frame `from` on.
struct HeardRun {
    std::size_t at = 0;       // the frame where pattern frame `first` was played
    std::size_t missing = 0;  // pattern frames the monitor lost at the start
    std::size_t frames = 0;   // pattern frames heard in order after those
};
inline std::optional<HeardRun> FindRun(const std::vector<std::uint8_t>& data, std::size_t first,
                                       std::size_t from = 0) {
    const auto sound = FirstSound(data, from);
    if (!sound) return std::nullopt;
    // The frame heard first says which pattern frame it is.
    const std::size_t heardFrame = static_cast<std::uint16_t>(SampleAt(data, *sound, 0)) - 1;
    const std::size_t firstValue = first % 30000;
    const std::size_t missing = heardFrame >= firstValue ? heardFrame - firstValue : 30000;
    if (missing > *sound) return std::nullopt;
    HeardRun run{*sound - missing, missing, PatternFrames(data, *sound, first + missing)};
    return run;
}

// Fills `block` with the pattern from frame `first` on; its user value says
// which frame it starts with.
inline void FillPattern(WaveBuffer& block, std::size_t first) {
    for (std::size_t f = 0; f < block.length / kFrame; ++f) {
        const std::int16_t samples[2] = {PatternLeft(first + f), PatternRight(first + f)};
        std::memcpy(block.data + f * kFrame, samples, kFrame);
    }
    block.user = first;
}

// Records a monitor source (what a sink plays) on a connection of its own,
// stereo 16 bits at `rate` (the line's unless told), noting when each piece
// arrived.
class MonitorRecorder {
public:
    ~MonitorRecorder() { Stop(); }

    bool Start(const std::string& source, std::uint32_t rate = 8000) {
        // The frames are compared bit for bit, which holds only at the sink's
        // full, unmuted volume; a recorder run before may have left its own
        // playback volume on the adapter's speaker.
        const std::string monitor = ".monitor";
        if (source.size() > monitor.size() && source.ends_with(monitor)) {
            const std::string sink = source.substr(0, source.size() - monitor.size());
            if (!PactlRuns("set-sink-volume " + sink + " 100%") ||
                !PactlRuns("set-sink-mute " + sink + " 0"))
                return false;
        }
        m_pulse = std::make_unique<PulseContext>("km7t test monitor", std::chrono::seconds(5));
        if (!m_pulse->IsReady()) return false;
        PulseContext::Lock lock(*m_pulse);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
        m_stream = pa_stream_new(m_pulse->context(), "km7t test monitor", &spec, nullptr);
        if (!m_stream) return false;
        pa_stream_set_state_callback(m_stream, &MonitorRecorder::OnState, this);
        pa_stream_set_read_callback(m_stream, &MonitorRecorder::OnRead, this);
        pa_buffer_attr attr;
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = rate / 100 * kFrame;  // 10 ms
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0) return false;
        m_pulse->WaitUntil([this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        return pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    void Stop() {
        if (!m_pulse) return;
        if (m_stream) {
            PulseContext::Lock lock(*m_pulse);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_pulse.reset();
    }

    // Bytes recorded so far; any thread.
    std::size_t bytes() const { return m_bytes.load(); }
    std::vector<std::uint8_t> data() const {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    // When the recording had reached byte `offset` (the piece holding the
    // byte before it arrived).
    SteadyClock::time_point ArrivalOf(std::size_t offset) const {
        std::lock_guard lock(m_mutex);
        for (const auto& [end, at] : m_arrivals) {
            if (end >= offset) return at;
        }
        return SteadyClock::time_point::max();
    }
    // Waits (bounded) until `count` bytes have been recorded.
    bool WaitForBytes(std::size_t count, std::chrono::milliseconds limit) const {
        return WaitFor([&] { return bytes() >= count; }, limit);
    }

private:
    static void OnState(pa_stream*, void* userdata) {
        static_cast<MonitorRecorder*>(userdata)->m_pulse->Signal();
    }
    static void OnRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<MonitorRecorder*>(userdata);
        const void* data = nullptr;
        std::size_t size = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 &&
               size > 0) {
            {
                std::lock_guard lock(self->m_mutex);
                if (data) {
                    const auto* p = static_cast<const std::uint8_t*>(data);
                    self->m_data.insert(self->m_data.end(), p, p + size);
                } else {
                    self->m_data.resize(self->m_data.size() + size, 0);  // a hole
                }
                self->m_arrivals.emplace_back(self->m_data.size(), SteadyClock::now());
                self->m_bytes = self->m_data.size();
            }
            pa_stream_drop(stream);
        }
    }

    std::unique_ptr<PulseContext> m_pulse;
    pa_stream* m_stream = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_data;
    std::vector<std::pair<std::size_t, SteadyClock::time_point>> m_arrivals;
    std::atomic<std::size_t> m_bytes{0};
};

}  // namespace km7t::test
