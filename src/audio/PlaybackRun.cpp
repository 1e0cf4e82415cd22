/*
 * Runs one playback at a time on a worker thread and reports how it ended. Start hands over the
 * path and sets PlayingFlag; PlayThread then starts the engine, waits for the end of play, tears
 * down and posts CMD_PlayerFinishedCMD to the window. The thread object outlives the run until
 * Release, the next Start or the destructor drops it.
 */
#include "PlaybackRun.h"

#include "platform/RecorderMessages.h"

namespace km7t {

namespace {
constexpr const char* kFileMessage = "再生ファイルが開けませんでした。";
constexpr const char* kDeviceMessage = "再生デバイスで、エラーが発生しました。";
}  // namespace

PlaybackRun::~PlaybackRun() {
    if (m_thread && !m_thread->Abandoned()) {
        RequestStop();
        m_thread.reset();  // joins
    }
}

int PlaybackRun::Start(const std::string& path, HWND window) {
    if (Running()) return kBusy;
    m_thread.reset();
    PlaybackEngine& engine = m_parts.engine;
    engine.setPlayFilePath(path);
    // Must be 1 before the thread runs: a block coming back while it is 0 is taken as a stop
    // request.
    engine.PlayingFlag = 1;
    m_thread = WorkerThread::Create([this, window] { return PlayThread(window); });
    if (!m_thread) {
        engine.PlayingFlag = 0;
        return kThreadNotCreated;
    }
    if (!m_thread->Resume()) {
        engine.PlayingFlag = 0;
        m_thread.reset();
        return kThreadNotStarted;
    }
    return kOk;
}

WorkerThread::WaitResult PlaybackRun::Wait(ISleeper& sleeper, std::chrono::milliseconds timeout) {
    if (!m_thread) return WorkerThread::WaitResult::kSignalled;
    return sleeper.WaitThread(*m_thread, timeout);
}

bool PlaybackRun::Running() const {
    // The codes PlayThread returns (0, -1, -2, -4) never equal STILL_ACTIVE (259), so a finished
    // run is not mistaken for a running one.
    return m_thread && m_thread->ExitCode() == STILL_ACTIVE;
}

bool PlaybackRun::Release() {
    if (Running()) return false;
    m_thread.reset();
    return true;
}

void PlaybackRun::Report(const char* text, int code, const std::string& reason) {
    // The play thread never waits for the UI thread.
    m_parts.boxes.ShowWithoutWaiting(text, kCaption, MB_OK);
    m_parts.log.WriteLog(reason.empty() ? std::string(text) : text + ("：" + reason), code);
}

std::uint32_t PlaybackRun::PlayThread(HWND window) {
    PlaybackEngine& engine = m_parts.engine;
    // Cleared before PlayingStart, not before the wait: a very short file may already have ended
    // by then.
    engine.ResetEndOfPlay();
    int rc = engine.PlayingStart();
    if (rc == PlaybackEngine::kFileUnusable || rc == PlaybackEngine::kDeviceUnusable) {
        Report(rc == PlaybackEngine::kFileUnusable ? kFileMessage : kDeviceMessage, rc, {});
        engine.PlayingFlag = 0;
        engine.setPlayFilePath(std::string());
    } else {
        // An initial block that could not be queued leaves nothing to wait
        // for; otherwise the engine sets the event at the final block, at a
        // stop request and when the device fails.
        if (rc == PlaybackEngine::kOk) engine.WaitEndOfPlay();
        if (rc == PlaybackEngine::kOk && engine.endedByFailure()) {
            rc = engine.endReason() == PlaybackEngine::kEndQueueFailed
                     ? PlaybackEngine::kQueueFailed
                     : PlaybackEngine::kDeviceUnusable;
        }
        // Read ahead of TearDown, whose reset and close also go through the wave-out layer that
        // holds this text.
        const std::string reason = rc == PlaybackEngine::kOk ? std::string() : engine.deviceError();
        engine.TearDown();
        engine.PlayingFlag = 0;
        engine.setPlayFilePath(std::string());
        engine.Status(" ::再生スレッド終了しました。");
        if (rc != PlaybackEngine::kOk) Report(kDeviceMessage, rc, reason);
    }
    // Posted while this thread is still running, so the receiver may briefly find Running() true
    // and Release() refusing.
    PostMessage(window, WM_KM7T_EVENT, 0, static_cast<LPARAM>(CMD_PlayerFinishedCMD));
    return static_cast<std::uint32_t>(rc);
}

}  // namespace km7t
