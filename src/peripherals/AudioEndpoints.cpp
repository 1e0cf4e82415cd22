#include "AudioEndpoints.h"

namespace km7t {

PulseAudioEndpoints::PulseAudioEndpoints(std::chrono::milliseconds timeout)
    : m_devices(timeout), m_sinks(timeout) {}

bool PulseAudioEndpoints::Sinks(std::vector<SinkListing>& sinks) {
    return m_sinks.List(sinks);
}

bool PulseAudioEndpoints::DefaultSink(std::string& name) {
    return m_devices.DefaultPlayback(name);
}

bool PulseAudioEndpoints::SetDefaultSink(const std::string& name) {
    return m_devices.SetDefaultPlayback(name);
}

bool PulseAudioEndpoints::DefaultSinkVolume(std::string& name, ChannelVolumes& channels) {
    // The server resolves its default in the same request, so the name and
    // the volumes belong to one sink even while the default changes.
    return m_sinks.Volume(kDefaultSinkName, name, channels);
}

bool PulseAudioEndpoints::SetSinkVolume(const std::string& name, const ChannelVolumes& channels) {
    return m_sinks.SetVolume(name, channels);
}

}  // namespace km7t
