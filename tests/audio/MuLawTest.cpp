#include "audio/MuLaw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

namespace km7t {
namespace {

constexpr int kMin = std::numeric_limits<std::int16_t>::min();
constexpr int kMax = std::numeric_limits<std::int16_t>::max();

std::uint8_t Encode(int x) {
    return LinearToMuLaw(static_cast<std::int16_t>(x));
}

// --- Independent references -------------------------------------------------

// G.711 μ-law expansion to 16-bit linear: each code decodes to the middle of
// its quantisation interval.
int Decode(std::uint8_t code) {
    const int u = ~code & 0xFF;
    const int exponent = (u >> 4) & 0x07;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return (u & 0x80) != 0 ? -magnitude : magnitude;
}

// Width of the quantisation interval of a code, in 16-bit units.
int StepOf(std::uint8_t code) {
    return 8 << ((~code >> 4) & 0x07);
}

// The ITU-T software tools' μ-law compressor: 14-bit magnitude (ones'
// complement for negative samples) plus 33, segment by counting shifts.
std::uint8_t ItuCompress(int x) {
    int absno = x < 0 ? ((~x) >> 2) + 33 : (x >> 2) + 33;
    if (absno > 0x1FFF) absno = 0x1FFF;
    int segno = 1;
    for (int i = absno >> 6; i != 0; i >>= 1) ++segno;
    const int high = 8 - segno;
    const int low = 0x0F - ((absno >> segno) & 0x0F);
    int out = (high << 4) | low;
    if (x >= 0) out |= 0x80;
    return static_cast<std::uint8_t>(out);
}

// The classic Sun encoder on 16-bit samples: bias 0x84, segment by search
// over the segment ends, negative samples negated (two's complement).
std::uint8_t SunLinearToUlaw(int pcm) {
    static const int kSegEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
    int mask;
    if (pcm < 0) {
        pcm = 0x84 - pcm;
        mask = 0x7F;
    } else {
        pcm += 0x84;
        mask = 0xFF;
    }
    int seg = 0;
    while (seg < 8 && pcm > kSegEnd[seg]) ++seg;
    if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
    return static_cast<std::uint8_t>(((seg << 4) | ((pcm >> (seg + 3)) & 0x0F)) ^ mask);
}

// --- Tests -------------------------------------------------------------------

TEST(MuLawTest, FixedPoints) {
    const struct {
        int x;
        std::uint8_t code;
    } cases[] = {{0, 0xFF}, {-1, 0x7F}, {kMax, 0x80}, {kMin, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Encode(c.x), c.code);
    }
}

// Every input decodes to within half its interval (the decoder gives the
// middle); beyond the top code's interval the input is clipped, still within
// one step. All 256 codes occur, and the decoded value never falls as the
// input rises.
TEST(MuLawTest, EveryInputDecodesNearItselfAndMonotonically) {
    std::set<int> codes;
    int previous = std::numeric_limits<int>::min();
    int failures = 0;
    for (int x = kMin; x <= kMax; ++x) {
        const std::uint8_t code = Encode(x);
        codes.insert(code);
        const int decoded = Decode(code);
        const int error = std::abs(decoded - x);
        const bool topCode = (code & 0x7F) == 0;
        const bool clipped = topCode && std::abs(x) > std::abs(decoded);
        const int allowed = clipped ? StepOf(code) : StepOf(code) / 2;
        if ((error > allowed || decoded < previous) && failures++ < 5) {
            ADD_FAILURE() << "x=" << x << " code=0x" << std::hex << int{code} << std::dec
                          << " decodes to " << decoded << " (previous " << previous << ")";
        }
        previous = decoded;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(codes.size(), 256u);
}

TEST(MuLawTest, SignSymmetricAroundMinusHalf) {
    int failures = 0;
    for (int x = 0; x <= kMax; ++x) {
        if (Encode(-x - 1) != (Encode(x) ^ 0x80) && failures++ < 5) {
            ADD_FAILURE() << "x=" << x;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(MuLawTest, MatchesItuReferenceForEveryInput) {
    int failures = 0;
    for (int x = kMin; x <= kMax; ++x) {
        if (Encode(x) != ItuCompress(x) && failures++ < 5) {
            ADD_FAILURE() << "x=" << x << " got 0x" << std::hex << int{Encode(x)} << " want 0x"
                          << int{ItuCompress(x)};
        }
    }
    EXPECT_EQ(failures, 0);
}

// The Sun encoder negates a negative sample where ours takes its ones'
// complement, so the two agree on every sample >= 0 and on every negative
// sample except those whose magnitude sits on a decision level: there Sun's
// magnitude, one larger, is already in the next interval (x = -4: ours 0x7F,
// the code of -0, Sun 0x7E). Ours equals Sun's encoding of the magnitude -x - 1.
TEST(MuLawTest, MatchesSunEncoderUpToTheNegativeMagnitude) {
    EXPECT_EQ(Encode(-4), 0x7F);
    EXPECT_EQ(SunLinearToUlaw(-4), 0x7E);

    int failures = 0;
    int boundaries = 0;
    for (int x = kMin; x <= kMax; ++x) {
        const std::uint8_t ours = Encode(x);
        const std::uint8_t sun = SunLinearToUlaw(x);
        const std::uint8_t sunOfMagnitude =
            x >= 0 ? sun : static_cast<std::uint8_t>(SunLinearToUlaw(-x - 1) & 0x7F);
        if (ours != sun) ++boundaries;
        const bool ok = ours == sunOfMagnitude && (ours == sun || (x < 0 && sun == ours - 1));
        if (!ok && failures++ < 5) {
            ADD_FAILURE() << "x=" << x << " ours 0x" << std::hex << int{ours} << " sun 0x"
                          << int{sun};
        }
    }
    EXPECT_EQ(failures, 0);
    // One per decision level of the negative half: 8 segments of 16 steps,
    // less the top code, which has no level above it.
    EXPECT_EQ(boundaries, 127);
}

TEST(MuLawTest, BufferConversionMatchesSamples) {
    std::vector<std::int16_t> in;
    for (int x = kMin; x <= kMax; ++x) in.push_back(static_cast<std::int16_t>(x));
    std::vector<std::uint8_t> out(in.size() + 1, 0x5A);
    LinearToMuLaw(in.data(), in.size(), out.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (out[i] != LinearToMuLaw(in[i])) {
            ADD_FAILURE() << "sample " << in[i];
            break;
        }
    }
    EXPECT_EQ(out.back(), 0x5A);  // nothing written past `count`

    LinearToMuLaw(in.data(), 0, out.data() + in.size());
    EXPECT_EQ(out.back(), 0x5A);
}

}  // namespace
}  // namespace km7t
