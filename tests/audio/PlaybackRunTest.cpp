// Playback runs on a fake output device: the play thread is real, the test
// thread owns the caller's window and plays the sound system's thread.
#include "audio/PlaybackRun.h"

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

using namespace std::chrono_literals;
using test::WaitFor;

constexpr WaveFormatRecord kFormat{1, 2, 50, 200, 4, 16, 0};  // 200-byte blocks
const std::string kDeviceMessage = "再生デバイスで、エラーが発生しました。";
const std::string kFileMessage = "再生ファイルが開けませんでした。";
const std::string kThreadEnded = " ::再生スレッド終了しました。";

struct RunRig {
    test::TempDir dir;
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    test::TableSoundDevices devices;
    DeviceEnumeration enumeration{*block, devices};
    test::FakeWaveOut waveOut;
    test::ScriptedLibrary library;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    PlaybackEngine engine{{*block, enumeration, waveOut, library, boxes, log}};
    PlaybackRun run{{engine, boxes, log}};
    int finished = 0;  // CMD_PlayerFinishedCMD received
    ScopedWindow window{CurrentThreadId(), [this](const Message& m) {
                            if (m.message == WM_KM7T_EVENT && m.wParam == 0 &&
                                m.lParam == static_cast<LPARAM>(CMD_PlayerFinishedCMD))
                                ++finished;
                            return LRESULT{0};
                        }};

    RunRig() {
        std::memset(block.get(), 0, sizeof *block);
        devices.playback = {test::Device(5, "Speaker (KM-7T_00123)")};
    }

    std::string WriteWav(std::size_t dataBytes) {
        const auto header = WavHeader(kFormat, static_cast<std::uint32_t>(dataBytes));
        const auto path = (dir / "play.wav").string();
        test::WriteBytes(path, std::string(header.begin(), header.end()) +
                                   std::string(dataBytes, '\x11'));
        return path;
    }
    // Hands back the first block as soon as the play thread has queued it.
    bool FirstBlockPlayed() {
        return WaitFor([this] { return waveOut.Played(1) == 1; });
    }
    // Plays whatever is queued and pumps this thread's messages until the
    // run's end has been heard.
    bool Finished() {
        return WaitFor([this] {
            waveOut.Played(1);
            test::PumpMessages();
            return finished > 0;
        });
    }
};

// However a run ends, the play thread ends, the device and the file are
// closed, the flag and the path are cleared and the window hears it once.
TEST(PlaybackRun, EveryEndingReachesTheWindow) {
    const struct {
        const char* name;
        std::size_t dataBytes;  // 0: no file at all
        int openResult;
        int failWriteAt;
        // After the first block came back (for runs that start); then the
        // blocks play on until the run ends.
        void (*drive)(RunRig&);
        int exitCode;
        std::string box;  // "" for none
        std::string status;
    } cases[] = {
        {"played to its end", 450, 0, -1, [](RunRig&) {}, 0, "", kThreadEnded},
        {"stopped", 2000, 0, -1, [](RunRig& r) { r.run.RequestStop(); }, 0, "", kThreadEnded},
        {"file cannot be opened", 0, 0, -1, nullptr, -1, kFileMessage,
         "::WAVE ファイルのオープンに失敗しました。 ("},
        {"device cannot be opened", 450, IWaveOut::kNoDevice, -1, nullptr, -2, kDeviceMessage,
         ":: 再生デバイスのオープン　OpenPlayDevice()　が失敗しました。"},
        {"an initial block refused", 2000, 0, 1, nullptr, -4, kDeviceMessage, kThreadEnded},
        {"the device fails", 2000, 0, -1, [](RunRig& r) { r.waveOut.Fail(); }, -2,
         kDeviceMessage, kThreadEnded},
        {"a refill refused", 2000, 0, 3, [](RunRig&) {}, -4, kDeviceMessage, kThreadEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig r;
        r.waveOut.openResult = c.openResult;
        r.waveOut.failWriteAt = c.failWriteAt;
        const std::string path =
            c.dataBytes ? r.WriteWav(c.dataBytes) : (r.dir / "missing.wav").string();
        ASSERT_EQ(r.run.Start(path, r.window.hwnd()), PlaybackRun::kOk);
        if (c.drive) {
            ASSERT_TRUE(r.FirstBlockPlayed());
            c.drive(r);
        }
        ASSERT_TRUE(r.Finished());
        SystemSleeper sleeper;
        EXPECT_EQ(r.run.Wait(sleeper, 5000ms), WorkerThread::WaitResult::kSignalled);
        EXPECT_FALSE(r.run.Running());
        EXPECT_EQ(r.finished, 1);
        EXPECT_EQ(r.engine.PlayingFlag.load(), 0);
        EXPECT_EQ(r.engine.playFilePath(), "");
        EXPECT_FALSE(r.waveOut.IsOpen());
        EXPECT_EQ(GetEngineStatus(*r.block).rfind(c.status, 0), 0u) << GetEngineStatus(*r.block);

        const auto shown = r.boxes.shown();
        if (c.box.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.box);
            EXPECT_FALSE(shown[0].waited) << "the play thread never waits for the UI thread";
            ASSERT_EQ(r.log.lines().size(), 1u);
            EXPECT_EQ(r.log.lines()[0].first.rfind(c.box, 0), 0u);
            EXPECT_EQ(r.log.lines()[0].second, c.exitCode);
        }
        EXPECT_TRUE(r.run.Release());
    }
}

// The window's thread waiting for the play thread (without taking messages)
// does not hold it up: the run's end is posted, and the notices the engine
// sends to a window of that thread give up after their bound.
TEST(PlaybackRun, TheWindowsThreadMayWaitForThePlayThread) {
    RunRig r;
    r.block->hNotifyWindow = static_cast<std::int32_t>(r.window.hwnd());
    const std::string path = r.WriteWav(2000);
    ASSERT_EQ(r.run.Start(path, r.window.hwnd()), PlaybackRun::kOk);
    EXPECT_EQ(r.run.Start(path, r.window.hwnd()), PlaybackRun::kBusy);
    ASSERT_TRUE(r.FirstBlockPlayed());
    r.run.RequestStop();
    ASSERT_EQ(r.waveOut.Played(1), 1) << "the first block's refill is queued";
    SystemSleeper sleeper;
    EXPECT_EQ(r.run.Wait(sleeper, 10000ms), WorkerThread::WaitResult::kSignalled);
    EXPECT_EQ(r.finished, 0);
    test::PumpMessages();
    EXPECT_EQ(r.finished, 1);
    // A new run may start once the last one has ended.
    EXPECT_TRUE(r.run.Release());
}

}  // namespace
}  // namespace km7t
