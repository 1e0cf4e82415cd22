// CPU time of the recorder's playback path (WAV mapping, the three circulating
// blocks, the wave-out layer, the play thread) playing a file through the
// adapter's output, beside paplay playing the same file on the same sink.
// Needs a sound server with a KM-7T adapter (bench/playback-cpu starts the
// virtual one).
//
//   bench_playback_cpu [seconds]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/Km7tLibrary.h"
#include "audio/PlaybackRun.h"
#include "platform/PulseWaveOut.h"
#include "platform/RecorderMessages.h"
#include "platform/SoundDevices.h"
#include "settings/WavHeader.h"

extern char** environ;

using namespace km7t;
using namespace std::chrono;

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}
double CpuOf(const rusage& r) {
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}
double Since(steady_clock::time_point t) {
    return duration<double>(steady_clock::now() - t).count();
}

constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};

// Speech-like sound on both sides of the line: a voiced tone whose pitch
// glides between 100 and 220 Hz with a few harmonics, in syllables of about
// 200 ms and pauses, over a little line noise; the send side (right) is a
// quieter, different voice.
void WriteSpeechWav(const std::filesystem::path& file, int seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds) * 8000;
    std::vector<std::int16_t> samples(frames * 2);
    std::uint32_t noise = 12345;
    double phaseL = 0, phaseR = 0;
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / 8000;
        const double syllable = std::sin(kTwoPi * 2.3 * t);  // ~4.6 syllables a second
        const double envelope = syllable > 0 ? syllable : 0;
        const double pause = std::fmod(t, 3.7) < 3.0 ? 1.0 : 0.0;  // a breath now and then
        phaseL += kTwoPi * (160 + 60 * std::sin(kTwoPi * 0.7 * t)) / 8000;
        phaseR += kTwoPi * (120 + 20 * std::sin(kTwoPi * 0.4 * t)) / 8000;
        double left = 0, right = 0;
        for (int h = 1; h <= 5; ++h) {
            left += std::sin(h * phaseL) / h;
            right += std::sin(h * phaseR + 0.5 * h) / h;
        }
        noise = noise * 1103515245u + 12345u;
        const double hiss = static_cast<double>(static_cast<int>((noise >> 16) & 0xFF) - 128);
        samples[2 * n] = static_cast<std::int16_t>(6000 * envelope * pause * left + hiss);
        samples[2 * n + 1] =
            static_cast<std::int16_t>(2500 * envelope * (1 - pause) * right + hiss);
    }
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    const auto header = WavHeader(kLine, bytes);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        std::perror(file.c_str());
        std::exit(1);
    }
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(samples.data(), 1, bytes, f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_playback_cpu [seconds]\n");
        return 2;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("km7t-bench-play-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "speech.wav";
    WriteSpeechWav(file, seconds);

    auto block = std::make_unique<SettingsRecord>();
    std::memset(block.get(), 0, sizeof *block);
    PulseSoundDevices devices;
    DeviceEnumeration enumeration(*block, devices);
    if (enumeration.EnumPlayDevices() != 0) {
        std::fprintf(stderr, "no KM-7T playback device on the sound server\n");
        return 1;
    }
    const std::string sink = enumeration.playbackDeviceNames().at(0);

    // The recorder's path: the engine on the wave-out layer, driven by a play
    // thread that tells a window of this thread when it is done. The line
    // switch is left out: the library is never called here.
    PulseWaveOut waveOut;
    Km7tLibrary library;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    PlaybackEngine engine({*block, enumeration, waveOut, library, boxes, log});
    PlaybackRun run({engine, boxes, log});
    bool finished = false;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        if (m.message == WM_KM7T_EVENT && m.lParam == static_cast<LPARAM>(CMD_PlayerFinishedCMD))
            finished = true;
        return LRESULT{0};
    });

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto ourStart = steady_clock::now();
    if (run.Start(file.string(), window.hwnd()) != PlaybackRun::kOk) {
        std::fprintf(stderr, "the play thread did not start\n");
        return 1;
    }
    // Blocks in GetMessage: the waiting costs nothing.
    const auto limit = steady_clock::now() + std::chrono::seconds(seconds + 30);
    while (!finished && steady_clock::now() < limit) {
        Message msg;
        if (GetMessage(msg, 1000ms) == GetMessageResult::kMessage) DispatchMessage(msg);
    }
    SystemSleeper sleeper;
    run.Wait(sleeper, 10s);
    const double ourWall = Since(ourStart);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (!finished || engine.endReason() != PlaybackEngine::kEndPlayed) {
        std::fprintf(stderr, "the playback did not play to its end (end reason %d): %s\n",
                     engine.endReason(), GetEngineStatus(*block).c_str());
        return 1;
    }

    // paplay on the same sink with the same file.
    const std::string device = "--device=" + sink;
    const std::string path = file.string();
    const char* paplayArgs[] = {"paplay", device.c_str(), path.c_str(), nullptr};
    pid_t paplay = 0;
    const auto theirStart = steady_clock::now();
    if (posix_spawnp(&paplay, "paplay", nullptr, nullptr, const_cast<char**>(paplayArgs),
                     environ) != 0) {
        std::fprintf(stderr, "cannot start paplay\n");
        return 1;
    }
    int status = 0;
    rusage paplayUsage{};
    wait4(paplay, &status, 0, &paplayUsage);
    const double theirWall = Since(theirStart);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "paplay failed\n");
        return 1;
    }

    const double ours = CpuOf(after) - CpuOf(before);
    const double theirs = CpuOf(paplayUsage);
    std::printf(
        "playback %d s on %s: recorder %.3f s CPU (%.2f s wall), paplay %.3f s CPU (%.2f s wall), "
        "ratio ours/paplay %.2f (goal <= 1.5)\n",
        seconds, sink.c_str(), ours, ourWall, theirs, theirWall, theirs > 0 ? ours / theirs : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
