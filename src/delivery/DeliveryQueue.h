#pragma once
// The main window's delivery queue: one RecFileInfoRecord and one mover
// thread per registered recording (m_vecRecFileInfo and the thread sequence
// beside it), the start of a delivery, the handling of the movers' status
// messages and the ending of a mover thread, with the forced termination of
// one that does not end.
//
// Threads: everything here runs on the UI thread (the owner of the notify
// window), which alone changes the records and the thread sequence. A mover
// thread works on its own copy of its record and reports only by posted
// WM_KM7T_MOVE_STATUS messages, so the order of one record's statuses is the
// order the worker posts them: Start, then Quit or one error code.
//
// A slot becomes reusable (bIsReady 1) only after its thread has ended and
// been reaped. A slot whose thread did not start, whose worker never
// reported, or whose thread had to be abandoned stays in use for the rest of
// the run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/RecFileInfoRecord.h"
#include "delivery/StopSignal.h"
#include "platform/Sleeper.h"
#include "delivery/WorkerLog.h"
#include "platform/RecorderMessages.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/WorkerThread.h"
#include "settings/SettingValues.h"

namespace km7t {

// Exit code of every mover thread.
constexpr std::uint32_t kMoverThreadExitCode = 99;
// The longest the queue's destructor waits for its mover threads, all
// together: longer than an upload needs to tidy up after a stop
// (kStopCleanupMs), short enough not to hold up the recorder's end.
constexpr std::chrono::milliseconds kShutdownGrace{2000};

class DeliveryQueue {
public:
    struct Parts {
        IMessageBoxService& boxes;
        ILogSink& log;  // the daily log; also the log the workers write to
        // Waits of the UI thread (the destructor's too, so the sleeper must
        // outlive the queue).
        ISleeper& sleeper;
        // Main-window effects (UI thread); empty functions do nothing.
        std::function<void(std::string_view)> showStatus = {};    // status text (1002)
        std::function<void(std::string_view)> showSaveInfo = {};  // save information (1019)
        std::function<void()> raiseWindow = {};                   // topmost, top of the Z order
        std::function<bool()> forcedRegistration = {};            // read by the forced termination
        std::function<void()> setRegistrationFailed = {};
        std::function<void(int)> setRecordingState = {};          // shared block's recording state
        std::function<void(int)> setAutoRecordingAllowed = {};    // control object's flag
        // What a mover thread runs on its record; empty: CKM7TMoveRecFile
        // with the recorder's FTP client. Called on the mover thread.
        std::function<int(const RecFileInfoRecord&)> moveRecFile = {};
        // Creates a mover thread suspended; empty: WorkerThread::Create.
        std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread = {};
        // Told (UI thread) once a mover's slot is free again: true when it
        // delivered its recording. Not told for a slot that stays in use.
        std::function<void(bool delivered)> moverEnded = {};
    };

    explicit DeliveryQueue(Parts parts);
    // Ends the remaining mover threads: running deliveries are asked to stop
    // (an FTP upload ends its waits at once, removes its unfinished file from
    // the server and logs that the recording stays in the temporary folder),
    // then every thread gets up to kShutdownGrace in all to end; one still
    // running after that is abandoned. The log lines of the threads are
    // dropped from then on.
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Queues one registered recording and starts its mover thread: 0 when
    // the thread runs, -1 after a message box otherwise. `tempPath` is the
    // file in the temporary folder, `localPath` its path in the local
    // folder, `fileName` its final name; SaveLocation, the FTP values and
    // the password come from `settings`; status messages go to `notify`.
    int StartMoveRecFile(const std::string& tempPath, const std::string& localPath,
                         const std::string& fileName, const SettingValues& settings,
                         HWND notify);

    // Handler of WM_KM7T_MOVE_STATUS (wParam = index, lParam = code).
    void OnMoveRecFileStatus(WPARAM index, LPARAM code);

    // True while any record is in use (a delivery runs or never ended).
    bool AnyBusy() const;
    // The temporary files of the records in use.
    std::vector<std::string> HeldFiles() const;
    const std::vector<RecFileInfoRecord>& records() const { return m_vecRecFileInfo; }
    std::size_t threadCount() const { return m_threads.size(); }
    bool HasThread(std::size_t index) const {
        return index < m_threads.size() && m_threads[index] != nullptr;
    }

private:
    enum class EndResult {
        kEnded,           // thread ended and reaped
        kForcedContinue,  // abandoned; forced registration: the window goes on
        kForcedAbort,     // abandoned; the recorder is being ended
    };
    EndResult EndMoverThread(std::size_t index);
    EndResult ForceTermination(std::size_t index);
    void Show(const std::string& text);
    void Log(const std::string& text, std::int32_t number);
    void Fail(const std::string& text);
    std::string TargetText(const RecFileInfoRecord& record) const;

    Parts m_parts;
    std::shared_ptr<WorkerLog> m_workerLog;
    // Shared with the mover threads, which may outlive the queue.
    std::shared_ptr<StopSignal> m_stop;
    std::vector<RecFileInfoRecord> m_vecRecFileInfo;
    std::vector<std::unique_ptr<WorkerThread>> m_threads;
};

}  // namespace km7t
