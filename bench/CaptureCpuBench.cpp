// CPU time of the recorder's capture path (device, buffers, WAV writing)
// over a stretch of capture, beside parec recording the same source for the
// same time. Needs a sound server with a KM-7T adapter (bench/capture-cpu
// starts the virtual one).
//
//   bench_capture_cpu [seconds] [pcm|ulaw]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "audio/CaptureEngine.h"
#include "platform/PulseWaveIn.h"
#include "platform/SoundDevices.h"
#include "platform/WorkerThread.h"

// Runs both recorders at once: parec as a child process, the engine on a worker thread of this
// process while the main thread sleeps. The recorder's cost is the difference of two usage
// readings of this process; parec's arrives when the child is reaped. The second reading therefore
// follows the wait for the capture thread, and parec is signalled before it is waited for.
extern char** environ;

using namespace km7t;
using namespace std::chrono;

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
// User plus system time, so work the kernel does for a process counts too: 1.25 s user and 0.5 s
// system give 1.75.
double CpuOf(const rusage& r) { return Seconds(r.ru_utime) + Seconds(r.ru_stime); }

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool ulaw = argc > 2 && std::strcmp(argv[2], "ulaw") == 0;
    const auto dir = std::filesystem::temp_directory_path() / ("km7t-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    auto block = std::make_unique<SettingsRecord>();
    std::memset(block.get(), 0, sizeof *block);
    SetBlockText(block->szTempFolder, dir.string());
    block->RecMode = 2;
    block->RecFormat = ulaw ? 1 : 0;
    PulseSoundDevices devices;
    DeviceEnumeration enumeration(*block, devices);
    if (enumeration.EnumRecDevices() != 0) {
        std::fprintf(stderr, "no KM-7T capture source on the sound server\n");
        return 1;
    }
    const std::string source = enumeration.captureDeviceNames().at(0);

    // parec on the same source, for the same time.
    const std::string dev = "--device=" + source;
    // parec takes 16-bit PCM in either mode, so with ulaw the encoding weighs on the recorder's
    // side alone. The closing nullptr ends the argument list for posix_spawnp.
    const char* parecArgs[] = {"parec", dev.c_str(), "--rate=8000", "--channels=2",
                               "--format=s16le", "--raw", "/dev/null", nullptr};
    pid_t parec = 0;
    if (posix_spawnp(&parec, "parec", nullptr, nullptr, const_cast<char**>(parecArgs), environ) != 0) {
        std::fprintf(stderr, "cannot start parec\n");
        return 1;
    }

    PulseWaveIn waveIn;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    SystemClock clock;
    SystemSleeper sleeper;
    CaptureEngine engine({*block, enumeration, waveIn, boxes, log, clock, sleeper, {}});
    rusage before{};
    // RUSAGE_SELF sums all threads of this process and leaves out children, so parec does not leak
    // into the figure; device enumeration is already spent by now and drops out of the difference.
    getrusage(RUSAGE_SELF, &before);
    auto thread = WorkerThread::Create([&] { return static_cast<std::uint32_t>(engine.CaptureRun()); });
    thread->Resume();
    std::this_thread::sleep_for(seconds * 1s);
    engine.RequestStop();
    thread->Wait(10s);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    ::kill(parec, SIGTERM);
    int status = 0;
    rusage parecUsage{};
    // Covers parec's whole life, its start-up included, unlike the recorder's figure.
    wait4(parec, &status, 0, &parecUsage);

    const double ours = CpuOf(after) - CpuOf(before);
    const double theirs = CpuOf(parecUsage);
    // 0.30 s against 0.20 s prints ratio 1.50; a parec time of zero prints 0.00 instead of
    // dividing.
    std::printf("capture %d s (%s): recorder %.3f s CPU, parec %.3f s CPU, ratio %.2f, %u bytes written\n",
                seconds, ulaw ? "u-law" : "PCM", ours, theirs, theirs > 0 ? ours / theirs : 0.0,
                engine.recordedDataLength());
    std::filesystem::remove_all(dir);
    return 0;
}
