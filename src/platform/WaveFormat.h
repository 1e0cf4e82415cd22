#pragma once
// The wave format record (18 bytes, packed as on the wire of a WAV file's
// "fmt " chunk with its extra-size word). The wave-in and wave-out layers
// open their streams in it, and the shared block stores it.
#include <cstdint>

namespace km7t {

#pragma pack(push, 2)
struct WaveFormatRecord {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatRecord) == 18);

}  // namespace km7t
