#pragma once
// How the adapter's volume records map onto a sound-server device's channel
// volumes, and back, and onto the recording gain. Pure; volumes are in the
// server's units where kVolumeNorm is 100 % (PulseAudio's PA_VOLUME_NORM).
// For the playback device the percentages are amplitude factors: master 50
// and side 50 scale the signal by 0.25, which the server's cubic scale shows
// as 63 %. The recording volumes do not touch the device (the line is
// heard as it is); they are a gain on the recording, unity at 30 and 30.
#include <cstdint>
#include <span>
#include <vector>

namespace km7tlib {

inline constexpr std::uint32_t kVolumeNorm = 0x10000U;

// The recording volume at which a recording holds the line at its own level.
inline constexpr int kUnityRecordingPercent = 30;

// Percentages 0..100; values outside are clamped.
struct VolumePercent {
    int master = 0;
    int recv = 0;  // receive, the left channel
    int send = 0;  // send, the right channel
    bool operator==(const VolumePercent&) const = default;
};

// The recording gain of one side: an amplitude factor of
// (master / 30) * (side / 30). 0 is silence, 30 and 30 record the line as it
// is (0 dB), each doubling of either adds 6 dB (100 and 100: +20.9 dB).
double RecordingGain(int masterPercent, int sidePercent);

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
