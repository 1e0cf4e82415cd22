// Throughput of the μ-law encoding of one capture buffer: 32000 bytes of
// 16-bit stereo (one second at 8 kHz) into 16000 bytes. Bytes processed count
// the 16-bit input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "audio/MuLaw.h"

namespace {

constexpr std::size_t kBufferBytes = 32000;
constexpr std::size_t kSamples = kBufferBytes / sizeof(std::int16_t);

// Speech-like input: a tone whose loudness swells and fades, plus noise, so
// that sign and segment change from sample to sample as they do on a call.
std::vector<std::int16_t> SpeechLike() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::vector<std::int16_t> samples(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i / 2) / 8000.0;  // frame time, two channels
        const double envelope = 12000.0 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t));
        const double value = envelope * std::sin(2 * std::numbers::pi * 440.0 * t) + noise(random);
        samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return samples;
}

// Uniform noise over the whole range: every segment equally likely.
std::vector<std::int16_t> FullRangeNoise() {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> samples(kSamples);
    for (auto& s : samples) s = static_cast<std::int16_t>(value(random));
    return samples;
}

// Line silence: a few units of hiss around zero.
std::vector<std::int16_t> Silence() {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> value(-8, 8);
    std::vector<std::int16_t> samples(kSamples);
    for (auto& s : samples) s = static_cast<std::int16_t>(value(random));
    return samples;
}

void EncodeBuffer(benchmark::State& state, const std::vector<std::int16_t>& in) {
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        km7t::LinearToMuLaw(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferBytes));
}

void BM_MuLawSpeech(benchmark::State& state) {
    EncodeBuffer(state, SpeechLike());
}
void BM_MuLawFullRange(benchmark::State& state) {
    EncodeBuffer(state, FullRangeNoise());
}
void BM_MuLawSilence(benchmark::State& state) {
    EncodeBuffer(state, Silence());
}

BENCHMARK(BM_MuLawSpeech);
BENCHMARK(BM_MuLawFullRange);
BENCHMARK(BM_MuLawSilence);

}  // namespace

BENCHMARK_MAIN();
