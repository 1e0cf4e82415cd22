#pragma once
// A scripted capture engine and thread on the virtual clock, for the windows
// that record (recording control, the device page's test recording).
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/CaptureControl.h"
#include "audio/WavFile.h"
#include "platform/RecorderMessages.h"
#include "platform/VirtualTimerService.h"
#include "platform/WorkerThread.h"
#include "settings/RecordingFileNames.h"
#include "settings/SettingsRecord.h"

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

}  // namespace km7t::test
