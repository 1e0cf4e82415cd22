#pragma once
// Recording control on a virtual clock: a scripted capture whose recorded
// length follows the virtual time, the device library's voice answer, the
// light and monitor calls in order, and the main window as a message target.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PumpMessages.h"
#include "TestSupport.h"
#include "audio/WavFile.h"
#include "settings/RecordingFileNames.h"
#include "fakes/FakeCapture.h"
#include "fakes/FakeDevices.h"
#include "fakes/RecordingTray.h"
#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "platform/RecorderMessages.h"
#include "platform/VirtualTime.h"
#include "shell/RecordingControl.h"

namespace km7t::test {

namespace fs = std::filesystem;

// The light and monitor calls, in order.
class RecordingIndicators final : public IStatusIndicators {
public:
    std::vector<std::string> calls;
    void BlinkBusylight(int code) override { calls.push_back("Blink " + std::to_string(code)); }
    void StopBusylight() override { calls.push_back("Stop"); }
    void SteadyBusylight() override { calls.push_back("Steady"); }
    void WriteMonitorStatus(std::string_view text) override {
        calls.push_back("Monitor " + std::string(text));
    }
};

struct QueuedMove {
    std::string tempPath;
    std::string localPath;
    std::string fileName;
};

// The view is a template argument so the same fixture drives the Qt window.
class RecordingFixtureBase {
protected:
    TempDir dir;
    FolderPaths paths{dir.path(), dir / "QVMKM7TRecorderEx.ini", dir / "log",
                      dir / "KM7T", dir / "KM7T" / "rectmp", dir / "KM7T" / "monitor"};
    std::unique_ptr<SettingsRecord> blockStore = std::make_unique<SettingsRecord>();
    SettingsRecord& block = *blockStore;
    // The timers and the waits on one clock.
    VirtualTime time{TimePoint{}, std::chrono::milliseconds(0)};
    VirtualTimerService& timers = time.timers;
    ScriptedMessageBox boxes;
    ScriptedLibrary library;
    FakeCapture capture{timers, &block, paths.tempDir};
    MemoryLogSink log;
    RecordingTray tray;  // absent unless a test says otherwise
    RecordingIndicators indicators;
    VirtualSleeper& sleeper = time.sleeper;
    SettingValues settings;
    int allowed = 1;
    int ended = 0;
    int exitCode = -1;
    std::optional<std::uint64_t> freeBytes = 1'000'000'000'000;  // the temporary folder's
    fs::path freeSpaceAskedFor;
    int moveResult = 0;
    std::vector<QueuedMove> moves;
    std::unique_ptr<ScopedWindow> window;
    std::unique_ptr<RecordingControl> control;

    void Build(IMainView& view, int recMode) {
        fs::create_directories(paths.tempDir);
        fs::create_directories(dir / "dest");
        StoreWord(block.RecMode, recMode);
        StoreWord(block.RecTimesMin, 1);
        StoreWord(block.RecTimesMax, 60);
        StoreWord(block.RecStopInterval, 3);
        StoreWord(block.RecFileDestruction, 1);
        SetBlockText(block.RecFileLocalPcFolder, (dir / "dest").string());
        SetBlockText(block.RecFilePreRemark, "pre");
        allowed = recMode == 2 ? 0 : 1;
        window = std::make_unique<ScopedWindow>(CurrentThreadId(), [this](const Message& m) {
            if (!control) return LRESULT{0};
            if (m.message == WM_TIMER) control->OnTimer(m.wParam);
            if (m.message == WM_KM7T_EVENT) control->OnDeviceEvent(m.lParam);
            if (m.message == WM_KM7T_COMMAND) control->OnRecCommand(m.lParam);
            if (m.message == WM_KM7T_CAPTURE_ENDED) control->OnCaptureEnded(m.wParam, m.lParam);
            return LRESULT{0};
        });
        control = std::make_unique<RecordingControl>(RecordingControl::Parts{
            window->hwnd(), block, library, timers, boxes, capture, log, view, tray, indicators,
            sleeper, paths, [this] { return allowed; }, [this](int a) { allowed = a; },
            [this]() -> const SettingValues& { return settings; },
            [this](const std::string& t, const std::string& l, const std::string& f,
                   const SettingValues&) {
                moves.push_back({t, l, f});
                return moveResult;
            },
            [this](int code) {
                ++ended;
                exitCode = code;
            },
            [this](const fs::path& folder) {
                freeSpaceAskedFor = folder;
                return freeBytes;
            }});
        capture.window = window->hwnd();
    }
    void TearDownControl() {
        control.reset();
        window.reset();
        Pump();
    }

    // Hands every posted message of this thread to its window.
    void Pump() { test::PumpMessages(); }
    // Lets `ms` of virtual time pass in 10 ms steps, handling what each
    // step posts.
    void Elapse(int ms) {
        Pump();
        for (int t = 0; t < ms; t += 10) {
            timers.Advance(std::chrono::milliseconds(std::min(10, ms - t)));
            Pump();
        }
    }
    // The adapter's voice detection: the library's answer and its event.
    void Voice(bool on) {
        library.voiceState = on ? 1 : 0;
        PostMessage(window->hwnd(), WM_KM7T_EVENT, 0, on ? EVT_KM7T_VoiceOn : EVT_KM7T_VoiceOff);
        Pump();
    }
    void Command(std::uint32_t code) {
        PostMessage(window->hwnd(), WM_KM7T_COMMAND, 0, code);
        Pump();
    }
    int State() const { return LoadWord(block.nRecordingState); }
    bool Logged(const std::string& text, std::int32_t number = 0) const {
        for (const auto& [t, n] : log.lines())
            if (t == text && n == number) return true;
        return false;
    }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) out.push_back(line.first);
        return out;
    }
    std::vector<std::string> Files(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace km7t::test
