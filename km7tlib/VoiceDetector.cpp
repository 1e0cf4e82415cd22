#include "VoiceDetector.h"

#include <algorithm>
#include <cmath>

namespace km7tlib {

namespace {

int HoldFrames(int ms, int frameMs) {
    return std::max(1, (ms + frameMs - 1) / frameMs);
}

}  // namespace

VoiceDetector::VoiceDetector(const VoiceSettings& settings, int sampleRate, int channels,
                             int frameMs)
    : m_settings(settings),
      m_channels(std::max(1, channels)),
      m_samplesPerFrame(std::max(1, sampleRate * std::max(1, frameMs) / 1000)),
      m_onHoldFrames(HoldFrames(settings.onMs, std::max(1, frameMs))),
      m_offHoldFrames(HoldFrames(settings.offMs, std::max(1, frameMs))) {
    m_pending.reserve(static_cast<std::size_t>(m_samplesPerFrame) * m_channels);
}

std::vector<VoiceDetector::Event> VoiceDetector::Feed(std::span<const std::int16_t> interleaved) {
    std::vector<Event> events;
    const std::size_t frameSamples = static_cast<std::size_t>(m_samplesPerFrame) * m_channels;
    while (!interleaved.empty()) {
        const std::size_t take = std::min(frameSamples - m_pending.size(), interleaved.size());
        m_pending.insert(m_pending.end(), interleaved.begin(), interleaved.begin() + take);
        interleaved = interleaved.subspan(take);
        if (m_pending.size() < frameSamples) break;
        const std::uint64_t frame = m_frame;
        if (auto change = PushLevel(LevelDbfs(m_pending, m_channels))) {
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
    if (++m_run < (m_voice ? m_offHoldFrames : m_onHoldFrames)) return std::nullopt;
    m_run = 0;
    m_voice = !m_voice;
    return m_voice ? Change::VoiceOn : Change::VoiceOff;
}

void VoiceDetector::Reset() {
    m_voice = false;
    m_run = 0;
    m_frame = 0;
    m_pending.clear();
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
    return std::max(kFloorDbfs, 10.0 * std::log10(loudest / (kFullScale * kFullScale)));
}

}  // namespace km7tlib
