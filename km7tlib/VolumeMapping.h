#pragma once
// How the adapter's volume records map onto a sound-server device's channel
// volumes, and back. Pure; volumes are in the server's units where
// kVolumeNorm is 100 % (PulseAudio's PA_VOLUME_NORM). The percentages are
// amplitude factors: master 30 and side 30 scale the signal by 0.09
// (about -21 dB), which the server's cubic scale shows as 45 %.
#include <cstdint>
#include <span>
#include <vector>

namespace km7tlib {

inline constexpr std::uint32_t kVolumeNorm = 0x10000U;

// Percentages 0..100; values outside are clamped.
struct VolumePercent {
    int master = 0;
    int recv = 0;  // receive, the left channel
    int send = 0;  // send, the right channel
    bool operator==(const VolumePercent&) const = default;
};

// The volume that scales the amplitude by master * side / 10000, rounded to
// the nearest unit.
std::uint32_t ChannelVolume(int masterPercent, int sidePercent);

// Channel volumes for a device with `channels` channels: channel 0 takes the
// receive side, channel 1 the send side, any further channel (and the only
// channel of a mono device) the louder of the two.
std::vector<std::uint32_t> ToChannelVolumes(const VolumePercent& v, int channels);

// Reads a device's channel volumes back: master = the louder of channel 0
// (receive) and channel 1 (send; channel 0 again on a mono device) as an
// amplitude percentage, capped at 100; each side = its channel's amplitude in percent of the
// louder one, so the louder side reads 100. When both are silent the sides
// read 100 each, so raising the master alone brings both back.
VolumePercent FromChannelVolumes(std::span<const std::uint32_t> channels);

}  // namespace km7tlib
