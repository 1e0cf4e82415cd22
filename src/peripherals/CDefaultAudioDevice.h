#pragma once
// The system's default audio output and its volumes, for the playback
// window: it lists the outputs, makes the adapter's output the default while
// it plays recordings (the media player always plays on the default), puts
// the earlier default back when the operator leaves, and sets the default
// output's volumes from its sliders.
//
// On the sound server (PulseAudio, or PipeWire's PulseAudio service):
// - an output (endpoint) is a sink: its id is the sink's name
//   ("km7t_speaker"), its name the sink's description ("Speaker
//   (KM-7T_00123)"), empty when the sink has none;
// - the default output is the server's default sink, the one the media
//   player and the desktop's sound settings play on;
// - the volume functions act on the server's default sink at the time of
//   each call, the one SetDefaultAudioEndpoint set or any other program
//   chose since;
// - a volume scalar from 0.0 to 1.0 is the fraction of the server's normal
//   volume (kNormalVolume, 100 %), linear in the server's volume units, so
//   0.5 shows as 50 % in the desktop's sound settings. A sink turned up above
//   its normal volume by another program reads as 1.0. A scalar set is
//   rounded up to the server's next unit, so it reads back as at least the
//   value set and less than one unit (1/65536) above it: a whole percentage
//   set reads back as the same whole percentage, truncated;
// - channel 0 is the left channel, the receive side (受話), channel 1 the
//   right channel, the send side (送話); a mono sink has channel 0 only;
// - the master volume is the loudest channel's volume, as the desktop's
//   mixer shows it; setting the master scales every channel so that the
//   loudest becomes the value set and the others keep their proportion to it
//   (all channels take the value when all were silent), as the desktop's
//   mixer moves it. The sink's mute switch is neither read nor changed.
//
// No operation shows a message. A failure (no server, no sink, no default
// sink, a channel the sink does not have, a scalar outside 0.0 to 1.0)
// gives an empty list, an unchanged default or volume, and -1.
//
// Texts are UTF-8. Only the UI thread calls these operations.
#include <string>
#include <vector>

#include "peripherals/AudioEndpoints.h"

namespace km7t {

// One output as the listing found it.
struct AudioEndpointEntry {
    std::string id;          // the sink's name
    std::string name;        // the sink's description; empty when it has none
    bool isDefault = false;  // the server's default sink at the time of the listing

    bool operator==(const AudioEndpointEntry&) const = default;
};

class CDefaultAudioDevice {
public:
    // Lists the outputs (a list that stays as it is while this object lives).
    explicit CDefaultAudioDevice(IAudioEndpoints& endpoints);
    CDefaultAudioDevice(const CDefaultAudioDevice&) = delete;
    CDefaultAudioDevice& operator=(const CDefaultAudioDevice&) = delete;

    // The outputs in the server's order; empty when the server could not be
    // asked or has none.
    const std::vector<AudioEndpointEntry>& Entries() const { return m_entries; }

    // The id and name of the entry flagged default (the last, should there
    // be several); both left as they are when none is. Returns 0.
    int GetDefaultEndpointInfo(std::string& id, std::string& name) const;
    // Makes the output `id` the server's default. 0, or -1 with the default
    // unchanged.
    int SetDefaultAudioEndpoint(const std::string& id);

    // The master volume of the default output: 0 and the scalar, or -1 with
    // `scalar` left as it is.
    int GetEndpointMasterVolume(float& scalar);
    // 0, or -1 with the volumes unchanged.
    int SetEndpointMasterVolume(float scalar);
    // The volume of one channel of the default output: 0 and the scalar, or
    // -1 with `scalar` left as it is.
    int GetEndpointChannelVolume(int channel, float& scalar);
    // 0, or -1 with the volumes unchanged.
    int SetEndpointChannelVolume(int channel, float scalar);

private:
    IAudioEndpoints& m_endpoints;
    std::vector<AudioEndpointEntry> m_entries;
};

}  // namespace km7t
