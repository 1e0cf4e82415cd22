/*
 * Runs the re-delivery of waiting recordings as a small state machine on the thread that owns its
 * window. Start-up, ended movers, timer ticks and the worker's final status all lead to Continue,
 * which decides from the running thread, the rest of the pass and the flag for a due pass. One
 * worker delivers one file and answers with a posted status; OnStatus reaps it, notes the outcome
 * and lets Continue take the next. A failure drops the rest of the pass and arms a one-shot timer
 * whose delay doubles up to a limit until a success resets it.
 */
#include "AutoRetransfer.h"

#include <algorithm>
#include <utility>

#include "delivery/CKM7TMoveRecFile.h"

namespace km7t {

namespace {

using namespace std::chrono_literals;

// The worker has posted its final status when it is reaped; it ends at once.
constexpr std::chrono::milliseconds kReapWait = 1000ms;
// At the recorder's end an upload stops and tidies up within about a second.
constexpr std::chrono::milliseconds kStopWait = 2000ms;

int DefaultMoveRecFile(const RecFileInfoRecord& record) {
    CKM7TMoveRecFile worker;
    worker.SetRecord(record);
    return worker.MoveRecFile();
}

bool IsError(LPARAM code) { return code >= kMoveErrorFirst && code <= kMoveErrorLast; }

}  // namespace

// The log is taken from m_parts because `parts` has already been moved from; this relies on
// m_parts being declared first. The window's callback captures `this`, so the object must stay at
// its address.
AutoRetransfer::AutoRetransfer(Parts parts)
    : m_parts(std::move(parts)),
      m_window(CurrentThreadId(), [this](const Message& msg) { return WindowProc(msg); }),
      m_workerLog(std::make_shared<WorkerLog>(m_parts.log)),
      m_stop(std::make_shared<StopSignal>()) {
    // These two get defaults here so that later code can call them untested. showSaveInfo may stay
    // empty and is tested in Show.
    if (!m_parts.moveRecFile) m_parts.moveRecFile = DefaultMoveRecFile;
    if (!m_parts.createThread) m_parts.createThread = WorkerThread::Create;
}

AutoRetransfer::~AutoRetransfer() {
    StopTimer();
    if (m_thread) {
        // The recorder is ending: a delivery under way stops rather than
        // finishes (an upload removes its unfinished file and says so in the
        // log, which stays attached meanwhile); its file stays waiting.
        m_stop->Request();
        if (m_thread->Wait(kStopWait) == WorkerThread::WaitResult::kTimeout) m_thread->Abandon();
        m_thread.reset();
    }
    // Comes last, after the wait. An abandoned worker still shares the WorkerLog object, so it is
    // detaching, not dropping our pointer, that cuts it off from the log sink.
    m_workerLog->Detach();
}

void AutoRetransfer::Log(const std::string& text, std::int32_t number) {
    m_parts.log.WriteLog(text, number);
}

void AutoRetransfer::Show(const std::string& text) {
    if (m_parts.showSaveInfo) m_parts.showSaveInfo(text);
}

bool AutoRetransfer::Enabled() const { return m_parts.settings().AutoRetransfer != 0; }

void AutoRetransfer::Start() {
    if (!Enabled()) return;
    // Raised as a flag so that the request survives when Continue has to return because a mover is
    // running.
    m_due = true;
    Continue();
}

void AutoRetransfer::OnMoverEnded(bool delivered) {
    if (!Enabled()) return;
    if (delivered) {
        // The destination takes recordings again: the waiting ones go now.
        m_delay = kFirstRetransferDelay;
        StopTimer();
        m_due = true;
    } else if (!m_timerRunning && !m_thread && m_pass.empty() && !m_due) {
        // Reached only when no timer, worker, remaining pass or due pass exists. Any of those
        // already leads to another attempt, so further failures neither restart the wait nor
        // double the delay.
        const std::chrono::minutes delay = ScheduleAfterFailure();
        Log("録音ファイルの配信に失敗したため、" + std::to_string(delay.count()) +
                " 分後に再配信します。",
            0);
    }
    Continue();
}

// Unlike OnMoverEnded, a failed run sets no timer here; it only lets a paused pass go on.
void AutoRetransfer::OnManualRunEnded(bool delivered) {
    if (!Enabled()) return;
    if (delivered) {
        m_delay = kFirstRetransferDelay;
        StopTimer();
        m_due = true;
    }
    Continue();
}

std::filesystem::path AutoRetransfer::CurrentFile() const {
    if (!m_thread || m_current.empty()) return {};
    return m_parts.tempFolder / m_current;
}

LRESULT AutoRetransfer::WindowProc(const Message& msg) {
    if (msg.message == WM_KM7T_MOVE_STATUS)
        OnStatus(msg.lParam);
    else if (msg.message == WM_TIMER && msg.wParam == kRetransferTimerId)
        OnTimer();
    return 0;
}

void AutoRetransfer::OnTimer() {
    StopTimer();  // one tick per failure
    if (!Enabled()) return;
    m_due = true;
    Continue();
}

void AutoRetransfer::StopTimer() {
    if (!m_timerRunning) return;
    m_parts.timers.KillTimer(m_window.hwnd(), kRetransferTimerId);
    m_timerRunning = false;
}

std::chrono::minutes AutoRetransfer::ScheduleAfterFailure() {
    const std::chrono::minutes delay = m_delay;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
    m_timerRunning = m_parts.timers.SetTimer(m_window.hwnd(), kRetransferTimerId,
                                             static_cast<std::uint32_t>(milliseconds.count()));
    // The waits run 1, 2, 4, 8, 16, 32, 60: doubling 32 gives 64, which is cut to 60. The value
    // returned is the one before doubling, as the log texts name the wait just set.
    m_delay = std::min(m_delay * 2, kLongestRetransferDelay);
    return delay;
}

void AutoRetransfer::Continue() {
    // Each turn either starts a delivery (whose end comes back here), waits
    // for the movers (whose end comes back here) or finishes a pass.
    while (!m_thread) {
        // Asked on every turn, so switching the setting off drops the rest of the pass, while a
        // delivery already running is left to finish.
        if (!Enabled()) {
            m_pass.clear();
            return;
        }
        const FilesInUse inUse = m_parts.filesInUse();
        // Nothing is lost by returning: m_pass and m_due keep their values, and OnMoverEnded calls
        // Continue again.
        if (inUse.moverRunning) return;
        if (m_pass.empty()) {
            if (!m_due) return;
            // Cleared before the listing, so a success reported while this pass runs can raise it
            // again and get a further pass.
            m_due = false;
            if (!BeginPass(inUse)) return;
        }
        const WaitingFile next = m_pass.front();
        // Taken off before the attempt, so a file is tried at most once in a pass.
        m_pass.pop_front();
        // Asked again: the file may have come into use, or gone.
        if (StateOfWaitingFile(next.path, inUse) != WaitingFileState::kDeliverable) continue;
        if (!StartDelivery(next)) {
            Failed(next.name);
            continue;  // a pass due meanwhile still runs
        }
    }
}

bool AutoRetransfer::BeginPass(const FilesInUse& inUse) {
    std::deque<WaitingFile> fresh;
    std::deque<WaitingFile> failedBefore;
    for (WaitingFile& file : ListWaitingFiles(m_parts.tempFolder, inUse)) {
        if (file.state == WaitingFileState::kNotRecording) {
            // Left alone for good; said once a run.
            if (m_reportedNames.insert(file.name).second)
                Log("録音ファイルではないため再配信しません。" + file.name, -1);
            continue;
        }
        if (file.state != WaitingFileState::kDeliverable) continue;
        (m_failedNames.count(file.name) ? failedBefore : fresh).push_back(std::move(file));
    }
    // With a, b and c listed and a failed earlier, the pass runs b, c, a.
    m_pass = std::move(fresh);
    m_pass.insert(m_pass.end(), failedBefore.begin(), failedBefore.end());
    if (m_pass.empty()) return false;
    Log("未配信ファイルの再配信を開始します。" + std::to_string(m_pass.size()) + " 件", 0);
    return true;
}

bool AutoRetransfer::StartDelivery(const WaitingFile& file) {
    const SettingValues& settings = m_parts.settings();
    const RecFileInfoRecord record = MakeRecFileInfoRecord(
        file.path.string(), settings.RecFileLocalPcFolder + "/" + file.name, file.name, settings,
        m_window.hwnd(), m_workerLog.get());
    std::unique_ptr<WorkerThread> thread = m_parts.createThread(
        DeliveryProcedure(record, settings.FtpPassword, m_workerLog, m_stop, m_parts.moveRecFile,
                          {}, kRetransferThreadExitCode));
    if (!thread) {
        Log("未配信ファイルの再配信スレッドの作成に失敗しました。", -1);
        return false;
    }
    if (!thread->Resume()) {
        thread->Abandon();
        Log("未配信ファイルの再配信スレッドの起動に失敗しました。", -1);
        return false;
    }
    // Set only once the thread runs, so a false return leaves Busy() false. Even a worker that
    // ends at once finds both members set, because its posted status is handled by this same
    // thread later.
    m_thread = std::move(thread);
    m_current = file.name;
    return true;
}

void AutoRetransfer::ReapWorker() {
    if (m_thread->Wait(kReapWait) == WorkerThread::WaitResult::kTimeout) m_thread->Abandon();
    m_thread.reset();
}

void AutoRetransfer::OnStatus(LPARAM code) {
    // Progress codes, and a status arriving when no worker is held, are ignored; only the quit
    // code or an error code ends a delivery.
    if (!m_thread || (code != STAT_KM7T_MoveRecFieQuit && !IsError(code))) return;
    ReapWorker();
    // Emptied before Continue below, which may store the next file's name there.
    const std::string name = std::exchange(m_current, {});
    if (code == STAT_KM7T_MoveRecFieQuit) {
        m_delay = kFirstRetransferDelay;
        // The file loses its place at the end of later passes.
        m_failedNames.erase(name);
        const std::string text = "未配信ファイルを再配信しました。" + name;
        Log(text, 0);
        Show(text);
    } else {
        Failed(name);
    }
    Continue();
}

void AutoRetransfer::Failed(const std::string& name) {
    m_failedNames.insert(name);
    // The old timer is stopped before a new one is set, so one failure leaves one timer. The
    // emptied pass means the next attempt lists the folder afresh.
    m_pass.clear();
    StopTimer();
    const std::chrono::minutes delay = ScheduleAfterFailure();
    const std::string text = "未配信ファイルの再配信に失敗しました。次回 " +
                             std::to_string(delay.count()) + " 分後：" + name;
    Log(text, -1);
    Show(text);
}

}  // namespace km7t
