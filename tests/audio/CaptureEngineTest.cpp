#include "audio/CaptureEngine.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include "PumpMessages.h"
#include "TestSupport.h"
#include "audio/MuLaw.h"
#include "fakes/FakeDevices.h"
#include "fakes/FakeWaveIn.h"
#include "platform/WorkerThread.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::WaitFor;

// A recognisable stereo signal: left and right differ, every sample differs
// from its neighbours.
std::vector<std::int16_t> Signal(std::size_t frames, int offset = 0) {
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<std::int16_t>((static_cast<int>(i) * 37 + offset) % 65536 - 32768);
        s[2 * i + 1] = static_cast<std::int16_t>(-(static_cast<int>(i) * 11 % 30000) - offset);
    }
    return s;
}

class CaptureEngineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    test::TableSoundDevices devices;
    std::unique_ptr<DeviceEnumeration> enumeration;
    test::FakeWaveIn waveIn;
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
        return test::ReadBytes(engine->capturePath()).substr(kWavHeaderSize);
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

TEST_F(CaptureEngineTest, PcmFileHoldsEveryCapturedByteUpToTheStop) {
    Start();
    EXPECT_EQ(waveIn.openedId, 7u) << "the first adapter row's device";
    EXPECT_EQ(waveIn.openedFormat.nSamplesPerSec, 8000u);
    EXPECT_EQ(waveIn.openedFormat.nAvgBytesPerSec, 32000u);
    // 3.5 s: more than the three buffers in flight, and a partly filled one
    // at the stop.
    const auto signal = Signal(8000 * 3 + 4000);
    Feed(signal);
    ASSERT_EQ(Stop(), static_cast<std::uint32_t>(CaptureEngine::kOk));

    EXPECT_EQ(engine->captureName(),
              "00012-20180209123456_20180209123456_12_201_1_STEREO_.wav");
    EXPECT_EQ(fs::path(engine->capturePath()).parent_path(), dir.path());
    const std::string bytes = test::ReadBytes(engine->capturePath());
    ASSERT_GE(bytes.size(), kWavHeaderSize);
    const WaveFormatRecord pcm{1, 2, 8000, 32000, 4, 16, 0};
    const auto header = WavHeader(pcm, static_cast<std::uint32_t>(signal.size() * 2));
    EXPECT_EQ(bytes.substr(0, kWavHeaderSize), std::string(header.begin(), header.end()));
    EXPECT_EQ(Data(), std::string(reinterpret_cast<const char*>(signal.data()), signal.size() * 2));
    EXPECT_EQ(engine->recordedDataLength(), signal.size() * 2);
    EXPECT_EQ(GetBlockText(block->szCaptureName), engine->captureName());
    EXPECT_EQ(GetBlockText(block->szCurrentFileName), engine->captureName());
    EXPECT_EQ(engine->progress.load(), kProgressReturning);
    EXPECT_FALSE(waveIn.IsOpen());
}

TEST_F(CaptureEngineTest, MuLawFileHoldsOneByteASample) {
    block->RecFormat = 1;
    Start();
    const auto signal = Signal(8000 * 2 + 1000, 5);
    Feed(signal);
    ASSERT_EQ(Stop(), 0u);

    WaveFormatRecord f{};
    std::uint32_t riff = 0, data = 0;
    ASSERT_TRUE(ReadWavHeader(engine->capturePath(), f, riff, data));
    EXPECT_EQ(f.wFormatTag, 7);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.wBitsPerSample, 8);
    EXPECT_EQ(data, signal.size()) << "half the captured bytes";
    EXPECT_EQ(block->captureFormat.wFormatTag, 7) << "the block's copy names the file format";
    const std::string bytes = Data();
    ASSERT_EQ(bytes.size(), signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(bytes[i]), LinearToMuLaw(signal[i])) << i;
}

// The recording volumes scale each side of the line in the file, with
// clipping at full scale, in both file formats; the gain is asked once per
// recording.
TEST_F(CaptureEngineTest, TheRecordingGainScalesEachSideAndClips) {
    const std::vector<std::int16_t> line = {1000, 1000, 20000, -20000, -30000, 32767, 0, -1};
    const std::vector<std::int16_t> scaled = {2000, 500, 32767, -10000, -32768, 16384, 0, -1};
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        block->RecFormat = format;
        gain[0] = 2.0;  // receive, left
        gain[1] = 0.5;  // send, right
        Start();
        gain[0] = gain[1] = 1.0;  // a change while recording waits for the next one
        std::vector<std::int16_t> signal;
        for (int i = 0; i < 2000; ++i) signal.insert(signal.end(), line.begin(), line.end());
        Feed(signal);
        ASSERT_EQ(Stop(), 0u);
        const std::string bytes = Data();
        ASSERT_EQ(bytes.size(), format == 0 ? signal.size() * 2 : signal.size());
        for (std::size_t i = 0; i < line.size() * 3; ++i) {
            const std::int16_t want = scaled[i % scaled.size()];
            if (format == 0) {
                std::int16_t got;
                std::memcpy(&got, bytes.data() + 2 * i, 2);
                EXPECT_EQ(got, want) << i;
            } else {
                EXPECT_EQ(static_cast<std::uint8_t>(bytes[i]), LinearToMuLaw(want)) << i;
            }
        }
    }
}

TEST_F(CaptureEngineTest, PauseKeepsTheFileFromGrowingAndRecordingGoesOnAfterIt) {
    Start();
    Feed(Signal(8000));
    ASSERT_TRUE(WaitFor([this] { return engine->recordedDataLength() == 32000; }));
    engine->paused = 1;
    Feed(Signal(8000, 1));
    ASSERT_TRUE(WaitFor([this] { return waveIn.queued() == CaptureEngine::kBufferCount; }))
        << "buffers keep circulating while paused";
    EXPECT_EQ(engine->recordedDataLength(), 32000u);
    engine->paused = 0;
    Feed(Signal(8000, 2));
    ASSERT_EQ(Stop(), 0u);
    EXPECT_EQ(engine->recordedDataLength(), 64000u);
    ExpectConsistentLengths();
}

TEST_F(CaptureEngineTest, AutomaticRecordingLosesExactlyTheSilenceInterval) {
    block->RecMode = 0;
    block->RecStopInterval = 1;
    Start();
    const auto signal = Signal(8000 * 3);
    Feed(signal);
    ASSERT_EQ(Stop(), 0u);
    EXPECT_EQ(engine->recordedDataLength(), 96000u) << "as recorded, before the cut";
    EXPECT_EQ(fs::file_size(engine->capturePath()), kWavHeaderSize + 96000 - 32000);
    ExpectConsistentLengths();
    EXPECT_EQ(Data(), std::string(reinterpret_cast<const char*>(signal.data()), 64000));
    EXPECT_EQ(GetBlockText(block->szDeviceStatus),
              "in thread:mmioClose() WAVE ファイルをクローズしました。len=0  NonVoiceLen=32000");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CaptureEngineTest, NoCutWhenTheFileIsShorterOrTheModeOrStopSaySo) {
    struct Case {
        const char* name;
        int recMode;
        int forced;
        int interval;
        bool message;
    } cases[] = {
        {"shorter than the interval", 0, 0, 10, true},
        {"manual stop mode", 1, 0, 1, false},
        {"manual mode", 2, 0, 1, false},
        {"forced stop", 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t boxesBefore = boxes.shown().size();
        block->RecMode = c.recMode;
        block->RecStopInterval = c.interval;
        engine->forcedStop = c.forced;
        Start();
        Feed(Signal(8000 * 2));
        ASSERT_EQ(Stop(), 0u);
        EXPECT_EQ(fs::file_size(engine->capturePath()), kWavHeaderSize + 64000);
        ExpectConsistentLengths();
        EXPECT_EQ(boxes.shown().size() - boxesBefore, c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes.shown().back().text,
                      "録音ファイル作成エラー：録音データサイズ＜無音データサイズ");
        } else {
            EXPECT_NE(GetBlockText(block->szDeviceStatus).find("NonVoiceLen=32000"),
                      std::string::npos);
        }
    }
}

TEST_F(CaptureEngineTest, AFileLeftBehindMidRecordingIsAValidWav) {
    Start();
    Feed(Signal(8000 + 800));  // four whole buffers of a quarter second
    ASSERT_TRUE(WaitFor([this] { return engine->recordedDataLength() == 32000; }));
    // As a crash would leave it: read while the capture still runs.
    ExpectConsistentLengths();
    EXPECT_EQ(fs::file_size(engine->capturePath()), kWavHeaderSize + 32000);
}

TEST_F(CaptureEngineTest, FailuresToOpenEndTheThreadWithoutRaisingTheRunningFlag) {
    struct Case {
        const char* name;
        bool adapter;
        int openResult;
        int startResult;
        int want;
    } cases[] = {
        {"no adapter", false, IWaveIn::kOk, IWaveIn::kOk, CaptureEngine::kOpenFailed},
        {"device refuses", true, IWaveIn::kNoDevice, IWaveIn::kOk, CaptureEngine::kOpenFailed},
        {"device does not start", true, IWaveIn::kOk, IWaveIn::kFailed,
         CaptureEngine::kStartFailed},
    };
    const auto adapter = devices.capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices.capture = c.adapter ? adapter : std::vector<SoundDevice>{};
        waveIn.openResult = c.openResult;
        waveIn.startResult = c.startResult;
        sleeper.Clear();
        block->nRecordingState = 1;
        std::atomic<bool> sawRunning{false};
        std::atomic<bool> watching{true};
        std::thread watcher([&] {
            while (watching)
                if (engine->captureRunning.load() == 1) sawRunning = true;
        });
        EXPECT_EQ(engine->CaptureRun(), c.want);
        watching = false;
        watcher.join();
        EXPECT_EQ(engine->captureRunning.load(), 0);
        EXPECT_FALSE(waveIn.IsOpen()) << "a failed start closes the device again";
        EXPECT_EQ(block->nRecordingState, 1) << "never reaches recording";
        if (c.want == CaptureEngine::kOpenFailed) {
            EXPECT_FALSE(sawRunning.load());
            EXPECT_EQ(sleeper.sleeps(), std::vector{100ms});
        }
        if (!c.adapter) {
            EXPECT_EQ(GetBlockText(block->szEngineStatus),
                      "::サウンド入力デバイス(0)のオープンに失敗しました。");
        }
        if (c.openResult == IWaveIn::kNoDevice) {
            EXPECT_EQ(GetBlockText(block->szDeviceStatus),
                      "KM7Tデバイスが変更されています。再設定してください。PNO=0 AudioDeviceID=0)");
        }
    }
}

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

TEST_F(CaptureEngineTest, AFullDiskLeavesAValidWavOfTheWholeFramesAndStopsWriting) {
    // The second quarter-second buffer fits only in part, and not on a frame.
    constexpr std::uint32_t kKept = 8000 + 2000;
    std::vector<Message> posted;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        posted.push_back(m);
        return LRESULT{0};
    });
    block->hWinReturn = static_cast<std::int32_t>(window.hwnd());
    const auto signal = Signal(3 * 8000);
    {
        FileSizeLimit limit(kWavHeaderSize + kKept + 2);
        Start();
        Feed(signal);
        ASSERT_TRUE(WaitFor([this] { return !log.lines().empty() && !boxes.shown().empty(); }));
        engine->RequestStop();
        ASSERT_EQ(thread->Wait(5000ms), WorkerThread::WaitResult::kSignalled);
        thread.reset();
    }
    ExpectConsistentLengths();
    const std::string bytes = test::ReadBytes(engine->capturePath());
    ASSERT_EQ(bytes.size(), kWavHeaderSize + kKept);
    EXPECT_EQ(std::memcmp(bytes.data() + kWavHeaderSize, signal.data(), kKept), 0)
        << "nothing written over the sound before the failure";

    // Told once, without waiting; the log names the cause and the file.
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].waited);
    EXPECT_EQ(shown[0].text.rfind("録音ファイル書き込みエラー", 0), 0u);
    int errorLines = 0;
    for (const auto& [text, number] : log.lines()) {
        if (text.rfind("録音ファイル書き込みエラー：", 0) != 0) continue;
        ++errorLines;
        EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
        EXPECT_NE(text.find(engine->capturePath()), std::string::npos) << text;
        EXPECT_EQ(number, -1);
    }
    EXPECT_EQ(errorLines, 1);
    test::PumpMessages();
    int aborts = 0;
    for (const Message& m : posted)
        aborts += m.message == WM_KM7T_EVENT && m.lParam == EVT_KM7T_DevAbort;
    EXPECT_EQ(aborts, 1);
}

TEST_F(CaptureEngineTest, ARunThatCannotMakeItsFileRemovesItAndReportsItsEnd) {
    std::vector<Message> posted;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        posted.push_back(m);
        return LRESULT{0};
    });
    block->hWinReturn = static_cast<std::int32_t>(window.hwnd());
    block->nRecordingState = 1;
    int result = 0;
    {
        FileSizeLimit limit(10);  // not even the header fits
        result = engine->CaptureRun();
    }
    EXPECT_EQ(result, CaptureEngine::kOpenFailed);
    EXPECT_FALSE(waveIn.IsOpen());
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no empty capture file is left behind";
    test::PumpMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_KM7T_CAPTURE_ENDED);
    EXPECT_EQ(static_cast<LPARAM>(posted[0].lParam), static_cast<LPARAM>(CaptureEngine::kOpenFailed));
    EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(CurrentThreadId()));
}

TEST(FormatText, ParsesRateChannelsAndBits) {
    WaveFormatRecord f{};
    f.nChannels = 2;
    ASSERT_TRUE(ParseFormatText("8 kHz, stereo, 16-bit", f));
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
    ASSERT_TRUE(ParseFormatText("11.025 kHz, mono, 8-bit", f));
    EXPECT_EQ(f.nSamplesPerSec, 11025u);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nAvgBytesPerSec, 11025u);
    EXPECT_FALSE(ParseFormatText("CCITT u-Law, 8 kHz, stereo, 8-bit", f));
    EXPECT_FALSE(ParseFormatText("", f));
}

}  // namespace
}  // namespace km7t
