#pragma once
// Synthetic line signals for the voice detector tests: 8 kHz stereo 16-bit
// segments of exact length, levels given as RMS dBFS like the detector's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace km7tlib::test {

inline constexpr int kRate = 8000;
inline constexpr int kChannels = 2;

enum class Side { Both, Recv, Send };

class SignalBuilder {
public:
    // A 1 kHz sine (a whole number of periods per 20 ms frame, in the middle
    // of the telephone band the detector listens to) whose RMS is
    // `dbfs`, on one side or both.
    SignalBuilder& Tone(int ms, double dbfs, Side side = Side::Both, double hz = 1000.0) {
        const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::numbers::sqrt2;
        for (int i = 0; i < Frames(ms); ++i, ++m_t) {
            const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * m_t / kRate);
            Push(ToSample(v), side);
        }
        return *this;
    }

    // White noise of RMS `dbfs` (a fixed pseudo-random sequence).
    SignalBuilder& Noise(int ms, double dbfs) {
        // Uniform in [-a, a] has RMS a / sqrt(3).
        const double a = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0);
        for (int i = 0; i < Frames(ms); ++i, ++m_t) {
            for (int c = 0; c < kChannels; ++c) {
                m_seed = m_seed * 1664525u + 1013904223u;
                const double u = static_cast<double>(m_seed) / 4294967295.0 * 2.0 - 1.0;
                m_samples.push_back(ToSample(a * u));
            }
        }
        return *this;
    }

    SignalBuilder& Silence(int ms) {
        m_samples.insert(m_samples.end(), static_cast<std::size_t>(Frames(ms)) * kChannels, 0);
        m_t += Frames(ms);
        return *this;
    }

    const std::vector<std::int16_t>& Samples() const { return m_samples; }

private:
    static int Frames(int ms) { return kRate * ms / 1000; }

    static std::int16_t ToSample(double v) {
        return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }

    void Push(std::int16_t v, Side side) {
        m_samples.push_back(side == Side::Send ? std::int16_t{0} : v);
        m_samples.push_back(side == Side::Recv ? std::int16_t{0} : v);
    }

    std::vector<std::int16_t> m_samples;
    long m_t = 0;
    std::uint32_t m_seed = 12345;
};

}  // namespace km7tlib::test
