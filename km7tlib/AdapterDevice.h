#pragma once
// The opened adapter: its capture source and sink on the sound server, the
// voice watch (a record stream feeding a VoiceDetector), the removal watch
// (the context's source events) and the volume mapping.
//
// Threads: the public functions are called by one thread at a time (the C
// API serialises them); each takes the loop lock and waits for the server
// with a bounded time-out. Server callbacks run on the loop thread with the
// lock held and hand device events to the EventSink, which must not block
// (the recorder's message layer only appends to a queue).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KM7TLib.h"
#include "PulseLoop.h"
#include "VoiceDetector.h"
#include "VolumeMapping.h"
#include "platform/AdapterMatch.h"

namespace km7tlib {

class AdapterDevice {
public:
    // Receives KM7T_EVENT_* codes on the loop thread.
    using EventSink = std::function<void(int event)>;

    static constexpr int kSampleRate = 8000;
    static constexpr int kChannels = 2;  // receive left, send right
    // The stream's fragments: the server hands the line over in pieces of
    // this length, and each piece wakes the loop thread once. A decision
    // every 100 ms keeps the detection well within 200 ms of the first word
    // (the pre-roll covers the time before it) at a tenth of the wake-ups
    // that 10 ms pieces would cost an always-listening recorder.
    static constexpr int kFragmentMs = 100;
    // The detector's analysis frames, independent of the fragments: short
    // frames let a 30 ms hold tell a syllable from a click.
    static constexpr int kAnalysisFrameMs = 10;
    static constexpr std::chrono::milliseconds kServerTimeout{5000};

    // Connects and finds the adapter's source and sink: the first of each
    // that the adapter rule (platform/AdapterMatch.h, with `override`, the
    // AdapterDevice setting) names `adapterName`. KM7T_OK with `out` set, or
    // a KM7T_ERR_* code.
    static int Open(const std::string& adapterName, const km7t::AdapterOverride& override,
                    EventSink events, std::unique_ptr<AdapterDevice>& out);

    ~AdapterDevice();
    AdapterDevice(const AdapterDevice&) = delete;
    AdapterDevice& operator=(const AdapterDevice&) = delete;

    int StartRemovalWatch();
    // `settings` are the recorder's; the environment may override them.
    int StartVoiceWatch(const VoiceSettings& settings);
    // A running voice watch takes new settings at once: its detector starts
    // again from silence (a voice that was on is told off first, so the
    // state never sticks at on). Without a running watch nothing happens.
    void ApplyVoiceSettings(const VoiceSettings& settings);
    bool VoiceOn() const { return m_voice.load(); }
    // The level the voice watch measured on its last analysis frame, in
    // hundredths of dBFS, never below kSilenceCentiDbfs (also without a
    // voice watch, and after the removal).
    static constexpr std::int32_t kSilenceCentiDbfs = -9600;
    std::int32_t LineLevelCentiDbfs() const { return m_level.load(); }
    bool Removed() const { return m_removed.load(); }

    // The recording volumes: the source stays at its normal volume and the
    // values are kept as the recording gain.
    VolumePercent GetRecVolume() const { return m_recVolume; }
    int SetRecVolume(const VolumePercent& v);
    int GetPlayVolume(VolumePercent& out);
    int SetPlayVolume(const VolumePercent& v);

    // The receive line (0 telephone, 1 playback) as the property
    // kRecvLineProperty ("0" or "1") of the library's client on the server.
    static constexpr const char* kRecvLineProperty = "km7t.recv_line";
    int PublishRecvLine(int line);

private:
    struct Device {
        std::string name;
        std::uint32_t index = 0;
        int channels = 0;
    };
    // The playback values last set, to read back exactly what was set while
    // the server still holds the channel volumes it was given.
    struct LastSet {
        VolumePercent values;
        std::vector<std::uint32_t> channels;
    };
    enum class Kind { Source, Sink };

    explicit AdapterDevice(EventSink events);

    int FindDevices(const std::string& adapterName, const km7t::AdapterOverride& override);
    int SetChannelVolumes(Kind kind, const std::vector<std::uint32_t>& channels);
    int FailureCode() const;
    void StopStream();

    // Loop thread (or lock held):
    void NoteRemoved();
    void OnWatchesChanged();
    void Emit(int event);
    void OnSamples(const void* data, std::size_t bytes);

    static void OnSubscription(pa_context* c, pa_subscription_event_type_t t, std::uint32_t idx,
                               void* userdata);
    static void OnStreamState(pa_stream* s, void* userdata);
    static void OnStreamRead(pa_stream* s, std::size_t bytes, void* userdata);

    PulseLoop m_loop;
    EventSink m_events;
    Device m_sourceDevice;
    Device m_sinkDevice;
    VolumePercent m_recVolume{kUnityRecordingPercent, kUnityRecordingPercent,
                              kUnityRecordingPercent};
    std::optional<LastSet> m_lastPlay;

    // Guarded by the loop lock:
    pa_stream* m_stream = nullptr;
    std::unique_ptr<VoiceDetector> m_detector;
    std::vector<std::int16_t> m_samples;  // conversion buffer of the read callback
    bool m_voiceWatch = false;
    bool m_removalWatch = false;
    bool m_removedPosted = false;

    std::atomic<bool> m_removed{false};
    std::atomic<bool> m_voice{false};
    std::atomic<std::int32_t> m_level{kSilenceCentiDbfs};
};

}  // namespace km7tlib
