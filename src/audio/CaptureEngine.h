#pragma once
// The capture half of the control object: opens the adapter's capture
// device, writes one WAV file per recording into the temporary folder, cuts
// the trailing silence off automatic recordings and leaves the finished file
// for registration.
//
// Threads: CaptureRun runs on the capture thread (a WorkerThread, whose
// queue receives the full buffers); the sound system's thread only posts
// buffers to it; the starter and the stopper (the UI thread) talk to it
// through the atomic flags and the recording state of the shared block.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/DeviceEnumeration.h"
#include "audio/WavFile.h"
#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/RecorderMessages.h"
#include "platform/Sleeper.h"
#include "platform/WaveIn.h"
#include "settings/SettingsRecord.h"

namespace km7t {

// A full capture buffer, posted to the capture thread (wParam = WaveBuffer*).
constexpr std::uint32_t WM_KM7T_BUFFER_FULL = WM_APP + 103;

// Progress markers of the capture thread, for the stopper's log.
enum CaptureProgress : int {
    kProgressBegun = 0,
    kProgressStarting = 1,
    kProgressStarted = 2,
    kProgressInLoop = 3,
    kProgressLoopLeft = 4,
    kProgressDeviceStopping = 14,
    kProgressDeviceReset = 15,
    kProgressBuffersReleased = 16,
    kProgressFinalised = 19,
    kProgressReturning = 20,
};

// Capture buffers hold this much sound: the most a crash can lose.
inline constexpr std::size_t kCaptureBufferMilliseconds = 250;
// Bytes of one capture buffer of `format` (whole frames).
std::size_t CaptureBufferBytes(const WaveFormatRecord& format);

// Reads a format text such as "8 kHz, stereo, 16-bit" into a PCM format.
// False for a rate below 8 kHz.
bool ParseFormatText(const std::string& text, WaveFormatRecord& format);
// The format the adapter's capture device is opened with: the block's format
// text (set by the enumeration), stereo unless the text says otherwise.
bool CaptureFormatOf(const SettingsRecord& block, WaveFormatRecord& format);

class CaptureEngine {
public:
    struct Parts {
        SettingsRecord& block;
        DeviceEnumeration& enumeration;
        IWaveIn& waveIn;
        IMessageBoxService& boxes;
        ILogSink& log;
        const IClock& clock;
        // The capture thread's pauses.
        ISleeper& sleeper;
        // The recording gain of the left (receive) and right (send) side as
        // amplitude factors, asked once per recording; none: 1 and 1.
        std::function<void(double& left, double& right)> recordingGain;
    };

    enum Result : int {
        kOk = 0,
        kOpenFailed = -1,   // device or capture file could not be opened
        kStartFailed = -3,  // the device did not start
    };

    // Two seconds of buffers in flight: room for a late capture thread.
    static constexpr int kBufferCount = 8;

    explicit CaptureEngine(const Parts& parts);
    ~CaptureEngine();

    // The capture thread's body: one recording from opening to the finished
    // file. Call on a thread with a message queue. When it ends, it posts
    // WM_KM7T_CAPTURE_ENDED (wParam: this thread's id, lParam: the result)
    // to the window of the shared block's hWinReturn.
    int CaptureRun();

    // The stopper's request: clears the capture-running flag and wakes the
    // capture thread, which writes everything captured so far and finishes
    // the file.
    void RequestStop();
    // The ending command of another program: the device is to be closed at
    // once. Only the capture thread touches the device, and it closes it
    // whenever its run ends, so this asks the running capture to end; the
    // file written so far is finished and stays in the temporary folder.
    void CloseCaptureDevice() { RequestStop(); }

    std::atomic<int> captureRunning{0};  // 1 while the capture loop is to run
    std::atomic<int> paused{0};          // 1: buffers circulate, nothing is written
    std::atomic<int> forcedStop{0};      // 1: not ended by the silence timer: no cut
    std::atomic<int> captureStopped{0};  // 1 once the loop has ended
    std::atomic<int> progress{kProgressBegun};
    std::atomic<ThreadId> captureThreadId{0};

    // Results, valid after CaptureRun has returned.
    std::string capturePath() const;
    std::string captureName() const;
    // Registration renames the finished file and notes its new path here.
    void setCapturePath(const std::string& path);
    // Bytes of frames written, before any cut.
    std::uint32_t recordedDataLength() const { return m_recordedDataLength.load(); }
    // Average bytes per second of the file written (32000 PCM, 16000 μ-law).
    std::uint32_t fileBytesPerSecond() const { return m_fileFormat.nAvgBytesPerSec; }
    const WaveFormatRecord& fileFormat() const { return m_fileFormat; }

private:
    int OpenRecDevice();
    int MakeCaptureFileName();
    int CreateRecWaveFile();
    void QueueBuffers();
    void OnBufferDone(WaveBuffer* buffer);  // sound system's thread
    void WriteRecBuffer(WaveBuffer* buffer, bool requeue);
    // Scales 16-bit frames by the recording gain, in place, clipping.
    void ApplyGain(WaveBuffer* buffer) const;
    void DrainBuffers();
    // Logs how much of the line from before the start the recording begins
    // with.
    void LogLead();
    int CloseRecWaveFile();
    int StopRecDevice();
    void CloseDevice();
    int EndFailedStart(int result);
    void ReportEnd(int result);
    void ShowError(const std::string& text);

    Parts m_parts;
    WaveFormatRecord m_captureFormat{};
    WaveFormatRecord m_fileFormat{};
    std::array<WaveBuffer, kBufferCount> m_buffers{};
    std::vector<std::uint8_t> m_memory;
    std::vector<std::uint8_t> m_muLaw;  // conversion area, one buffer's worth
    WavFileWriter m_file;
    std::mutex m_captureLock;  // buffer write and re-queue
    mutable std::mutex m_namesLock;
    std::string m_capturePath;
    std::string m_captureName;
    std::atomic<std::uint32_t> m_recordedDataLength{0};
    double m_gain[2] = {1.0, 1.0};  // the capture thread's, for one recording
    bool m_fileCreated = false;     // this run named (and made) a capture file
    // The engine holds an open capture device (from a successful open to its
    // close); the sound system's thread reads it.
    std::atomic<bool> m_deviceOpen{false};
};

}  // namespace km7t
