#pragma once
// Where the default audio device (CDefaultAudioDevice) takes the sound
// server's playback devices from: its sinks, its default sink and the
// volumes of a sink per channel. The program passes PulseAudioEndpoints;
// tests pass a table that answers as the server does.
#include <chrono>
#include <string>
#include <vector>

#include "platform/PulseSinks.h"
#include "platform/SoundDevices.h"

namespace km7t {

class IAudioEndpoints {
public:
    virtual ~IAudioEndpoints() = default;
    // The sinks in the server's index order. False when the server cannot be
    // asked; `sinks` is then empty.
    virtual bool Sinks(std::vector<SinkListing>& sinks) = 0;
    // The name of the server's default sink; empty when it has none. False
    // when the server cannot be asked; `name` is then empty.
    virtual bool DefaultSink(std::string& name) = 0;
    // Makes the sink named `name` the server's default. False when the server
    // cannot be asked or has no sink of that name; the default is then
    // unchanged.
    virtual bool SetDefaultSink(const std::string& name) = 0;
    // The name and channel volumes of the server's default sink at the time
    // of the call. False when the server cannot be asked or has no default
    // sink; `name` and `channels` are then empty.
    virtual bool DefaultSinkVolume(std::string& name, ChannelVolumes& channels) = 0;
    // Sets the channel volumes of the sink named `name` (one value per
    // channel of the sink). False when the server cannot be asked, has no
    // such sink or refuses the values; the volume is then unchanged.
    virtual bool SetSinkVolume(const std::string& name, const ChannelVolumes& channels) = 0;
};

// The sound server's sinks over the program's shared connection: the default
// sink through PulseSoundDevices, the descriptions and volumes through
// PulseSinks. Every request waits at most the time-out given here. Any thread
// but libpulse's own.
class PulseAudioEndpoints final : public IAudioEndpoints {
public:
    explicit PulseAudioEndpoints(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    bool Sinks(std::vector<SinkListing>& sinks) override;
    bool DefaultSink(std::string& name) override;
    bool SetDefaultSink(const std::string& name) override;
    bool DefaultSinkVolume(std::string& name, ChannelVolumes& channels) override;
    bool SetSinkVolume(const std::string& name, const ChannelVolumes& channels) override;

private:
    PulseSoundDevices m_devices;
    PulseSinks m_sinks;
};

}  // namespace km7t
