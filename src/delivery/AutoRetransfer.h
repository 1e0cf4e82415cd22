#pragma once
// The automatic re-delivery of the recordings that wait in the temporary
// folder (WaitingFiles.h): a pass at start-up, a pass after each failure
// with a back-off of 1, 2, 4, ... up to 60 minutes, and a pass at once after
// any delivery succeeded (one of its own, or a mover's of the delivery
// queue, which says the destination is reachable again). AutoRetransfer 0
// turns it off.
//
// A pass delivers the files the rule allows one at a time, with the normal
// mover (CKM7TMoveRecFile: the destination settings and the log lines of any
// delivery) on a thread of its own. The files listed at its start are
// delivered in name order, those that failed in an earlier pass of this run
// last, so that one file that never goes cannot hold back the others. Before
// each file the rule is asked again: a file that came into use meanwhile is
// left out, and a mover of the delivery queue that started meanwhile pauses
// the pass until it has ended. The first failure ends the pass (the
// destination is most likely unreachable, and each further file would wait
// for its own time-out) and sets the timer. A failure of the delivery queue
// sets the timer too when none is set: its recording now waits. A mover the
// queue had to abandon keeps its slot in use, and with it the re-delivery
// waits until the next start: that mover may still be delivering.
//
// Threads: everything here runs on the UI thread, which owns the object's
// window; the worker's status messages (WM_KM7T_MOVE_STATUS) and the timer's
// ticks come to that window. The worker thread holds nothing of this object
// but its own copy of the record (the only one with the password) and the
// shared worker log, reports only by the mover's posted status messages and
// ends right after its final one, so reaping it never waits for a delivery.
// The UI thread lists the temporary folder (a local folder; a header read
// per file) and never waits for the network.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "delivery/RecFileInfoRecord.h"
#include "delivery/WaitingFiles.h"
#include "delivery/StopSignal.h"
#include "delivery/WorkerLog.h"
#include "platform/LogSink.h"
#include "platform/Messages.h"
#include "platform/TimerService.h"
#include "platform/WorkerThread.h"
#include "settings/SettingValues.h"

namespace km7t {

// The back-off timer of the re-delivery's own window.
constexpr std::uintptr_t kRetransferTimerId = 50010;
// Exit code of the re-delivery thread.
constexpr std::uint32_t kRetransferThreadExitCode = 98;

inline constexpr std::chrono::minutes kFirstRetransferDelay{1};
inline constexpr std::chrono::minutes kLongestRetransferDelay{60};

class AutoRetransfer {
public:
    struct Parts {
        ILogSink& log;  // the daily log; also the log the worker writes to
        ITimerService& timers;
        std::filesystem::path tempFolder;
        // The settings in effect: AutoRetransfer, SaveLocation, the local
        // folder, the FTP values and the password.
        std::function<const SettingValues&()> settings;
        // What the recorder is using now (the capture file, the files of the
        // delivery queue's slots, whether a mover runs).
        std::function<FilesInUse()> filesInUse;
        // The main window's save information field; empty: not shown.
        std::function<void(std::string_view)> showSaveInfo = {};
        // What the worker thread runs on its record; empty: CKM7TMoveRecFile
        // with the recorder's FTP client. Called on the worker thread.
        std::function<int(const RecFileInfoRecord&)> moveRecFile = {};
        // Creates the worker thread suspended; empty: WorkerThread::Create.
        std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread = {};
    };

    // Registers the object's window on the calling (UI) thread.
    explicit AutoRetransfer(Parts parts);
    // Lets the worker go: its log lines are dropped from here on; a worker
    // still delivering is given a moment and then abandoned (its file stays
    // in the temporary folder, a local copy never half there).
    ~AutoRetransfer();
    AutoRetransfer(const AutoRetransfer&) = delete;
    AutoRetransfer& operator=(const AutoRetransfer&) = delete;

    // At start-up: the first pass, at once (or once the movers have ended).
    void Start();
    // A mover of the delivery queue has ended and its slot is free again.
    void OnMoverEnded(bool delivered);

    // A waiting file is being delivered.
    bool Busy() const { return m_thread != nullptr; }
    // The file being delivered, in the temporary folder; empty when none.
    // Another delivery of the waiting files leaves it alone.
    std::string CurrentPath() const {
        return m_current.empty() ? std::string() : (m_parts.tempFolder / m_current).string();
    }
    HWND hwnd() const { return m_window.hwnd(); }
    // The wait after the next failure.
    std::chrono::minutes nextDelay() const { return m_delay; }

private:
    LRESULT WindowProc(const Message& msg);
    void OnStatus(LPARAM code);
    void OnTimer();
    bool Enabled() const;
    // Goes on with what is due: the pass under way, or a new one.
    void Continue();
    // Lists the files a new pass delivers; false when there are none.
    bool BeginPass(const FilesInUse& inUse);
    bool StartDelivery(const WaitingFile& file);
    void ReapWorker();
    void Failed(const std::string& name);
    // Sets the timer to the current delay and doubles the delay; the
    // minutes it was set to.
    std::chrono::minutes ScheduleAfterFailure();
    void StopTimer();
    void Log(const std::string& text, std::int32_t number);
    void Show(const std::string& text);

    Parts m_parts;
    ScopedWindow m_window;
    std::shared_ptr<WorkerLog> m_workerLog;
    std::shared_ptr<StopSignal> m_stop;  // raised at the recorder's end
    std::unique_ptr<WorkerThread> m_thread;
    std::string m_current;          // name of the file being delivered
    std::deque<WaitingFile> m_pass;  // files of the pass still to deliver
    bool m_due = false;             // a new pass is due
    bool m_timerRunning = false;
    std::chrono::minutes m_delay = kFirstRetransferDelay;
    std::set<std::string> m_failedNames;    // failed in a pass of this run
    std::set<std::string> m_reportedNames;  // files said to be no recording
};

}  // namespace km7t
