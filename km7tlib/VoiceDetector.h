#pragma once
// Decides "voice on the line" from the adapter's samples: the level of each
// analysis frame against two thresholds (hysteresis) and two hold times.
// The level is measured in the telephone band (about 300-3400 Hz): mains hum
// and its first harmonics, which a line can carry at levels as high as quiet
// speech, never reach the thresholds.
// Pure and single-threaded: samples in, state changes out, time counted in
// frames, so tests drive it with synthetic signals and exact frame numbers.
// In the library only the sound server's main-loop thread feeds it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VoiceSettings.h"

namespace km7tlib {

class VoiceDetector {
public:
    enum class Change { VoiceOn, VoiceOff };
    struct Event {
        Change change;
        // Number of the analysis frame (0-based, counted from construction or
        // the last Reset) whose level completed the hold time.
        std::uint64_t frame;
        bool operator==(const Event&) const = default;
    };

    // Levels below this (digital silence included) read as this.
    static constexpr double kFloorDbfs = -120.0;

    // `channels` interleaved 16-bit channels at `sampleRate`; analysis frames
    // of `frameMs` milliseconds. Hold times are rounded up to whole frames,
    // at least one.
    VoiceDetector(const VoiceSettings& settings, int sampleRate, int channels, int frameMs);

    // Adds interleaved samples (any count; a partial frame waits for the next
    // call), filters them to the telephone band and returns the changes
    // decided on the frames completed.
    std::vector<Event> Feed(std::span<const std::int16_t> interleaved);

    // Decides on one frame of the given level; the change it makes, if any.
    std::optional<Change> PushLevel(double dbfs);

    // Back to silence at frame 0, with no partial frame.
    void Reset();

    bool VoiceOn() const { return m_voice; }
    // The level of the last completed analysis frame (kFloorDbfs before any).
    double LastLevelDbfs() const { return m_lastLevel; }
    std::uint64_t FramesDone() const { return m_frame; }
    int SamplesPerFrame() const { return m_samplesPerFrame; }
    int OnHoldFrames() const { return m_onHoldFrames; }
    int OffHoldFrames() const { return m_offHoldFrames; }

    // RMS level of the louder channel relative to a full-scale square wave
    // (a full-scale sine reads about -3 dBFS), floored at kFloorDbfs.
    static double LevelDbfs(std::span<const std::int16_t> interleaved, int channels);

private:
    // One second-order section (direct form I), one state per channel.
    struct Biquad {
        static constexpr double kSettled = 1e-12;  // a filter value taken as zero
        double b0, b1, b2, a1, a2;
        struct State {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        };
        double Run(State& s, double x) const;
    };
    static constexpr int kSections = 3;  // high-pass twice (24 dB/octave), low-pass once
    std::int16_t Filter(int channel, std::int16_t sample);

    VoiceSettings m_settings;
    std::array<Biquad, kSections> m_sections{};
    std::vector<std::array<Biquad::State, kSections>> m_filterState;  // per channel
    int m_channels;
    int m_samplesPerFrame;  // sample frames (one sample per channel) per analysis frame
    int m_onHoldFrames;
    int m_offHoldFrames;

    bool m_voice = false;
    double m_lastLevel = kFloorDbfs;
    int m_run = 0;  // consecutive frames pointing at the other state
    std::uint64_t m_frame = 0;
    std::vector<std::int16_t> m_pending;  // interleaved samples of the partial frame
};

}  // namespace km7tlib
