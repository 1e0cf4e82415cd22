#pragma once
// The sound server's sinks with their descriptions, and their volumes per
// channel: what the playback window's device list and volume sliders need
// beyond the device lists of SoundDevices.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PulseContext.h"

namespace km7t {

// A sink's volume, one value per channel in the server's own units
// (pa_volume_t, linear): 0 is silence, kNormalVolume the sink's normal level,
// shown as 100 % in the desktop's sound settings. The server allows values
// above the normal level (up to kMaxVolume).
using ChannelVolumes = std::vector<std::uint32_t>;
inline constexpr std::uint32_t kNormalVolume = 0x10000U;  // PA_VOLUME_NORM
inline constexpr std::uint32_t kMaxVolume = 0x7FFFFFFFU;  // PA_VOLUME_MAX
inline constexpr std::size_t kMaxVolumeChannels = 32;     // PA_CHANNELS_MAX

// The loudest channel's volume, as the desktop's mixer shows a sink's volume
// (pa_cvolume_max); 0 when there are no channels.
std::uint32_t LoudestChannel(const ChannelVolumes& channels);
// The channels scaled so that the loudest one is `loudest` and the others
// keep their proportion to it, as the desktop's mixer moves a sink's volume
// (pa_cvolume_scale); when every channel is silent, all become `loudest`.
ChannelVolumes ScaledChannels(const ChannelVolumes& channels, std::uint32_t loudest);

// One sink of the server.
struct SinkListing {
    std::string name;         // the server's name ("km7t_speaker")
    std::string description;  // as the server has it, whole; empty when it has none

    bool operator==(const SinkListing&) const = default;
};

// The name the server takes for its default sink at the time of a request.
inline constexpr const char* kDefaultSinkName = "@DEFAULT_SINK@";

// The sinks over the program's shared connection (PulseConnection): acquired
// on first use, held until this object ends and acquired again after it is
// lost. Every request waits at most the time-out given here. Thread-safe;
// lock order: this object's mutex, then the connection's main loop lock.
// Never from libpulse's thread.
class PulseSinks {
public:
    explicit PulseSinks(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseSinks();
    PulseSinks(const PulseSinks&) = delete;
    PulseSinks& operator=(const PulseSinks&) = delete;

    // The sinks in the server's index order. False when the server cannot be
    // asked; `sinks` is then empty.
    bool List(std::vector<SinkListing>& sinks);
    // The name and channel volumes of the sink `sink` names (a sink's name or
    // kDefaultSinkName). False when the server cannot be asked or has no such
    // sink; `name` and `channels` are then empty.
    bool Volume(const std::string& sink, std::string& name, ChannelVolumes& channels);
    // Sets the channel volumes of the sink named `name`: one value per
    // channel of the sink, or a single value for all of them. False when the
    // server cannot be asked, has no such sink, or refuses the values (another
    // count of channels, a value above kMaxVolume); the volume is then
    // unchanged.
    bool SetVolume(const std::string& name, const ChannelVolumes& channels);

    // Why the last request failed.
    std::string error() const;

private:
    PulseContext* Connect();  // m_mutex held

    std::chrono::milliseconds m_timeout;
    mutable std::mutex m_mutex;
    std::shared_ptr<PulseContext> m_pulse;  // guarded by m_mutex
    std::string m_error;                    // guarded by m_mutex
};

}  // namespace km7t
