#pragma once
// The sound devices of the PulseAudio server (or of PipeWire's PulseAudio
// service): the lists of capture and playback devices the recorder finds its
// adapter in.
//
// Capture devices are the server's sources without the monitors of sinks
// ("Monitor of Speaker (KM-7T_00123)" names the adapter too, but it records
// what the computer plays, not the telephone line); playback devices are the
// sinks. Both lists are in the server's index order.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AdapterMatch.h"
#include "platform/PulseContext.h"

// libpulse's types, declared here so that users of the lists need not see
// the libpulse headers (they are typedefs of these structs).
struct pa_source_info;
struct pa_sink_info;

namespace km7t {

// One device as the recorder's enumeration sees it.
struct SoundDevice {
    std::uint32_t index = 0;    // the server's index; a device plugged in again gets a new one
    std::string name;           // the server's name ("km7t_mic"), stable across re-plugging
    std::string productName;    // the description, at most kMaxProductNameChars characters
    int channels = 0;           // channels of the device's own sample format
    std::uint32_t formats = 0;  // wave-format capability bits (kServerWaveFormats)
    std::string description;    // the whole description (productName may be cut)
    // Those of kAdapterProperties the device has, for the adapter rule.
    std::vector<std::pair<std::string, std::string>> properties;

    bool operator==(const SoundDevice&) const = default;
};

// Product names are cut to 31 characters: a CP932 text of 31 double-byte
// characters and its terminator fit the 64-byte name fields of the shared block.
constexpr std::size_t kMaxProductNameChars = 31;

// The wave-format capability bits 0x1 to 0x80000: 11.025, 22.05, 44.1, 48 and
// 96 kHz, each mono and stereo, 8 and 16 bits. A sound server converts rate,
// channel count and sample width of every stream to the device's own format,
// so every device delivers all of these combinations (the server's limits,
// 384 kHz and 32 channels, are far above them) and every device reports all
// twenty bits, whatever its own format is.
constexpr std::uint32_t kServerWaveFormats = 0x000FFFFFu;

// The first `count` characters of the UTF-8 text `utf8` (never cut inside a
// character).
std::string CutToCharacters(std::string_view utf8, std::size_t count);

// What the adapter rule (AdapterMatch.h) reads of a listed device.
DeviceFacts FactsOf(const SoundDevice& device, DeviceFacts::Kind kind);

// One device of the server as `km7tctl devices` shows it: monitors included.
struct SurveyedDevice {
    DeviceFacts facts;
    std::uint32_t index = 0;
    int channels = 0;
    std::uint32_t rate = 0;
};

// The capture device a source is, or nothing for the monitor of a sink.
std::optional<SoundDevice> CaptureDeviceOf(const pa_source_info& source);
// The playback device a sink is.
SoundDevice PlaybackDeviceOf(const pa_sink_info& sink);

// Where the recorder takes the device lists and the default playback device
// from.
class ISoundDeviceSource {
public:
    virtual ~ISoundDeviceSource() = default;
    // Fill `devices` with the capture (playback) devices in index order.
    // False when the sound server cannot be asked; `devices` is then empty.
    virtual bool Capture(std::vector<SoundDevice>& devices) = 0;
    virtual bool Playback(std::vector<SoundDevice>& devices) = 0;
    // The name (SoundDevice::name) of the server's default playback device,
    // its default sink; empty when it has no sink at all. False when the
    // server cannot be asked; `name` is then empty.
    virtual bool DefaultPlayback(std::string& name) = 0;
    // Makes the playback device named `name` the server's default. False
    // when the server cannot be asked or has no sink of that name; the
    // default is then unchanged.
    virtual bool SetDefaultPlayback(const std::string& name) = 0;
};

// The device lists and the default playback device of the sound server, over
// the program's shared connection (PulseConnection): acquired on first use
// and held until this object ends, acquired again after it is lost (the
// server restarted, say). Every request waits at most the time-out given
// here. Thread-safe: the UI thread and a capture thread may call it at the
// same time; lock order: this object's mutex, then the connection's main
// loop lock. Never from libpulse's thread.
class PulseSoundDevices final : public ISoundDeviceSource {
public:
    explicit PulseSoundDevices(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseSoundDevices() override;

    bool Capture(std::vector<SoundDevice>& devices) override;
    bool Playback(std::vector<SoundDevice>& devices) override;
    bool DefaultPlayback(std::string& name) override;
    bool SetDefaultPlayback(const std::string& name) override;

    // Every source (monitors included) and every sink, in index order.
    bool Survey(std::vector<SurveyedDevice>& sources, std::vector<SurveyedDevice>& sinks);

    // Why the last request failed.
    std::string error() const;

private:
    PulseContext* Connect();  // m_mutex held
    // Until the server names `name` its default sink (m_mutex and the main
    // loop's lock held).
    bool AwaitDefaultPlayback(PulseContext& pulse, const std::string& name);

    std::chrono::milliseconds m_timeout;
    mutable std::mutex m_mutex;
    std::shared_ptr<PulseContext> m_pulse;  // guarded by m_mutex
    std::string m_error;                    // guarded by m_mutex
};

}  // namespace km7t
