// The capture engine on the virtual adapter's real sound server: a known
// signal played into the telephone line arrives in the capture file whole
// and in order: sample for sample where the server hands it through
// unchanged (PulseAudio), in shape and level every 20 ms where it resamples
// it (PipeWire: the line's 8 kHz to its 48 kHz devices and back).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "LineFeed.h"
#include "TestSupport.h"
#include "e2e/SpeechMatch.h"
#include "audio/CaptureEngine.h"
#include "platform/PulseWaveIn.h"
#include "platform/SoundDevices.h"
#include "platform/WorkerThread.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::WaitFor;

TEST(CapturePulse, AFedSignalArrivesInTheFileSampleForSample) {
    const char* vaDir = std::getenv("KM7T_VA_DIR");
    ASSERT_NE(vaDir, nullptr) << "runs under the virtual adapter fixture";
    test::TempDir dir;
    auto block = std::make_unique<SettingsRecord>();
    std::memset(block.get(), 0, sizeof *block);
    SetBlockText(block->szTempFolder, dir.path().string());
    SetBlockText(block->SerialNumber, "00123");
    block->RecMode = 2;
    PulseSoundDevices devices;
    DeviceEnumeration enumeration(*block, devices);
    PulseWaveIn waveIn;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    SystemClock clock;
    SystemSleeper sleeper;
    CaptureEngine engine({*block, enumeration, waveIn, boxes, log, clock, sleeper, {}});

    // Half a second of a signal that never repeats within itself.
    const std::vector<std::int16_t> signal = test::BandLimitedSignal(4000, 12345);
    const fs::path feed = dir / "signal.wav";
    ASSERT_TRUE(test::WriteLineFeed(feed, signal));

    // Sample for sample only at full volume; other tests on this server set
    // the adapter's volumes as the recorder does.
    ASSERT_EQ(std::system("pactl set-source-volume km7t_mic 100%"), 0);

    block->nRecordingState = 1;
    auto thread = WorkerThread::Create([&] { return static_cast<std::uint32_t>(engine.CaptureRun()); });
    ASSERT_TRUE(thread && thread->Resume());
    ASSERT_TRUE(WaitFor([&] { return block->nRecordingState == 2; }, 5000ms));
    const std::string play = "paplay --device=km7t_feed '" + feed.string() + "'";
    ASSERT_EQ(std::system(play.c_str()), 0);
    // What was played reaches the mic within the stream's latency: a second
    // more of capture after the player is done holds it, however busy the
    // machine was.
    const std::uint32_t played = engine.recordedDataLength();
    ASSERT_TRUE(WaitFor([&] { return engine.recordedDataLength() >= played + 32000; }, 5000ms));
    engine.RequestStop();
    ASSERT_EQ(thread->Wait(5000ms), WorkerThread::WaitResult::kSignalled);
    ASSERT_EQ(thread->ExitCode(), 0u);

    const std::string data = test::ReadBytes(engine.capturePath()).substr(kWavHeaderSize);
    if (e2etest::SamplesPassUnchanged()) {
        const std::string fed(reinterpret_cast<const char*>(signal.data()), signal.size() * 2);
        const auto at = data.find(fed.substr(0, 400));
        ASSERT_NE(at, std::string::npos) << "the start of the signal is not in the file";
        EXPECT_EQ(at % 4, 0u) << "on a frame boundary";
        EXPECT_EQ(data.substr(at, fed.size()), fed) << "every sample as played";
        return;
    }
    // Resampled: found by its shape; then every 20 ms of it in place, in its
    // shape and within 1 dB. A lost or doubled piece moves the rest out of
    // place, a swapped channel or a frame split leaves no shape at all.
    std::vector<std::int16_t> captured(data.size() / 2);
    std::memcpy(captured.data(), data.data(), captured.size() * 2);
    const auto at = e2etest::FindSpeech(captured, signal, 0);
    ASSERT_TRUE(at) << "the signal is not in the file";
    // In place the pieces come back at 0.94 to 0.97 (the resamplers leave the
    // line a fraction of a sample off); one frame off, this signal's own
    // correlation is 0.67, so 0.9 tells the two apart.
    constexpr e2etest::ShapeTolerance kResampled{320, 0.9, 1.122};
    std::string why;
    EXPECT_TRUE(e2etest::ShapeMatches(captured, *at, signal, 0, signal.size(), kResampled, why))
        << why;
}

}  // namespace
}  // namespace km7t
