/*
 * Turns a stream of interleaved samples into voice-on and voice-off changes. Feed band-filters
 * each sample into a pending buffer; when that holds a whole analysis frame, LevelDbfs measures it
 * and PushLevel compares the level with the threshold for leaving the current state. Only an
 * unbroken run of such frames, as long as the hold time, flips the state. Filter history, partial
 * frame and run length carry over between calls, so how the input is cut into pieces does not
 * change the result.
 */
#include "VoiceDetector.h"

#include <algorithm>
#include <cmath>

namespace km7tlib {

namespace {

// Rounds up: 25 ms in 10 ms frames gives (25 + 9) / 10 = 3 frames. A hold of 0 ms still takes one
// frame, since a decision needs a level.
int HoldFrames(int ms, int frameMs) {
    return std::max(1, (ms + frameMs - 1) / frameMs);
}

// The edges of the telephone band the level is measured in.
constexpr double kHighPassHz = 300.0;
constexpr double kLowPassHz = 3400.0;

// Butterworth sections (Q = 1/sqrt 2) after the audio-EQ cookbook's
// bilinear transform. A cut-off at or above Nyquist leaves the signal as is.
template <bool kHighPass>
auto Section(double cutoffHz, int sampleRate) {
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    if (cutoffHz >= sampleRate / 2.0) return Coefficients{1, 0, 0, 0, 0};
    const double w = 2.0 * 3.14159265358979323846 * cutoffHz / sampleRate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double b1 = kHighPass ? -(1.0 + c) : (1.0 - c);
    const double b0 = kHighPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    // Everything is divided by a0, so Run needs no factor for the current output. b0 serves as b2
    // too, because both filter kinds are symmetric there.
    return Coefficients{b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

}  // namespace

VoiceDetector::VoiceDetector(const VoiceSettings& settings, int sampleRate, int channels,
                             int frameMs)
    : m_settings(settings),
      m_channels(std::max(1, channels)),
      m_samplesPerFrame(std::max(1, sampleRate * std::max(1, frameMs) / 1000)),
      m_onHoldFrames(HoldFrames(settings.onMs, std::max(1, frameMs))),
      m_offHoldFrames(HoldFrames(settings.offMs, std::max(1, frameMs))) {
    // At 8000 Hz, 2 channels and 10 ms this is 80 * 2 = 160 samples.
    m_pending.reserve(static_cast<std::size_t>(m_samplesPerFrame) * m_channels);
    const auto hp = Section<true>(kHighPassHz, sampleRate);
    const auto lp = Section<false>(kLowPassHz, sampleRate);
    m_sections[0] = {hp.b0, hp.b1, hp.b2, hp.a1, hp.a2};
    m_sections[1] = m_sections[0];
    m_sections[2] = {lp.b0, lp.b1, lp.b2, lp.a1, lp.a2};
    m_filterState.resize(static_cast<std::size_t>(m_channels));
}

double VoiceDetector::Biquad::Run(State& s, double x) const {
    double y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
    // After a sound, digital silence lets the state decay into subnormal
    // numbers, where rounding keeps it circling for ever and every step
    // costs the processor some forty times a normal one. Far below a 16-bit
    // sample's last bit, it is zero.
    if (std::fabs(y) < kSettled) y = 0.0;
    // The older value must be shifted before the newer one is overwritten, or both would end up
    // the same.
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

std::int16_t VoiceDetector::Filter(int channel, std::int16_t sample) {
    auto& state = m_filterState[static_cast<std::size_t>(channel)];
    double y = sample;
    for (int i = 0; i < kSections; ++i)
        y = m_sections[static_cast<std::size_t>(i)].Run(state[static_cast<std::size_t>(i)], y);
    // The sections pass doubles to one another and rounding happens once, here. The filters can
    // overshoot the 16-bit range, so the value is clamped before the cast.
    return static_cast<std::int16_t>(std::clamp(std::lround(y), -32768L, 32767L));
}

std::vector<VoiceDetector::Event> VoiceDetector::Feed(std::span<const std::int16_t> interleaved) {
    std::vector<Event> events;
    const std::size_t frameSamples = static_cast<std::size_t>(m_samplesPerFrame) * m_channels;
    while (!interleaved.empty()) {
        const std::size_t take = std::min(frameSamples - m_pending.size(), interleaved.size());
        for (std::size_t i = 0; i < take; ++i) {
            // The buffer starts empty at channel 0, so its size tells the channel of the next
            // sample, even when the previous call ended between left and right.
            const int channel = static_cast<int>(m_pending.size() % static_cast<std::size_t>(m_channels));
            m_pending.push_back(Filter(channel, interleaved[i]));
        }
        interleaved = interleaved.subspan(take);
        if (m_pending.size() < frameSamples) break;
        // Taken before PushLevel counts the frame, which makes event numbers start at 0.
        const std::uint64_t frame = m_frame;
        m_lastLevel = LevelDbfs(m_pending, m_channels);
        if (auto change = PushLevel(m_lastLevel)) {
            events.push_back({*change, frame});
        }
        m_pending.clear();
    }
    return events;
}

std::optional<VoiceDetector::Change> VoiceDetector::PushLevel(double dbfs) {
    ++m_frame;
    // Between the thresholds a frame keeps whatever state the line is in.
    const bool towardOther = m_voice ? dbfs < m_settings.offDbfs : dbfs >= m_settings.onDbfs;
    if (!towardOther) {
        m_run = 0;
        return std::nullopt;
    }
    // The hold belongs to the state being left. With an on-hold of 3, loud frames 5, 6 and 7 turn
    // voice on at frame 7; a quiet frame 6 would restart the count at frame 7.
    if (++m_run < (m_voice ? m_offHoldFrames : m_onHoldFrames)) return std::nullopt;
    m_run = 0;
    m_voice = !m_voice;
    return m_voice ? Change::VoiceOn : Change::VoiceOff;
}

void VoiceDetector::Reset() {
    m_voice = false;
    m_lastLevel = kFloorDbfs;
    m_run = 0;
    m_frame = 0;
    m_pending.clear();
    // Without this the filters would still ring from the sound before the reset.
    for (auto& channel : m_filterState) channel = {};
}

double VoiceDetector::LevelDbfs(std::span<const std::int16_t> interleaved, int channels) {
    channels = std::max(1, channels);
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return kFloorDbfs;
    double loudest = 0.0;
    for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double s = interleaved[i * static_cast<std::size_t>(channels) + c];
            sum += s * s;
        }
        loudest = std::max(loudest, sum / static_cast<double>(frames));
    }
    constexpr double kFullScale = 32768.0;
    if (loudest <= 0.0) return kFloorDbfs;
    // The mean square is a power, so 10 * log10 gives the RMS level without a square root. A
    // constant 16384 gives a ratio of 0.25, about -6 dBFS.
    return std::max(kFloorDbfs, 10.0 * std::log10(loudest / (kFullScale * kFullScale)));
}

}  // namespace km7tlib
