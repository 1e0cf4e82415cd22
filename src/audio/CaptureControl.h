#pragma once
// What recording control (and the device page's test recording) needs of
// the capture engine and its thread. The program uses EngineCaptureControl
// (the control object's CaptureEngine on a WorkerThread); tests script a
// capture that runs on the virtual clock.
//
// Everything here is called on the UI thread. The flags are the words the UI
// thread and the capture thread share: the capture thread raises the
// capture-running flag once the device runs, the UI thread clears it to ask
// the capture loop to end.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Messages.h"

namespace km7t {

// Exit code of the capture thread's procedure.
constexpr std::uint32_t kCaptureThreadExitCode = 88;

class ICaptureThread {
public:
    enum class WaitResult {
        kEnded,      // the thread has ended
        kAbandoned,  // the thread ended while holding something it owned
        kTimeout,
        kFailed,  // the wait itself failed
    };
    virtual ~ICaptureThread() = default;
    // Lets the suspended thread run; false when it was not suspended.
    virtual bool Resume() = 0;
    virtual ThreadId Id() const = 0;
    virtual WaitResult Wait(std::chrono::milliseconds timeout) = 0;
    // 259 (STILL_ACTIVE) while the thread runs, then its exit code.
    virtual std::uint32_t ExitCode() const = 0;
    // A thread that does not end is let go of for good; it is never waited
    // for or touched again.
    virtual void Suspend() = 0;
};

class ICaptureControl {
public:
    virtual ~ICaptureControl() = default;
    // Creates the capture thread suspended, running one recording; nullptr
    // when no thread can be made (or there is no capture device).
    virtual std::unique_ptr<ICaptureThread> CreateCaptureThread() = 0;

    virtual int CaptureRunning() const = 0;
    // Asks the capture loop to end (and wakes it).
    virtual void ClearCaptureRunning() = 0;
    virtual void SetPaused(int paused) = 0;
    // 1 (set when the capture thread is made): the recording keeps its end.
    // 0 only when the silence timer ends it: the silence it waited is cut.
    virtual void SetForcedStop(int forced) = 0;
    virtual int Progress() const = 0;
    virtual void SetCaptureThreadId(ThreadId id) = 0;

    // The current capture file: set by the capture thread when it creates
    // the file, moved by registration when it renames it.
    virtual std::string CapturePath() const = 0;
    virtual std::string CaptureName() const = 0;
    virtual void SetCapturePath(const std::string& path) = 0;
    // Bytes recorded (before any cut) and the file format's bytes per second.
    virtual std::uint32_t RecordedDataLength() const = 0;
    virtual std::uint32_t BytesPerSecond() const = 0;

    // Stops and closes the capture device if it is open (the ending command
    // of another program).
    virtual void CloseCaptureDevice() = 0;
};

}  // namespace km7t
