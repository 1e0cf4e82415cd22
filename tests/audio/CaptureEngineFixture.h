#pragma once
// The capture engine on a thread of its own, with a capture device the test
// feeds (FakeWaveIn), scripted boxes, a memory log and virtual pauses.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "TestSupport.h"
#include "audio/CaptureEngine.h"
#include "fakes/FakeDevices.h"
#include "fakes/FakeWaveIn.h"
#include "platform/WorkerThread.h"

namespace km7t::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A recognisable stereo signal: left and right differ, every sample differs
// from its neighbours.
inline std::vector<std::int16_t> Signal(std::size_t frames, int offset = 0) {
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<std::int16_t>((static_cast<int>(i) * 37 + offset) % 65536 - 32768);
        s[2 * i + 1] = static_cast<std::int16_t>(-(static_cast<int>(i) * 11 % 30000) - offset);
    }
    return s;
}

class CaptureEngineTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    TableSoundDevices devices;
    std::unique_ptr<DeviceEnumeration> enumeration;
    FakeWaveIn waveIn;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    ManualClock clock{FromLocal(2018, 2, 9, 12, 34, 56)};
    VirtualSleeper sleeper;
    double gain[2] = {1.0, 1.0};  // the recording gain the engine is given
    std::unique_ptr<CaptureEngine> engine;
    std::unique_ptr<WorkerThread> thread;

    void SetUp() override {
        std::memset(block.get(), 0, sizeof *block);
        devices.capture = {
            SoundDevice{7, "km7t_mic", "Mic (KM-7T_00012)", 2, kServerWaveFormats, {}, {}}};
        SetBlockText(block->szTempFolder, dir.path().string());
        SetBlockText(block->SerialNumber, "00012");
        SetBlockText(block->ExtensionNumber, "00201");
        SetBlockText(block->BaseNumber, "00001");
        block->RecMode = 2;
        block->RecStopInterval = 1;
        enumeration = std::make_unique<DeviceEnumeration>(*block, devices);
        engine = std::make_unique<CaptureEngine>(CaptureEngine::Parts{
            *block, *enumeration, waveIn, boxes, log, clock, sleeper,
            [this](double& left, double& right) {
                left = gain[0];
                right = gain[1];
            }});
    }
    void TearDown() override {
        if (thread) {
            engine->RequestStop();
            thread->Wait(5000ms);
        }
    }

    void Start() {
        block->nRecordingState = 1;  // as the starter sets it
        thread = WorkerThread::Create([this] { return static_cast<std::uint32_t>(engine->CaptureRun()); });
        ASSERT_TRUE(thread);
        ASSERT_TRUE(thread->Resume());
        ASSERT_TRUE(WaitFor([this] { return block->nRecordingState == 2; }));
    }
    // Feeds the whole signal, waiting for buffers to come back when all
    // three are full.
    void Feed(const std::vector<std::int16_t>& s) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        std::size_t left = s.size() * 2;
        while (left > 0) {
            ASSERT_TRUE(WaitFor([this] { return waveIn.queued() > 0; }));
            const std::size_t n = waveIn.Feed(p, left);
            p += n;
            left -= n;
        }
    }
    std::uint32_t Stop() {
        engine->RequestStop();
        EXPECT_EQ(thread->Wait(5000ms), WorkerThread::WaitResult::kSignalled);
        const std::uint32_t code = thread->ExitCode();
        thread.reset();
        return code;
    }
    std::string Data() const {
        return ReadBytes(engine->capturePath()).substr(kWavHeaderSize);
    }
    void ExpectConsistentLengths() const {
        WaveFormatRecord f{};
        std::uint32_t riff = 0, data = 0;
        ASSERT_TRUE(ReadWavHeader(engine->capturePath(), f, riff, data));
        const auto size = fs::file_size(engine->capturePath());
        EXPECT_EQ(riff, size - 8);
        EXPECT_EQ(data, size - kWavHeaderSize);
    }
};

// Files of this process cannot grow past `bytes` while it lives: writes
// beyond are cut short (then fail with EFBIG), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

}  // namespace km7t::test
