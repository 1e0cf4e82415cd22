#pragma once
// The header of the recorder's WAV files: 46 bytes (RIFF, an 18-byte "fmt "
// chunk holding the wave format record of the shared block, "data"), then
// the interleaved frames. No other chunk.
//
// It sits beside the format record so that everything in the recorder that
// has to recognise a recording (the capture engine that writes it, the
// delivery that sends waiting recordings again, the tools that count them)
// reads the same layout. Pure functions, callable from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "settings/SettingsRecord.h"

namespace km7t {

constexpr std::size_t kWavHeaderSize = 46;
constexpr std::size_t kRiffLengthOffset = 4;
constexpr std::size_t kDataLengthOffset = 42;

// The header of a file with `dataLength` bytes of frames.
std::array<std::uint8_t, kWavHeaderSize> WavHeader(const WaveFormatRecord& format,
                                                   std::uint32_t dataLength);

// Reads the header of a recorder WAV file; false when it is not one.
bool ReadWavHeader(const std::filesystem::path& file, WaveFormatRecord& format,
                   std::uint32_t& riffLength, std::uint32_t& dataLength);

}  // namespace km7t
