#pragma once
// The re-transfer dialog's logic (dialog 153, "再転送"): the operator sends
// the recordings that wait in the temporary folder again. The run itself is
// ReTransferRun's; this class starts it once the window is up, shows its
// statuses, asks before stopping it and lets the window close only by OK,
// once the run has ended.
//
// Threads: the UI thread only. The run's statuses and the start timer's tick
// come to the logic's own window (hwnd()) as posted messages and timer ticks;
// nothing here waits for the run's thread but for the moment it takes to end
// after its final status.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "delivery/ReTransferRun.h"
#include "dialogs/ReTransferView.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/TimerService.h"

namespace km7t {

// The one-shot timer that starts the run once the window shows.
constexpr std::uintptr_t kReTransferStartTimerId = 50030;
constexpr std::uint32_t kReTransferStartMilliseconds = 100;

inline constexpr const char* kReTransferCaption = "再転送";
inline constexpr const char* kReTransferAskText =
    "録音ファイル再転送中です。\r\n終了しても宜しいですか？";
inline constexpr const char* kReTransferCreateFailedText =
    "録音ファイル移動モニタースレッドの作成に失敗しました。";
inline constexpr const char* kReTransferStartFailedText =
    "録音ファイル移動モニタースレッドの起動に失敗しました。";

class ReTransferDialogLogic {
public:
    struct Parts {
        IMessageBoxService& boxes;
        ITimerService& timers;
        std::filesystem::path tempFolder;
        // The template of the run's records (see ReTransferRun::Parts); its
        // hWndNotify is set to this logic's window.
        RecFileInfoRecord record;
        std::string password;
        // What the recorder is using now, with the file the automatic
        // re-delivery is delivering among heldPaths.
        std::function<FilesInUse()> filesInUse;
        // Creates the run's thread suspended; empty: WorkerThread::Create.
        std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread = {};
        // Told when a run starts (true, false) and when it has ended (false,
        // whether any entry was delivered), so that the recorder holds its
        // automatic re-delivery meanwhile and wakes it afterwards. Not told
        // when the logic goes while a run is busy (the recorder ends).
        std::function<void(bool running, bool anyDelivered)> runChanged = {};
        // The run's mover worker; empty: the recorder's FTP client.
        CKM7TMoveRecFile::Options mover = {};
    };

    // Registers the logic's window on the calling (UI) thread.
    ReTransferDialogLogic(ReTransferView& view, Parts parts);
    // A run still busy is stopped (see ReTransferRun's destructor).
    ~ReTransferDialogLogic();
    ReTransferDialogLogic(const ReTransferDialogLogic&) = delete;
    ReTransferDialogLogic& operator=(const ReTransferDialogLogic&) = delete;

    // The window was created: OK off, the start timer on.
    void OnInitDialog();
    void OnOK();
    // The Cancel button, Escape and the close box.
    void OnCancel();
    LRESULT OnMessage(const Message& msg);

    HWND hwnd() const { return m_window.hwnd(); }
    // Between the run's Start and its Quit.
    bool busy() const { return m_busy; }
    const RecFileInfoRecord& record() const { return m_run.record(); }

private:
    void OnStartTick();
    void OnRunStatus(LPARAM code);
    void OnMoveStatus(WPARAM index, LPARAM code);
    void Ended();
    void SetStatus(const char* text) { m_view.SetStatus(text); }

    ReTransferView& m_view;
    Parts m_parts;
    ReTransferRun m_run;
    bool m_busy = false;
    bool m_ending = false;     // the operator asked the run to end
    bool m_okEnabled = false;
    ScopedWindow m_window;     // last: messages reach a complete object
};

}  // namespace km7t
