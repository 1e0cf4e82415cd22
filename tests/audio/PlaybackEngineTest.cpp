// The playback engine on a fake output device: the test plays the sound
// system's thread (FakeWaveOut::Played hands blocks back on this thread).
#include "audio/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PumpMessages.h"
#include "TestSupport.h"
#include "fakes/FakeDevices.h"
#include "fakes/FakeWaveOut.h"
#include "platform/RecorderMessages.h"
#include "settings/WavHeader.h"

namespace km7t {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 50 frames a second, stereo, 16 bits: one-second blocks of 200 bytes keep
// the files small.
constexpr WaveFormatRecord kFormat{1, 2, 50, 200, 4, 16, 0};
constexpr std::size_t kBlock = 200;

// A counting pattern, so that every byte's place in the file is visible.
Bytes Counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 1);
    return b;
}

// One engine on a fake device, with a notification window on this thread
// that notes the status text each notice finds (a sent notice finds the text
// it goes with).
struct Rig {
    test::TempDir dir;
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    test::TableSoundDevices devices;
    DeviceEnumeration enumeration{*block, devices};
    test::FakeWaveOut waveOut;
    test::ScriptedLibrary library;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    PlaybackEngine engine{{*block, enumeration, waveOut, library, boxes, log}};
    std::vector<std::string> notices;
    ScopedWindow window{CurrentThreadId(), [this](const Message& m) {
                            if (m.message == WM_KM7T_PLAYBACK_NOTICE && m.wParam == 99 &&
                                m.lParam == 0x80FA)
                                notices.push_back(GetEngineStatus(*block));
                            return LRESULT{0};
                        }};

    Rig() {
        std::memset(block.get(), 0, sizeof *block);
        devices.playback = {test::Device(5, "Speaker (KM-7T_00123)")};
        block->hNotifyWindow = static_cast<std::int32_t>(window.hwnd());
    }
    ~Rig() { engine.TearDown(); }

    std::string WriteWav(const Bytes& data, WaveFormatRecord format = kFormat) {
        const auto header = WavHeader(format, static_cast<std::uint32_t>(data.size()));
        std::string bytes(header.begin(), header.end());
        bytes.append(data.begin(), data.end());
        const auto path = (dir / "play.wav").string();
        test::WriteBytes(path, bytes);
        return path;
    }
    int Start(const Bytes& data) {
        engine.setPlayFilePath(WriteWav(data));
        engine.PlayingFlag = 1;
        engine.ResetEndOfPlay();
        return engine.PlayingStart();
    }
    // Plays blocks until the engine ends the run; the blocks played.
    int PlayToTheEnd() {
        for (int n = 0; n < 100; ++n) {
            if (engine.TakeEndOfPlay()) return n;
            if (waveOut.Played(1) == 0) return -1;  // nothing queued, no end
        }
        return -1;
    }
    Bytes AllWritten() const {
        Bytes all;
        for (const auto& b : waveOut.written) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    std::string Status() const { return GetEngineStatus(*block); }
};

// Every block is a whole second; the final one is padded with silence, and
// after data of an exact number of blocks one block of silence follows.
TEST(PlaybackEngine, BlocksCarryTheFileThenSilence) {
    const struct {
        std::size_t dataBytes;
        int initialFullBlocks;  // the count of the set-up status line
    } cases[] = {
        {450, 2},   // two full blocks and a partial one
        {120, 0},   // shorter than one block: one padded block
        {1000, 3},  // five blocks exactly, then one of silence
        {3, 0},     // the least sound a RIFF length above 40 allows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        Rig r;
        const Bytes data = Counting(c.dataBytes);
        ASSERT_EQ(r.Start(data), PlaybackEngine::kOk);
        EXPECT_EQ(r.waveOut.openedId, 5u) << "the first playback row's device";
        EXPECT_EQ(r.waveOut.openedFormat.nAvgBytesPerSec, 200u);
        EXPECT_EQ(r.waveOut.openedFormat.cbSize, 0u);
        EXPECT_EQ(r.engine.playBlockSize(), kBlock);
        EXPECT_EQ(r.Status(), ":: 音声再生開始しました。");

        const std::size_t blocks = c.dataBytes / kBlock + 1;
        EXPECT_EQ(r.PlayToTheEnd(), static_cast<int>(blocks));
        EXPECT_EQ(r.engine.endReason(), PlaybackEngine::kEndPlayed);
        ASSERT_EQ(r.waveOut.written.size(), blocks);
        for (const auto& b : r.waveOut.written) EXPECT_EQ(b.size(), kBlock);
        Bytes expected = data;
        expected.resize(blocks * kBlock, 0);
        EXPECT_EQ(r.AllWritten(), expected);

        test::PumpMessages();  // the posted notice of the device's opening
        ASSERT_EQ(r.notices.size(), 3u);
        EXPECT_EQ(r.notices[0], ":: " + std::to_string(c.initialFullBlocks) +
                                    " 個のイニシャルバッファーのセットアップが完了しました。");
        EXPECT_EQ(r.notices[1], ":: 音声再生開始しました。");

        EXPECT_EQ(r.engine.TearDown(), 0);
        EXPECT_FALSE(r.waveOut.IsOpen());
    }
}

// A stop request is taken up at the next block that comes back, also while
// the final block plays; nothing is queued after it.
TEST(PlaybackEngine, StopEndsTheRunAtTheNextBlockBoundary) {
    const struct {
        const char* name;
        std::size_t dataBytes;
        int playedBeforeStop;
    } cases[] = {
        {"mid-file", 2000, 2},
        {"during the final block", 450, 2},
    };
    const std::string stopped = "::停止ボタンがおされました。hWO=5 hhWO=5";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_EQ(r.Start(Counting(c.dataBytes)), PlaybackEngine::kOk);
        ASSERT_EQ(r.waveOut.Played(c.playedBeforeStop), c.playedBeforeStop);
        EXPECT_FALSE(r.engine.TakeEndOfPlay());
        const std::size_t writes = r.waveOut.written.size();

        r.engine.PlayingFlag = 0;  // the caller's stop
        ASSERT_EQ(r.waveOut.Played(1), 1);
        EXPECT_EQ(r.engine.PlayingFlag.load(), -1);
        EXPECT_TRUE(r.engine.TakeEndOfPlay());
        EXPECT_EQ(r.engine.endReason(), PlaybackEngine::kEndStopped);
        EXPECT_EQ(r.Status(), stopped);
        EXPECT_EQ(r.waveOut.written.size(), writes);

        // The blocks the reset hands back are neither refilled nor counted.
        EXPECT_EQ(r.engine.TearDown(), 0);
        EXPECT_EQ(r.waveOut.written.size(), writes);
        EXPECT_FALSE(r.engine.TakeEndOfPlay());
        EXPECT_EQ(r.Status(), stopped);
        test::PumpMessages();
        EXPECT_EQ(r.notices.size(), 4u) << "opening, set-up, start, and the stop (posted)";
    }
}

// An initial block the device refuses fails the start with -4 (the final
// block too: without it the run would never end); the device stays open for
// the run's teardown.
TEST(PlaybackEngine, AnInitialBlockThatCannotBeQueuedFailsTheStart) {
    const struct {
        std::size_t dataBytes;
        int failingWrite;
    } cases[] = {{1000, 1}, {450, 2}, {120, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingWrite);
        Rig r;
        r.waveOut.failWriteAt = c.failingWrite;
        ASSERT_EQ(r.Start(Counting(c.dataBytes)), PlaybackEngine::kQueueFailed);
        const std::string i = std::to_string(c.failingWrite);
        EXPECT_EQ(r.Status(), ":: イニシャルバッファー(" + i + ")のwaveOutWrite()に失敗しました。");
        ASSERT_EQ(r.notices.size(), 1u);
        EXPECT_EQ(r.notices[0], ":: イニシャルバッファー(" + i + ")：write refused");
        EXPECT_TRUE(r.waveOut.IsOpen());
        EXPECT_EQ(r.engine.TearDown(), 0);
        EXPECT_FALSE(r.waveOut.IsOpen());
    }
}

// The device failing, or refusing a refilled block, ends the run at once.
TEST(PlaybackEngine, AFailingDeviceEndsTheRun) {
    {
        Rig r;
        ASSERT_EQ(r.Start(Counting(2000)), PlaybackEngine::kOk);
        r.waveOut.Played(1);
        r.waveOut.Fail();
        EXPECT_TRUE(r.engine.TakeEndOfPlay());
        EXPECT_EQ(r.engine.endReason(), PlaybackEngine::kEndDeviceFailed);
    }
    {
        Rig r;
        r.waveOut.failWriteAt = 4;  // the second refill
        ASSERT_EQ(r.Start(Counting(2000)), PlaybackEngine::kOk);
        r.waveOut.Played(1);
        EXPECT_FALSE(r.engine.TakeEndOfPlay());
        r.waveOut.Played(1);
        EXPECT_TRUE(r.engine.TakeEndOfPlay());
        EXPECT_EQ(r.engine.endReason(), PlaybackEngine::kEndQueueFailed);
    }
}

// A device that cannot be used closes everything again: the file, and the
// device when it had opened before a later step failed.
TEST(PlaybackEngine, DeviceProblemsLeaveNothingOpen) {
    const std::string refused = "::サウンド出力デバイス(5)のオープンに失敗しました。";
    const struct {
        const char* name;
        bool adapter;
        int openResult;
        WaveFormatRecord format;
        bool notifyWindowGone;
        std::string status;
    } cases[] = {
        {"no adapter output device", false, 0, kFormat, false,
         "::サウンド出力デバイス(0)のオープンに失敗しました。"},
        {"device refuses", true, IWaveOut::kBadFormat, kFormat, false, refused},
        {"no bytes per second", true, 0, {1, 2, 50, 0, 4, 16, 0}, false, refused},
        {"block align disagrees", true, 0, {1, 2, 50, 100, 2, 16, 0}, false, refused},
        {"rate beyond any device", true, 0, {1, 2, 1000000, 4000000, 4, 16, 0}, false, refused},
        {"notice cannot be posted", true, 0, kFormat, true,
         "::サウンド出力デバイス(5)をオープンしました。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (!c.adapter) r.devices.playback.clear();
        r.waveOut.openResult = c.openResult;
        if (c.notifyWindowGone) r.block->hNotifyWindow = 0x7FFFFFF;
        r.engine.setPlayFilePath(r.WriteWav(Counting(300), c.format));
        ASSERT_EQ(r.engine.OpenWavFile(), 0);
        EXPECT_EQ(r.engine.OpenPlayDevice(), -1);
        EXPECT_EQ(r.Status(), c.status);
        r.engine.TearDown();

        EXPECT_EQ(r.engine.PlayingStart(), PlaybackEngine::kDeviceUnusable);
        EXPECT_EQ(r.Status(), ":: 再生デバイスのオープン　OpenPlayDevice()　が失敗しました。");
        EXPECT_FALSE(r.waveOut.IsOpen());
        EXPECT_TRUE(r.waveOut.written.empty());
    }
}

TEST(PlaybackEngine, SwitchRecvLineLogsTheSide) {
    const struct {
        int line;
        std::int32_t libraryResult;
        int rc;
        std::string logLine;
        std::int32_t number;
    } cases[] = {
        {1, 0, 0, "受話ライン切替 PLAY側", 0},
        {0, 0, 0, "受話ライン切替 TEL側", 0},
        {1, KM7T_ERR_NOT_OPEN, -4, "受話ライン切替 ERROR", -4},
        {0, KM7T_ERR_SERVER, -4, "受話ライン切替 ERROR", -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        Rig r;
        r.library.results["SetRecvLine"] = c.libraryResult;
        EXPECT_EQ(r.engine.SwitchRecvLine(c.line), c.rc);
        EXPECT_EQ(r.library.lineArguments, std::vector<std::int32_t>{c.line});
        ASSERT_EQ(r.log.lines().size(), 1u);
        EXPECT_EQ(r.log.lines()[0], std::make_pair(c.logLine, c.number));
    }
}

}  // namespace
}  // namespace km7t
