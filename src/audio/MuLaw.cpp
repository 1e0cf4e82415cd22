#include "audio/MuLaw.h"

#include <algorithm>
#include <bit>

namespace km7t {
namespace {

// Branch-free, as audio makes the sign and the segment unpredictable:
//  - sign is all ones for a negative sample; x ^ sign is then ~x = -x - 1;
//  - the magnitude plus the bias 0x84, clipped at 0x7F00, shifted right by 3
//    lies in 16..0xFE0: its top bit is bit 4 + segment (segment 0..7), and
//    the four bits below the top bit are the step within the segment;
//  - the code word is segment and step, complemented; a negative sample
//    keeps bit 7 clear.
inline std::uint8_t Encode(std::int16_t sample) {
    const int x = sample;
    const int sign = x >> 15;  // 0 or -1
    const unsigned magnitude = static_cast<unsigned>(x ^ sign);
    const unsigned biased = std::min(magnitude + 0x84u, 0x7F00u) >> 3;
    const unsigned segment = static_cast<unsigned>(std::bit_width(biased)) - 5u;
    const unsigned step = (biased >> segment) & 0x0Fu;
    const unsigned mask = 0xFFu ^ (static_cast<unsigned>(sign) & 0x80u);
    return static_cast<std::uint8_t>(((segment << 4) | step) ^ mask);
}

}  // namespace

std::uint8_t LinearToMuLaw(std::int16_t x) {
    return Encode(x);
}

void LinearToMuLaw(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Encode(in[i]);
}

}  // namespace km7t
