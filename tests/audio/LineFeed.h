#pragma once
// A signal to play into the virtual adapter's telephone line and find again
// in what the line delivered: one that never repeats within itself, kept
// below 3 kHz in each channel (a resampler's filter keeps that band whole),
// and the WAV file that plays it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/WavFile.h"
#include "platform/WaveFormat.h"

namespace km7t::test {

// `frames` stereo frames at the line's 8 kHz: pseudo-random noise from
// `seed` through a short low-pass filter.
inline std::vector<std::int16_t> BandLimitedSignal(std::size_t frames, std::uint32_t seed) {
    std::vector<std::int16_t> noise(frames * 2 + 4);
    std::uint32_t x = seed;
    for (auto& s : noise) {
        x = x * 1103515245u + 12345u;
        s = static_cast<std::int16_t>(((x >> 8) & 0x3FFF) - 0x2000);
    }
    std::vector<std::int16_t> signal(frames * 2);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<std::int16_t>((noise[i] + 2 * noise[i + 2] + noise[i + 4]) / 4);
    return signal;
}

// Writes `signal` (stereo, 8 kHz, 16 bits) to `path` between a tenth of a
// second of silence before and after it. A new stream on the line's sink
// starts with a rewind of the sink, which puts its first milliseconds where
// the line had carried silence already (and had delivered it, perhaps before
// the reader began), so none of the signal may fall there; and PipeWire may
// cut or fade a stream's last partial period as it ends.
inline bool WriteLineFeed(const std::filesystem::path& path,
                          const std::vector<std::int16_t>& signal) {
    const std::vector<std::int16_t> silence(800 * 2, 0);
    WavFileWriter writer;
    const bool written = writer.Create(path, WaveFormatRecord{1, 2, 8000, 32000, 4, 16, 0}) &&
                         writer.Append(silence.data(), silence.size() * 2) &&
                         writer.Append(signal.data(), signal.size() * 2) &&
                         writer.Append(silence.data(), silence.size() * 2);
    const bool closed = writer.Close();
    return written && closed;
}

}  // namespace km7t::test
