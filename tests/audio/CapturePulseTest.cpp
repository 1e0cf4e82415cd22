// The capture engine on the virtual adapter's real sound server: a known
// signal played into the telephone line arrives in the capture file sample
// for sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "TestSupport.h"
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
    std::vector<std::int16_t> signal(4000 * 2);
    std::uint32_t x = 12345;
    for (auto& s : signal) {
        x = x * 1103515245u + 12345u;
        s = static_cast<std::int16_t>((x >> 8) & 0x3FFF) - 0x2000;
    }
    const fs::path feed = dir / "signal.wav";
    WavFileWriter writer;
    ASSERT_TRUE(writer.Create(feed, WaveFormatRecord{1, 2, 8000, 32000, 4, 16, 0}));
    ASSERT_TRUE(writer.Append(signal.data(), signal.size() * 2));
    writer.Close();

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
    const std::string fed(reinterpret_cast<const char*>(signal.data()), signal.size() * 2);
    const auto at = data.find(fed.substr(0, 400));
    ASSERT_NE(at, std::string::npos) << "the start of the signal is not in the file";
    EXPECT_EQ(at % 4, 0u) << "on a frame boundary";
    EXPECT_EQ(data.substr(at, fed.size()), fed) << "every sample as played";
}

}  // namespace
}  // namespace km7t
