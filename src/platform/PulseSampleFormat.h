#pragma once
// The PCM wave formats the wave-in and wave-out layers open their libpulse
// streams in: the one place that maps a wave format record onto libpulse's
// sample format.
#include <pulse/sample.h>

#include <optional>
#include <string>

#include "platform/WaveFormat.h"

namespace km7t {

// The sample format libpulse plays or records `format` in: 16-bit signed
// little-endian or 8-bit unsigned PCM, any rate and channel count libpulse
// takes. Nothing when it is no such format or its block align and average
// bytes per second do not agree with it.
std::optional<pa_sample_spec> SampleSpecOf(const WaveFormatRecord& format);

// "format tag 1, 2 channels, 8000 Hz, 16 bits, ..." for error texts.
std::string DescribeWaveFormat(const WaveFormatRecord& format);

}  // namespace km7t
