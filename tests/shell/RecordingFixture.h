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
#include "fakes/FakeDevices.h"
#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "platform/RecorderMessages.h"
#include "platform/VirtualTime.h"
#include "shell/RecordingControl.h"

namespace km7t::test {

namespace fs = std::filesystem;

// A capture whose thread "runs" as soon as it is resumed and whose file
// holds as many seconds as passed on the virtual clock until the stop.
class FakeCapture final : public ICaptureControl {
public:
    enum class Behaviour {
        kRuns,               // runs the device, ends when asked
        kEndsWithoutRunning, // the device or the file could not be opened
        kHangs,              // runs, but does not end when asked
        kNeverRuns,          // neither runs nor ends
    };

    // `block` may be given later (SetBlock), before the first recording.
    FakeCapture(VirtualTimerService& clock, SettingsRecord* block, fs::path tempDir)
        : m_clock(clock), m_block(block), m_tempDir(std::move(tempDir)) {}
    void SetBlock(SettingsRecord* block) { m_block = block; }

    Behaviour behaviour = Behaviour::kRuns;
    bool createFails = false;
    bool resumeFails = false;
    std::uint32_t bytesPerSecond = 32000;
    int threadsCreated = 0;
    int paused = 0;
    int forcedStop = 0;
    bool suspended = false;
    int forcedAtFinish = -1;  // the forced-stop flag when the capture ended

    std::unique_ptr<ICaptureThread> CreateCaptureThread() override {
        if (createFails) return nullptr;
        ++threadsCreated;
        return std::make_unique<Thread>(*this);
    }
    int CaptureRunning() const override { return m_running; }
    void ClearCaptureRunning() override { m_running = 0; }
    void SetPaused(int p) override { paused = p; }
    void SetForcedStop(int f) override { forcedStop = f; }
    int Progress() const override { return m_ended ? 20 : 3; }
    void SetCaptureThreadId(ThreadId id) override { threadId = id; }
    std::string CapturePath() const override { return m_path; }
    std::string CaptureName() const override { return m_name; }
    void SetCapturePath(const std::string& path) override { m_path = path; }
    std::uint32_t RecordedDataLength() const override {
        if (!m_running) return m_length;
        return static_cast<std::uint32_t>((m_clock.Now() - m_startedAt).count() * bytesPerSecond / 1000);
    }
    std::uint32_t BytesPerSecond() const override { return bytesPerSecond; }
    void CloseCaptureDevice() override { m_running = 0; }

    ThreadId threadId = 0;
    // Where a run that ends without running reports its end, as the capture
    // engine does.
    HWND window = 0;
    // Seconds of the virtual clock the capture ran.
    double recordedSeconds() const { return double(m_length) / bytesPerSecond; }
    bool threadAlive() const { return m_started && !m_ended; }

private:
    class Thread final : public ICaptureThread {
    public:
        explicit Thread(FakeCapture& c) : m_c(c) {}
        bool Resume() override {
            if (m_c.resumeFails || m_resumed) return false;
            m_resumed = true;
            m_c.Start();
            return true;
        }
        ThreadId Id() const override { return 4242; }
        WaitResult Wait(std::chrono::milliseconds) override {
            if (m_c.suspended) return WaitResult::kFailed;
            switch (m_c.behaviour) {
            case Behaviour::kRuns:
                if (m_c.m_running) return WaitResult::kTimeout;
                m_c.Finish();
                return WaitResult::kEnded;
            case Behaviour::kEndsWithoutRunning:
                m_c.m_ended = true;
                return WaitResult::kEnded;
            case Behaviour::kHangs:
            case Behaviour::kNeverRuns:
                return WaitResult::kTimeout;
            }
            return WaitResult::kFailed;
        }
        std::uint32_t ExitCode() const override {
            return m_c.m_ended ? kCaptureThreadExitCode : STILL_ACTIVE;
        }
        void Suspend() override { m_c.suspended = true; }

    private:
        FakeCapture& m_c;
        bool m_resumed = false;
    };

    void Start() {
        m_started = true;
        m_ended = false;
        if (behaviour == Behaviour::kEndsWithoutRunning && window)
            PostMessage(window, WM_KM7T_CAPTURE_ENDED, 4242, -1);
        if (behaviour == Behaviour::kEndsWithoutRunning || behaviour == Behaviour::kNeverRuns)
            return;
        m_name = CaptureFileName("KM-7T_00123", "00123", "00201", "00001",
                                 LocalDateTime{2026, 12, 14, 9, 0, static_cast<int>(++m_files)});
        m_path = (m_tempDir / m_name).string();
        m_file = std::make_unique<WavFileWriter>();
        m_file->Create(m_path, WaveFormatRecord{1, 2, 8000, 32000, 4, 16, 0});
        m_startedAt = m_clock.Now();
        m_length = 0;
        m_running = 1;
        StoreWord(m_block->nRecordingState, 2);
    }
    void Finish() {
        if (m_ended) return;
        m_ended = true;
        forcedAtFinish = forcedStop;
        const auto ms = (m_clock.Now() - m_startedAt).count();
        m_length = static_cast<std::uint32_t>(ms * bytesPerSecond / 1000);
        m_length -= m_length % 4;
        const std::vector<std::uint8_t> frames(m_length, 0);
        if (m_file) {
            m_file->Append(frames.data(), frames.size());
            m_file->Close();
        }
    }

    VirtualTimerService& m_clock;
    SettingsRecord* m_block;
    fs::path m_tempDir;
    int m_running = 0;
    bool m_started = false;
    bool m_ended = false;
    std::string m_path;
    std::string m_name;
    std::uint32_t m_length = 0;
    std::chrono::milliseconds m_startedAt{0};
    std::unique_ptr<WavFileWriter> m_file;
    unsigned m_files = 0;
};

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
    NoTray tray;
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
