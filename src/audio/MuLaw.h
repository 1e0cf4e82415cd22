#pragma once
// 16-bit linear PCM to 8-bit G.711 μ-law, as the capture engine writes a
// recording in RecFormat 1. Pure functions, callable from any thread.
//
// The encoder takes the magnitude of a negative sample as its ones'
// complement (-x - 1), so 0 gives 0xFF, -1 gives 0x7F and the codes of x and
// -x - 1 differ only in the sign bit; 32767 gives 0x80 and -32768 gives 0x00.
#include <cstddef>
#include <cstdint>

namespace km7t {

std::uint8_t LinearToMuLaw(std::int16_t x);

// Encodes `count` samples of `in` into `count` bytes of `out`. The two areas
// must not overlap.
void LinearToMuLaw(const std::int16_t* in, std::size_t count, std::uint8_t* out);

}  // namespace km7t
