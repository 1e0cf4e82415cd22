#pragma once
// Where a fed call's speech stands in a recording, and whether all of it is
// there, on the sound server the test runs on (KM7T_VA_SERVER).
//
// PulseAudio hands the line's samples through unchanged (the virtual
// adapter's devices are 8 kHz, 16 bits like the recording), so there the
// speech must come back sample for sample. PipeWire runs every device at
// 48 kHz float and resamples twice (line to device, device to the
// recorder's 8 kHz stream): no sample comes back exactly, and the speech may
// stand a fraction of a sample off. There the speech is found by the
// correlation of its first 200 ms, and every 100 ms of it that carries
// speech must come back in its shape (correlation 0.8 or more; through
// PipeWire it is 0.93 to 0.99) and at its level (within 6 dB of the call's,
// scaled by the recording's overall gain): a lost or doubled piece, a cut
// or a late start moves or silences the blocks after it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace km7t::e2etest {

// Whether the test's server hands samples through unchanged.
inline bool SamplesPassUnchanged() {
    const char* server = std::getenv("KM7T_VA_SERVER");
    return !server || std::string(server) != "pipewire";
}

namespace speech_match {

constexpr std::size_t kBlock = 320;         // 20 ms of 8 kHz stereo samples
constexpr std::size_t kProbe = 10 * kBlock;  // 200 ms
constexpr std::size_t kPiece = 5 * kBlock;   // 100 ms

inline double Correlation(const std::vector<std::int16_t>& a, std::size_t atA,
                          const std::vector<std::int16_t>& b, std::size_t atB, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[atA + i];
        const double y = b[atB + i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

inline double Rms(const std::vector<std::int16_t>& s, std::size_t at, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[at + i]) * s[at + i];
    return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace speech_match

// Where call[from, ...) starts in the recording (an interleaved sample index
// of a whole frame), if anywhere.
inline std::optional<std::size_t> FindSpeech(const std::vector<std::int16_t>& recording,
                                             const std::vector<std::int16_t>& call,
                                             std::size_t from) {
    using namespace speech_match;
    const std::size_t window = SamplesPassUnchanged() ? kBlock : kProbe;
    if (from + window > call.size() || recording.size() < window) return std::nullopt;
    if (SamplesPassUnchanged()) {
        for (std::size_t at = 0; at + window <= recording.size(); at += 2) {
            if (std::equal(call.begin() + static_cast<std::ptrdiff_t>(from),
                           call.begin() + static_cast<std::ptrdiff_t>(from + window),
                           recording.begin() + static_cast<std::ptrdiff_t>(at)))
                return at;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    double bestCorrelation = 0.7;  // unrelated 200 ms of speech stay well below
    for (std::size_t at = 0; at + window <= recording.size(); at += 2) {
        const double c = Correlation(recording, at, call, from, window);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = at;
        }
    }
    return best;
}

// How closely a signal that passed resamplers has to come back: every
// `piece` samples of it that carry sound (at least a tenth of its loudest
// piece's level) in its shape (correlation `minShape` or more) and at its
// level (within a factor `maxLevel` either way, after the overall gain).
struct ShapeTolerance {
    std::size_t piece;
    double minShape;
    double maxLevel;
};
// Speech through PipeWire: 100 ms pieces, correlation 0.8, 6 dB.
constexpr ShapeTolerance kSpeechTolerance{speech_match::kPiece, 0.8, 2.0};

// Whether signal[from, from + length) stands in the recording from `at` on
// in shape and level, piece by piece; `why` tells the first difference.
inline bool ShapeMatches(const std::vector<std::int16_t>& recording, std::size_t at,
                         const std::vector<std::int16_t>& signal, std::size_t from,
                         std::size_t length, const ShapeTolerance& tolerance, std::string& why) {
    using namespace speech_match;
    if (at + length > recording.size() || from + length > signal.size()) {
        why = "the recording is too short";
        return false;
    }
    const std::size_t piece = tolerance.piece;
    const double gain = Rms(recording, at, length) / std::max(Rms(signal, from, length), 1e-9);
    double loudest = 0;
    for (std::size_t b = 0; b + piece <= length; b += piece)
        loudest = std::max(loudest, Rms(signal, from + b, piece));
    for (std::size_t b = 0; b + piece <= length; b += piece) {
        const double fed = Rms(signal, from + b, piece);
        if (fed < loudest / 10) continue;  // a pause between words
        const std::string where = "the " + std::to_string(piece / 2 * 1000 / 8000) +
                                  " ms from " + std::to_string(b / 2 * 1000 / 8000) +
                                  " ms of the signal on";
        const double got = Rms(recording, at + b, piece) / gain;
        if (got < fed / tolerance.maxLevel || got > fed * tolerance.maxLevel) {
            why = where + " are " + std::to_string(20 * std::log10(std::max(got, 1e-9) / fed)) +
                  " dB off";
            return false;
        }
        const double shape = Correlation(recording, at + b, signal, from + b, piece);
        if (shape < tolerance.minShape) {
            why = where + " are not the signal's (correlation " + std::to_string(shape) + ")";
            return false;
        }
    }
    return true;
}

// Whether call[from, from + length) stands in the recording from `at` on:
// sample for sample, or on PipeWire block for block at its level. `why`
// tells the first difference.
inline bool SpeechMatches(const std::vector<std::int16_t>& recording, std::size_t at,
                          const std::vector<std::int16_t>& call, std::size_t from,
                          std::size_t length, std::string& why) {
    if (at + length > recording.size() || from + length > call.size()) {
        why = "the recording is too short";
        return false;
    }
    if (SamplesPassUnchanged()) {
        for (std::size_t i = 0; i < length; ++i) {
            if (recording[at + i] != call[from + i]) {
                why = "differs at frame " + std::to_string(i / 2) + " of the speech";
                return false;
            }
        }
        return true;
    }
    return ShapeMatches(recording, at, call, from, length, kSpeechTolerance, why);
}

}  // namespace km7t::e2etest
