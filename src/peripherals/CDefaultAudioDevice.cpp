#include "CDefaultAudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace km7t {

namespace {

constexpr std::size_t kReservedEntries = 10;

bool IsScalar(float scalar) {
    return scalar >= 0.0F && scalar <= 1.0F;  // false for NaN too
}

// Rounded up, so that the value reads back as at least the scalar set. A
// float times 2^16 is exact in a double, so the rounding sees no error.
std::uint32_t VolumeOf(float scalar) {
    return static_cast<std::uint32_t>(std::ceil(static_cast<double>(scalar) * kNormalVolume));
}

float ScalarOf(std::uint32_t volume) {
    return static_cast<float>(static_cast<double>(std::min(volume, kNormalVolume)) / kNormalVolume);
}

}  // namespace

CDefaultAudioDevice::CDefaultAudioDevice(IAudioEndpoints& endpoints) : m_endpoints(endpoints) {
    m_entries.reserve(kReservedEntries);
    std::vector<SinkListing> sinks;
    if (!m_endpoints.Sinks(sinks)) return;
    // Asked right after the list; when it cannot be asked no entry is flagged.
    std::string defaultSink;
    m_endpoints.DefaultSink(defaultSink);
    for (SinkListing& sink : sinks) {
        const bool isDefault = !defaultSink.empty() && sink.name == defaultSink;
        m_entries.push_back({std::move(sink.name), std::move(sink.description), isDefault});
    }
}

int CDefaultAudioDevice::GetDefaultEndpointInfo(std::string& id, std::string& name) const {
    const auto flagged = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                      [](const AudioEndpointEntry& e) { return e.isDefault; });
    if (flagged != m_entries.rend()) {
        id = flagged->id;
        name = flagged->name;
    }
    return 0;
}

int CDefaultAudioDevice::SetDefaultAudioEndpoint(const std::string& id) {
    return m_endpoints.SetDefaultSink(id) ? 0 : -1;
}

int CDefaultAudioDevice::GetEndpointMasterVolume(float& scalar) {
    std::string sink;
    ChannelVolumes channels;
    if (!m_endpoints.DefaultSinkVolume(sink, channels) || channels.empty()) return -1;
    scalar = ScalarOf(LoudestChannel(channels));
    return 0;
}

int CDefaultAudioDevice::SetEndpointMasterVolume(float scalar) {
    if (!IsScalar(scalar)) return -1;
    std::string sink;
    ChannelVolumes channels;
    if (!m_endpoints.DefaultSinkVolume(sink, channels) || channels.empty()) return -1;
    return m_endpoints.SetSinkVolume(sink, ScaledChannels(channels, VolumeOf(scalar))) ? 0 : -1;
}

int CDefaultAudioDevice::GetEndpointChannelVolume(int channel, float& scalar) {
    std::string sink;
    ChannelVolumes channels;
    if (channel < 0 || !m_endpoints.DefaultSinkVolume(sink, channels) ||
        static_cast<std::size_t>(channel) >= channels.size()) {
        return -1;
    }
    scalar = ScalarOf(channels[static_cast<std::size_t>(channel)]);
    return 0;
}

int CDefaultAudioDevice::SetEndpointChannelVolume(int channel, float scalar) {
    std::string sink;
    ChannelVolumes channels;
    if (channel < 0 || !IsScalar(scalar) || !m_endpoints.DefaultSinkVolume(sink, channels) ||
        static_cast<std::size_t>(channel) >= channels.size()) {
        return -1;
    }
    channels[static_cast<std::size_t>(channel)] = VolumeOf(scalar);
    return m_endpoints.SetSinkVolume(sink, channels) ? 0 : -1;
}

}  // namespace km7t
