/*
 * Converts between percentages and the server's cubic volumes by way of a linear amplitude. Going
 * out, clamped master and side are multiplied and put through a cube root; coming back, each
 * channel is cubed and split into a master and two relative sides. Many percentage pairs share one
 * product, so a round trip keeps the channel volumes, within rounding, but not the percentages.
 */
#include "VolumeMapping.h"

#include <algorithm>
#include <cmath>

namespace km7tlib {

namespace {

int Clamp(int percent) {
    return std::clamp(percent, 0, 100);
}

int RoundPercent(double value) {
    return static_cast<int>(std::lround(value));
}

// The server's volume scale is cubic in the amplitude (PulseAudio's software
// volume: amplitude = (volume / norm)^3).
double AmplitudeOf(double volume) {
    const double v = volume / kVolumeNorm;
    return v * v * v;
}

}  // namespace

double RecordingGain(int masterPercent, int sidePercent) {
    constexpr double kUnity = kUnityRecordingPercent * kUnityRecordingPercent;
    return Clamp(masterPercent) * Clamp(sidePercent) / kUnity;
}

std::uint32_t ChannelVolume(int masterPercent, int sidePercent) {
    const double amplitude = Clamp(masterPercent) * Clamp(sidePercent) / 10000.0;
    return static_cast<std::uint32_t>(std::lround(kVolumeNorm * std::cbrt(amplitude)));
}

std::vector<std::uint32_t> ToChannelVolumes(const VolumePercent& v, int channels) {
    const std::uint32_t recv = ChannelVolume(v.master, v.recv);
    const std::uint32_t send = ChannelVolume(v.master, v.send);
    const std::uint32_t louder = std::max(recv, send);
    // Zero and negative counts end here too; the cast below would turn a negative one into a huge
    // size.
    if (channels <= 1) return {louder};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(channels), louder);
    out[0] = recv;
    out[1] = send;
    return out;
}

VolumePercent FromChannelVolumes(std::span<const std::uint32_t> channels) {
    if (channels.empty()) return {};
    const double recv = AmplitudeOf(channels[0]);
    const double send = AmplitudeOf(channels.size() > 1 ? channels[1] : channels[0]);
    const double louder = std::max(recv, send);
    // Master 50, recv 50, send 25 were amplitudes 0.25 and 0.125; they read back as 25, 100 and
    // 50.
    VolumePercent out;
    out.master = std::min(100, RoundPercent(louder * 100.0));
    // With both channels silent the divisions below would be zero by zero.
    if (louder <= 0.0) {
        out.recv = out.send = 100;
    } else {
        out.recv = RoundPercent(recv * 100.0 / louder);
        out.send = RoundPercent(send * 100.0 / louder);
    }
    return out;
}

}  // namespace km7tlib
