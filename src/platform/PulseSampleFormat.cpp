/*
 * Maps a wave format record onto libpulse's sample specification and accepts it only when its
 * fields agree with each other. An empty result means refusal; PulseWaveIn::OpenStream then puts
 * the descriptive text into its error.
 */
#include "PulseSampleFormat.h"

#include <cstdint>

namespace km7t {

namespace {

constexpr std::uint16_t kFormatPcm = 1;

}  // namespace

std::optional<pa_sample_spec> SampleSpecOf(const WaveFormatRecord& format) {
    if (format.wFormatTag != kFormatPcm) return std::nullopt;
    pa_sample_spec sampleSpec{};
    if (format.wBitsPerSample == 16) {
        sampleSpec.format = PA_SAMPLE_S16LE;
    } else if (format.wBitsPerSample == 8) {
        sampleSpec.format = PA_SAMPLE_U8;
    } else {
        return std::nullopt;
    }
    // Checked before the narrowing to 8 bits, which would turn 257 channels into 1.
    if (format.nChannels == 0 || format.nChannels > PA_CHANNELS_MAX) return std::nullopt;
    sampleSpec.channels = static_cast<std::uint8_t>(format.nChannels);
    sampleSpec.rate = format.nSamplesPerSec;
    // Leaves the limits of the rate to libpulse, which refuses 0 among others.
    if (!pa_sample_spec_valid(&sampleSpec)) return std::nullopt;
    // Bytes per frame: 2 channels of 16 bits give 4.
    const std::uint32_t blockAlign = format.nChannels * format.wBitsPerSample / 8u;
    if (format.nBlockAlign != blockAlign) return std::nullopt;
    // Multiplied in 64 bits so that a high rate cannot wrap round to a matching value. At 8000 Hz
    // and 4 bytes per frame the record must say 32000.
    if (format.nAvgBytesPerSec != static_cast<std::uint64_t>(sampleSpec.rate) * blockAlign)
        return std::nullopt;
    return sampleSpec;
}

std::string DescribeWaveFormat(const WaveFormatRecord& f) {
    return "format tag " + std::to_string(f.wFormatTag) + ", " + std::to_string(f.nChannels) +
           " channels, " + std::to_string(f.nSamplesPerSec) + " Hz, " +
           std::to_string(f.wBitsPerSample) + " bits, block align " +
           std::to_string(f.nBlockAlign) + ", " + std::to_string(f.nAvgBytesPerSec) +
           " bytes per second";
}

}  // namespace km7t
