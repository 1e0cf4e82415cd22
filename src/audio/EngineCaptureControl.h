#pragma once
// The program's capture control: the control object's CaptureEngine, run on
// a WorkerThread per recording.
#include "audio/CaptureEngine.h"
#include "audio/CaptureControl.h"

namespace km7t {

class EngineCaptureControl final : public ICaptureControl {
public:
    // `engine` may be null (no capture device): no thread can be made then.
    explicit EngineCaptureControl(CaptureEngine* engine) : m_engine(engine) {}

    std::unique_ptr<ICaptureThread> CreateCaptureThread() override;
    int CaptureRunning() const override;
    void ClearCaptureRunning() override;
    void SetPaused(int paused) override;
    void SetForcedStop(int forced) override;
    int Progress() const override;
    void SetCaptureThreadId(ThreadId id) override;
    std::string CapturePath() const override;
    std::string CaptureName() const override;
    void SetCapturePath(const std::string& path) override;
    std::uint32_t RecordedDataLength() const override;
    std::uint32_t BytesPerSecond() const override;
    void CloseCaptureDevice() override;

private:
    CaptureEngine* m_engine;
};

}  // namespace km7t
