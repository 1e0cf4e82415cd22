// Cutting the trailing silence off a finished recording, for files of one
// minute, ten minutes and one hour of 8 kHz stereo 16-bit sound. The cut
// truncates the file and rewrites two header fields, so its time must not
// grow with the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/WavFile.h"

namespace {

using namespace km7t;

void BM_SilenceCut(benchmark::State& state) {
    const std::uint64_t seconds = static_cast<std::uint64_t>(state.range(0));
    const std::uint64_t dataLength = seconds * 32000;
    char tmpl[] = "/tmp/km7t-bench-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    const std::filesystem::path file = tmpl;
    const WaveFormatRecord pcm{1, 2, 8000, 32000, 4, 16, 0};
    const std::uint64_t cut = 10 * 32000;
    for (auto _ : state) {
        state.PauseTiming();
        // A file of the full length (sparse: its size is what matters).
        WavFileWriter writer;
        writer.Create(file, pcm);
        writer.Close();
        std::filesystem::resize_file(file, kWavHeaderSize + dataLength);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CutTrailingBytes(file, cut));
    }
    std::filesystem::remove(file);
    state.SetLabel(std::to_string(seconds) + " s of sound");
}
BENCHMARK(BM_SilenceCut)->Arg(60)->Arg(600)->Arg(3600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
