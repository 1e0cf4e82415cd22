#include "EngineCaptureControl.h"

#include "platform/WorkerThread.h"

namespace km7t {

namespace {

class WorkerCaptureThread final : public ICaptureThread {
public:
    explicit WorkerCaptureThread(std::unique_ptr<WorkerThread> thread)
        : m_thread(std::move(thread)) {}
    bool Resume() override { return m_thread->Resume(); }
    ThreadId Id() const override { return m_thread->Id(); }
    WaitResult Wait(std::chrono::milliseconds timeout) override {
        // A thread that was let go of cannot be waited for again.
        if (m_thread->Abandoned()) return WaitResult::kFailed;
        return m_thread->Wait(timeout) == WorkerThread::WaitResult::kSignalled
                   ? WaitResult::kEnded
                   : WaitResult::kTimeout;
    }
    std::uint32_t ExitCode() const override { return m_thread->ExitCode(); }
    void Suspend() override { m_thread->Abandon(); }

private:
    std::unique_ptr<WorkerThread> m_thread;
};

}  // namespace

std::unique_ptr<ICaptureThread> EngineCaptureControl::CreateCaptureThread() {
    if (!m_engine) return nullptr;
    CaptureEngine* engine = m_engine;
    auto thread = WorkerThread::Create([engine]() -> std::uint32_t {
        engine->CaptureRun();
        return kCaptureThreadExitCode;
    });
    if (!thread) return nullptr;
    return std::make_unique<WorkerCaptureThread>(std::move(thread));
}

int EngineCaptureControl::CaptureRunning() const {
    return m_engine ? m_engine->captureRunning.load() : 0;
}

void EngineCaptureControl::ClearCaptureRunning() {
    if (m_engine) m_engine->RequestStop();
}

void EngineCaptureControl::SetPaused(int paused) {
    if (m_engine) m_engine->paused = paused;
}

void EngineCaptureControl::SetForcedStop(int forced) {
    if (m_engine) m_engine->forcedStop = forced;
}

int EngineCaptureControl::Progress() const { return m_engine ? m_engine->progress.load() : 0; }

void EngineCaptureControl::SetCaptureThreadId(ThreadId id) {
    if (m_engine) m_engine->captureThreadId = id;
}

std::string EngineCaptureControl::CapturePath() const {
    return m_engine ? m_engine->capturePath() : std::string();
}

std::string EngineCaptureControl::CaptureName() const {
    return m_engine ? m_engine->captureName() : std::string();
}

void EngineCaptureControl::SetCapturePath(const std::string& path) {
    if (m_engine) m_engine->setCapturePath(path);
}

std::uint32_t EngineCaptureControl::RecordedDataLength() const {
    return m_engine ? m_engine->recordedDataLength() : 0;
}

std::uint32_t EngineCaptureControl::BytesPerSecond() const {
    return m_engine ? m_engine->fileBytesPerSecond() : 0;
}

void EngineCaptureControl::CloseCaptureDevice() {
    if (m_engine) m_engine->CloseCaptureDevice();
}

}  // namespace km7t
