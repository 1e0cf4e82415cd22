#pragma once
// A playback run as its caller (the settings sheet's device page, the
// player) drives it: the play file path and PlayingFlag are set, a play
// thread starts the engine, waits for the end of play, tears down and tells
// the caller's window that playback has finished.
//
// The play thread always ends and always tells the window: after a file or
// device that cannot be used (its message box), after a block that cannot be
// queued or a device that fails while playing (the device's message box),
// after the final block and after a stop request (within about a second:
// the stop is taken up at the next block boundary).
//
// Threads: Start, RequestStop, Wait, Release and the destructor are called
// by the window's owner thread (the UI thread). The play thread reports
// through message boxes shown without waiting and by posting
// CMD_PlayerFinishedCMD (WM_KM7T_EVENT, wParam 0, lParam 0x80FB) to the
// window: posted, never sent, because the UI thread may itself be waiting
// for the play thread to end and would then never take a sent message.
// The receive line is the caller's (PlaybackEngine::SwitchRecvLine).
#include <chrono>
#include <memory>
#include <string>

#include "audio/PlaybackEngine.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/Sleeper.h"
#include "platform/WorkerThread.h"

namespace km7t {

class PlaybackRun {
public:
    struct Parts {
        PlaybackEngine& engine;
        IMessageBoxService& boxes;
        ILogSink& log;
    };

    enum Result : int {
        kOk = 0,
        kBusy = -1,             // a play thread of this run is still going
        kThreadNotCreated = -2,
        kThreadNotStarted = -3,
    };

    explicit PlaybackRun(const Parts& parts) : m_parts(parts) {}
    // Asks a running play thread to stop and waits for it to end.
    ~PlaybackRun();
    PlaybackRun(const PlaybackRun&) = delete;
    PlaybackRun& operator=(const PlaybackRun&) = delete;

    // Sets the play file path and PlayingFlag 1, then creates the play
    // thread (suspended) and lets it run; `window` hears the run's end. On
    // failure PlayingFlag is 1 no more and no thread runs.
    int Start(const std::string& path, HWND window);
    // The stop request: PlayingFlag 0. The run ends at the next block
    // boundary.
    void RequestStop() { m_parts.engine.PlayingFlag = 0; }
    // Waits up to `timeout` for the play thread; kSignalled when there is
    // none.
    WorkerThread::WaitResult Wait(ISleeper& sleeper, std::chrono::milliseconds timeout);
    // True while the play thread has not ended.
    bool Running() const;
    // Forgets the play thread once it has ended (the window does so on
    // CMD_PlayerFinishedCMD); false while it runs.
    bool Release();

private:
    std::uint32_t PlayThread(HWND window);
    // Shows `text` without waiting and logs it (with the device's reason).
    void Report(const char* text, int code, const std::string& reason);

    Parts m_parts;
    std::unique_ptr<WorkerThread> m_thread;
};

}  // namespace km7t
