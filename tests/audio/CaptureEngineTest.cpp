#include "audio/CaptureEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "CaptureEngineFixture.h"
#include "audio/MuLaw.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::CaptureEngineTest;
using test::Signal;
using test::WaitFor;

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

TEST_F(CaptureEngineTest, TheDeviceCloseIsLoggedAndALateBufferIsNotWritten) {
    Start();
    Feed(Signal(8000));
    ASSERT_EQ(Stop(), 0u);
    const auto closes = [this] {
        int n = 0;
        for (const auto& [text, number] : log.lines()) n += text == "(録C)Catch WIM_CLOSE";
        return n;
    };
    EXPECT_EQ(closes(), 1);

    // A start that fails lets go of the device; a buffer the sound system
    // hands back after that is only logged.
    waveIn.startResult = IWaveIn::kFailed;
    block->nRecordingState = 1;
    ASSERT_EQ(engine->CaptureRun(), CaptureEngine::kStartFailed);
    EXPECT_EQ(closes(), 2);
    Message msg;
    while (PeekMessage(msg, PM_REMOVE)) {
    }
    std::vector<std::uint8_t> bytes(64, 1);
    WaveBuffer late{bytes.data(), bytes.size(), bytes.size(), 0, false};
    waveIn.HandBackLate(&late);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().first, "m_hWaveIn = NULL");
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "nothing posted to write";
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
