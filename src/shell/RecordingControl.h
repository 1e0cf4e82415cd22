#pragma once
// Recording control: the main window's state machine that starts and stops
// recordings by the adapter's voice detection, the record button, the
// maximum time and the silence interval, in the three recording modes
// (0: automatic start and stop, 1: automatic start and manual stop, 2:
// manual start and stop). It drives the capture thread through the flags of
// ICaptureControl, keeps the shared block's recording state, discards
// recordings that are too short or not wanted, registers the others (gives
// them their final name and hands them to delivery) and shows every
// transition in the window, the tray icon, the light and the monitor file.
//
// Where the recorder is is one phase (RecordingPhase.h has the table of
// phases, shared-block words and display kinds); EnterPhase is the one
// function that changes it, writing the shared block's recording state and
// showing the phase's display.
//
// Everything here runs on the UI thread, driven by the window's messages
// (device events, commands, timer ticks) and the operator's clicks. The UI
// thread blocks while it waits for the capture thread to end (5 s per wait)
// and while a manual start waits for the capture to run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/IDeviceLibrary.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Sleeper.h"
#include "platform/TimerService.h"
#include "settings/SettingValues.h"
#include "settings/SettingsRecord.h"
#include "audio/CaptureControl.h"
#include "shell/MainView.h"
#include "shell/RecordingPhase.h"
#include "shell/StatusIndicators.h"
#include "shell/TimerIds.h"
#include "shell/Tray.h"

namespace km7t {

// Voice states: the library's log text also names a 1 the recorder never uses.
constexpr int kVoiceAbsent = -1;
constexpr int kVoicePresent = 2;

inline constexpr std::uint32_t kStartDelayMilliseconds = 1000;
// Added to RecStopInterval seconds for the silence timer.
inline constexpr std::uint32_t kSilenceExtraMilliseconds = 500;
// Added to RecTimesMax seconds when the maximum time counts from the voice.
inline constexpr std::uint32_t kAutoMaxTimeExtraMilliseconds = 550;
inline constexpr std::chrono::milliseconds kStopWait{5000};
// A manual start waits for the capture to run in steps of this, at most
// kManualStartLimit: a capture thread that neither runs nor ends by then is
// treated like one that does not stop.
inline constexpr std::chrono::milliseconds kManualStartPoll{500};
inline constexpr std::chrono::milliseconds kManualStartLimit{10000};

// While a recording runs, the temporary folder's free space is looked at
// this often; below the floor (the larger of kDiskGuardFloorBytes and twice
// the recording so far: room for its delivery copy) the recording ends as at
// its maximum time, before a full disk could cut it short.
inline constexpr std::chrono::milliseconds kDiskGuardInterval{5000};
inline constexpr std::uint64_t kDiskGuardFloorBytes = 50'000'000;

// Exit codes of the program's own ends.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitAbort = 1;  // a recording could not be kept going
// The adapter was removed: a supervisor (systemd's Restart=on-failure) starts
// the recorder again once the adapter is back; a clean quit stays 0.
inline constexpr int kExitAdapterRemoved = 3;

inline constexpr const char* kAutoStartFailedText =
    "録音を開始できませんでした。\r\n"
    "テンポラリフォルダの空き容量とKM-7Tの接続を確認してください。";
inline constexpr const char* kDiskGuardText =
    "ディスクの空き容量が少なくなったため、録音を終了しました。\r\n"
    "テンポラリフォルダの空き容量を確認してください。";

inline constexpr const char* kManualStartFailedText =
    "録音を開始できませんでした。\r\nKM-7Tの接続を確認してください。";

class RecordingControl {
public:
    struct Parts {
        HWND window;  // the main window: commands and events are posted to it
        SettingsRecord& block;
        IDeviceLibrary& library;
        ITimerService& timers;
        IMessageBoxService& boxes;
        ICaptureControl& capture;
        ILogSink& log;
        IMainView& view;
        ITray& tray;
        IStatusIndicators& indicators;
        ISleeper& sleeper;
        FolderPaths paths;
        // The control object's auto-recording allowed flag.
        std::function<int()> autoRecordingAllowed;
        std::function<void(int)> setAutoRecordingAllowed;
        // The settings as published (FTP values and the password for
        // delivery).
        std::function<const SettingValues&()> settings;
        // Queues a registered recording for delivery (0 or -1 after its
        // message): temporary path, local destination, final name, settings.
        std::function<int(const std::string&, const std::string&, const std::string&,
                          const SettingValues&)>
            startMoveRecFile;
        // Removal and abort end the program here: the tray icon goes and the
        // orderly shutdown runs; the program then exits with the code given
        // (kExitAdapterRemoved after a removal, kExitAbort after an abort).
        std::function<void(int)> endProgram;
        // Free bytes of the file system of a folder; empty: FreeDiskBytes.
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace = {};
    };

    explicit RecordingControl(Parts parts);
    // A capture thread still running is asked to end and waited for, so the
    // file written so far is finished.
    ~RecordingControl();
    RecordingControl(const RecordingControl&) = delete;
    RecordingControl& operator=(const RecordingControl&) = delete;

    // Window messages.
    void OnDeviceEvent(LPARAM event);  // WM_KM7T_EVENT
    void OnRecCommand(LPARAM command);  // WM_KM7T_COMMAND (start and stop)
    // WM_KM7T_CAPTURE_ENDED: a capture run that ended without recording
    // (its file or its device could not be opened) returns the recorder to
    // idle, so that the next call is recorded.
    void OnCaptureEnded(WPARAM threadId, LPARAM result);
    // WM_TIMER; false for a timer that is not recording control's.
    bool OnTimer(std::uintptr_t id);

    // Buttons and fields of the window.
    void OnBnClickedRecButton();
    void OnPauseButton();
    void OnRegisterButton();
    void OnDiscardButton();
    // A change of the remark field's text: refused characters are taken
    // out, one message box each.
    void OnRemarkChanged();

    // Asks a capture thread that still runs to end and waits for it, so the
    // file written so far is finished; at shutdown, before the capture
    // engine goes.
    void EndCaptureThread();

    // The player and the settings sheet take the device events while they
    // are open, and automatic recording is suspended meanwhile: a voice is
    // refused as while the auto-recording allowed flag is 0, and the
    // settings entry is greyed out. A window takes the device from Idle
    // only: false (and nothing held) in any other phase. Each hold that
    // succeeded is given back by one ReleaseFromWindow.
    bool HoldForWindow();
    void ReleaseFromWindow();
    bool heldByWindow() const { return m_windowHolds > 0; }
    // After a window gave the device back: the voice it saw meanwhile is not
    // known here, and the next event is taken as news.
    void ForgetVoice() { m_voiceState = kVoiceAbsent; }

    // The steps other parts of the window share.
    int RegisterRecFile();
    // The end-of-recording reset, then `rest` (Idle or AwaitingRegistration)
    // with `text`. `startOnVoice` false: a voice still on the line does not
    // start a recording at once (after a start that failed: no retry every
    // second).
    void ResetRecordingState(RecordingPhase rest, std::string_view text, bool startOnVoice = true);
    // The one place the phase changes: writes the shared block's recording
    // state and shows the phase's display with `text`, as the table in
    // RecordingPhase.h gives them (a kept word or display is left alone).
    // It logs nothing. Public so that the window's display test can show
    // each phase; the shell never calls it.
    void EnterPhase(RecordingPhase phase, std::string_view text = {});
    // Shows a display kind with its status text; the phases show theirs
    // through EnterPhase.
    void SetRecStatus(int kind, std::string_view text);
    // The tray icon the current display shows (IDI_MAIN until the first
    // change).
    int trayIconId() const { return m_trayIconId; }

    // The phase, with the capture thread's and the delivery's writes of the
    // shared block's word folded in (ObservedPhase).
    RecordingPhase phase() const;
    int voiceState() const { return m_voiceState; }
    bool hasCaptureThread() const { return m_thread != nullptr; }
    bool paused() const { return IsPaused(phase()); }
    bool awaitingRegistration() const { return IsAwaitingRegistration(phase()); }
    // Set when a new automatic recording forces the registration of the
    // waiting file, cleared by any other registration; read by the
    // delivery's forced termination, also after the registration ended. Not
    // a phase: it says how the last registration began.
    bool forcedRegistration() const { return m_forcedRegistration; }
    // The delivery of a forced registration had to be ended by force: the
    // next manual stop ends the recorder. Not a phase: the delivery reports
    // it at any time.
    void setRegistrationFailed() { m_registrationFailed = true; }
    bool registrationFailed() const { return m_registrationFailed; }
    // The tray menu's settings entry may be used.
    bool settingsAllowed() const { return SettingsAllowed(phase(), heldByWindow()); }
    bool deviceRemoved() const { return m_deviceRemoved; }
    // A capture thread that did not end was let go of: what it uses must
    // outlive it (shutdown keeps the control object).
    bool captureAbandoned() const { return m_captureAbandoned; }
    // The remark as the window holds it.
    const std::string& remark() const { return m_remark; }
    // The capture file while it is written, stopped or awaits registration
    // (delivery must leave it alone); empty otherwise.
    std::string CaptureFileInUse() const;

private:
    void OnVoiceOn();
    void OnVoiceOff();
    void OnStartDelayTick();
    void OnSilenceTick();
    void KeepEndUnlessSilenceTimer();
    void OnMaxTimeTick();
    void OnDiskGuardTick();
    // The elapsed time beside the status: starts at 00:00 with the recording,
    // counts on through PAUSE (as the maximum time does), goes with its end.
    void FollowElapsedTime(bool wasRecording);
    void OnElapsedTick();
    // Ends a running recording as its maximum time does.
    void EndAtLimit();
    void AbandonThread();
    void OnRecStartCommand();
    void OnRecStopCommand();
    void StartManualRecording();
    void StopManualRecording();
    int StartRecThread();
    // False when the thread did not end in time: the time-out path has run
    // (device error, abort posted) and the caller stops.
    bool StopRecThread(std::string_view timeoutText);
    bool WaitForCaptureRunning();
    void StopTimedOut(std::string_view timeoutText);
    void ReapEndedThread();
    // Deletes a finished recording that is not wanted or too short. True
    // when it was deleted (and the window is idle again).
    bool DiscardUnwanted();
    void OnDeviceRemoved();
    void OnDeviceAbort();
    void CommonEnd(int exitCode);

    void ClearDeviceError();
    int Word(const std::int32_t& field) const { return LoadWord(field); }
    void StartTimer(std::uintptr_t id, std::uint32_t milliseconds);
    void KillTimer(std::uintptr_t id);
    void Post(std::uint32_t message, LPARAM code);
    void Log(std::string_view text, std::int32_t number);
    void SetTrayIcon(int iconId);

    Parts m_parts;
    std::unique_ptr<ICaptureThread> m_thread;  // m_hRokuonMonitorThread
    // As entered; read it through phase().
    RecordingPhase m_phase = RecordingPhase::Idle;
    // Windows that hold the device (HoldForWindow).
    int m_windowHolds = 0;
    int m_voiceState = kVoiceAbsent;
    bool m_forcedRegistration = false;
    bool m_registrationFailed = false;
    // The first removal notice is handled, later ones are not (also while
    // its message box is up). An event, not a phase: the phase changes
    // while the removal stops a recording.
    bool m_deviceRemoved = false;
    bool m_captureAbandoned = false;
    // The failed-start box was shown and no recording has ended well since:
    // further failures are logged only.
    bool m_startFailureShown = false;
    std::string m_remark;
    // Seconds of the running recording, counted by kElapsedTimerId.
    std::int64_t m_elapsedSeconds = 0;
    int m_trayIconId = IDI_MAIN;
};

}  // namespace km7t
