#include "RecordingControl.h"

#include <cstdio>

#include "platform/RecorderMessages.h"
#include "settings/Folders.h"

namespace km7t {

namespace {
constexpr const char* kThreadStartFailed = "録音スレッドの起動に失敗しました。";
constexpr const char* kRegistrationErrorAbort =
    "前回の登録処理時にエラーが発生したため、APを終了します。\r\n"
    "OKボタンを押下しますとAPが終了します。\r\n"
    "その後、KM-7Tを抜き差し後、APを起動してください。";
constexpr const char* kPostRecStop = "PostMessage:CMD_KM7T_RecStopCMD";
constexpr const char* kMaxTimeManualStop =
    "最大録音時間用タイマー処理（手動停止メッセージ）：OnBnClickedRecButton";
}  // namespace

RecordingControl::RecordingControl(Parts parts) : m_parts(std::move(parts)) {}

RecordingControl::~RecordingControl() { EndCaptureThread(); }

// --- small helpers -------------------------------------------------------

void RecordingControl::Log(std::string_view text, std::int32_t number) {
    m_parts.log.WriteLog(text, number);
}

void RecordingControl::ClearDeviceError() {
    StoreWord(m_parts.block.nDeviceErrorCode, 0);
    StoreWord(m_parts.block.nDeviceErrorFlag, 0);
}

void RecordingControl::StartTimer(std::uintptr_t id, std::uint32_t milliseconds) {
    // One-shot use: a running timer of the same id starts counting anew.
    m_parts.timers.KillTimer(m_parts.window, id);
    m_parts.timers.SetTimer(m_parts.window, id, milliseconds);
}

void RecordingControl::KillTimer(std::uintptr_t id) { m_parts.timers.KillTimer(m_parts.window, id); }

void RecordingControl::Post(std::uint32_t message, LPARAM code) {
    PostMessage(m_parts.window, message, 0, code);
}

// --- device events -------------------------------------------------------

void RecordingControl::OnDeviceEvent(LPARAM event) {
    switch (event) {
    case EVT_KM7T_VoiceOn:
        OnVoiceOn();
        break;
    case EVT_KM7T_VoiceOff:
        OnVoiceOff();
        break;
    case EVT_KM7T_DevRemove:
        OnDeviceRemoved();
        break;
    case EVT_KM7T_DevAbort:
        OnDeviceAbort();
        break;
    default:
        break;
    }
}

void RecordingControl::OnVoiceOn() {
    if (m_voiceState == kVoicePresent) {
        // The voice came back before the silence interval ran out.
        KillTimer(kSilenceTimerId);
        return;
    }
    std::int32_t detected = 0;
    m_parts.library.GetVoiceDetStat(&detected);
    if (detected != 1) return;
    if (m_parts.autoRecordingAllowed() == 0 || heldByWindow()) {
        Log("自動録音禁止中の音声検知", 0);
        return;
    }
    ClearDeviceError();
    if (Word(m_parts.block.RecMode) == 2 || !MayStartOnVoice(phase())) {
        m_voiceState = kVoicePresent;
        return;
    }
    if (PrepareTempFolder(m_parts.paths.workDir, m_parts.paths.tempDir, m_parts.block,
                          m_parts.boxes, m_parts.log) != 0)
        return;
    const bool fileWaits = IsAwaitingRegistration(phase());
    Log("音声検知による自動録音処理開始", 0);
    EnterPhase(RecordingPhase::StartDelay);
    if (Word(m_parts.block.RecMode) == 1 && fileWaits) {
        Log("自動録音開始－手動停止モード：音声検知による強制登録", 0);
        m_forcedRegistration = true;
        RegisterRecFile();
        // Registration ends with the reset to idle; the new recording is
        // already under way.
        EnterPhase(RecordingPhase::StartDelay);
    }
    StartTimer(kStartDelayTimerId, kStartDelayMilliseconds);
    const std::int32_t maxSeconds = Word(m_parts.block.RecTimesMax);
    StartTimer(kMaxTimeTimerId,
               static_cast<std::uint32_t>(maxSeconds) * 1000u + kAutoMaxTimeExtraMilliseconds);
    m_voiceState = kVoicePresent;
}

void RecordingControl::OnVoiceOff() {
    if (IsAtRest(phase())) {
        m_voiceState = kVoiceAbsent;
        return;
    }
    if (m_parts.autoRecordingAllowed() != 1 || m_voiceState != kVoicePresent) return;
    std::int32_t detected = 1;
    m_parts.library.GetVoiceDetStat(&detected);
    if (detected != 0) return;
    const std::int32_t interval = Word(m_parts.block.RecStopInterval);
    // When the timer cannot be set the recording ends by its maximum time.
    if (m_parts.timers.SetTimer(m_parts.window, kSilenceTimerId,
                                static_cast<std::uint32_t>(interval) * 1000u +
                                    kSilenceExtraMilliseconds))
        m_parts.view.SetText(IDC_DIAGNOSTIC, "無音検知タイマー起動");
}

// --- timers --------------------------------------------------------------

bool RecordingControl::OnTimer(std::uintptr_t id) {
    switch (id) {
    case kStartDelayTimerId:
        OnStartDelayTick();
        return true;
    case kSilenceTimerId:
        OnSilenceTick();
        return true;
    case kMaxTimeTimerId:
        OnMaxTimeTick();
        return true;
    case kDiskGuardTimerId:
        OnDiskGuardTick();
        return true;
    case kElapsedTimerId:
        OnElapsedTick();
        return true;
    default:
        return false;
    }
}

void RecordingControl::OnStartDelayTick() {
    KillTimer(kStartDelayTimerId);
    const int mode = Word(m_parts.block.RecMode);
    if ((mode == 0 || mode == 1) && StartPending(phase())) {
        Post(WM_KM7T_COMMAND, CMD_KM7T_RecStartCMD);
        Log("自動録音開始メッセージ送信：PostMessage CMD_KM7T_RecStartCMD", 0);
    } else {
        Log("音声検知OnTimer通知だが、手動録音モードなので、何もしない", 0);
    }
}

void RecordingControl::OnSilenceTick() {
    KillTimer(kSilenceTimerId);
    if (Word(m_parts.block.RecMode) == 0 && CaptureRecords(phase())) {
        // Only here is the end of the recording known to be the silence the
        // timer waited for; it is cut off.
        m_parts.capture.SetForcedStop(0);
        EnterPhase(RecordingPhase::Stopping);
        Post(WM_KM7T_COMMAND, CMD_KM7T_RecStopCMD);
        Log("自動録音停止メッセージ送信：PostMessage CMD_KM7T_RecStopCMD", 0);
        m_parts.view.SetText(IDC_DIAGNOSTIC, kPostRecStop);
        m_voiceState = kVoiceAbsent;
    } else if (IsAtRest(phase())) {
        Log("自動録音停止用タイマー処理：録音停止中", 0);
        m_voiceState = kVoiceAbsent;
    }
}

void RecordingControl::OnMaxTimeTick() {
    KillTimer(kMaxTimeTimerId);
    m_parts.capture.SetForcedStop(1);
    Log("最大録音時間経過。", 0);
    EndAtLimit();
}

void RecordingControl::EndAtLimit() {
    m_parts.capture.SetForcedStop(1);
    const int mode = Word(m_parts.block.RecMode);
    if (mode == 0 && CaptureRecords(phase())) {
        EnterPhase(RecordingPhase::Stopping);
        Post(WM_KM7T_COMMAND, CMD_KM7T_RecStopCMD);
        m_parts.view.SetText(IDC_DIAGNOSTIC, kPostRecStop);
        Log("最大録音時間用タイマー処理（自動停止メッセージ）：PostMessage CMD_KM7T_RecStopCMD", 0);
        m_voiceState = kVoiceAbsent;
        return;
    }
    if ((mode == 1 || mode == 2) && CaptureRecords(phase())) {
        OnBnClickedRecButton();
        Log(kMaxTimeManualStop, 0);
    }
    if (IsAtRest(phase())) {
        Log(kMaxTimeManualStop, 0);
        m_voiceState = kVoiceAbsent;
    }
}

// --- commands ------------------------------------------------------------

void RecordingControl::OnRecCommand(LPARAM command) {
    switch (static_cast<std::uint32_t>(command)) {
    case CMD_KM7T_RecStartCMD:
        OnRecStartCommand();
        break;
    case CMD_KM7T_RecStopCMD:
        OnRecStopCommand();
        break;
    default:
        break;
    }
}

void RecordingControl::OnRecStartCommand() {
    if (m_thread) return;
    Log("録音開始要求メッセージ受信処理開始：CMD_KM7T_RecStartCMD", 0);
    // Before the thread exists: from here on the word 2 is the thread's.
    EnterPhase(RecordingPhase::Starting);
    m_thread = m_parts.capture.CreateCaptureThread();
    if (!m_thread) {
        // The text of this case has its trailing blank.
        const std::string text = std::string(kThreadStartFailed) + " ";
        m_parts.capture.ClearCaptureRunning();
        ClearDeviceError();
        Log(text, -1);
        m_parts.boxes.MessageBox(text, kCaption, MB_OK);
        ResetRecordingState(RecordingPhase::Idle, text);
        return;
    }
    KeepEndUnlessSilenceTimer();
    m_parts.capture.SetCaptureThreadId(m_thread->Id());
    if (!m_thread->Resume()) {
        Log(kThreadStartFailed, -1);
        m_parts.boxes.MessageBox(kThreadStartFailed, kCaption, MB_OK);
        m_thread.reset();
        ResetRecordingState(RecordingPhase::Idle, kThreadStartFailed);
        return;
    }
    ClearDeviceError();
    StartTimer(kDiskGuardTimerId, static_cast<std::uint32_t>(kDiskGuardInterval.count()));
    m_parts.indicators.BlinkBusylight(1);
    m_parts.indicators.WriteMonitorStatus("通話中");
    Log("録音スレッド起動", 0);
    EnterPhase(RecordingPhase::Recording, "録音中");
    Log("録音開始要求メッセージ受信処理終了：CMD_KM7T_RecStartCMD", 0);
}

void RecordingControl::OnRecStopCommand() {
    if (!m_thread) {
        // Only another program can ask for a stop when nothing records;
        // there is nothing to wait for or to finish.
        Log("録音停止要求メッセージ受信：録音スレッドがないため無視しました。", 0);
        return;
    }
    Log("録音停止要求メッセージ受信処理開始：CMD_KM7T_RecStopCMD", 0);
    KillTimer(kMaxTimeTimerId);
    Log("最大録音時間用タイマー停止", 0);
    m_parts.setAutoRecordingAllowed(0);
    Log("自動録音一時禁止", 0);
    ClearDeviceError();
    m_parts.indicators.StopBusylight();
    m_parts.indicators.SteadyBusylight();
    m_parts.indicators.WriteMonitorStatus("待機中");
    if (!StopRecThread("録音スレッド継続中")) return;
    m_voiceState = kVoiceAbsent;
    m_parts.capture.SetPaused(0);
    if (!DiscardUnwanted()) {
        m_forcedRegistration = false;
        RegisterRecFile();
    }
    Log("録音停止要求メッセージ受信処理終了：CMD_KM7T_RecStopCMD", 0);
}

// --- the record and PAUSE buttons ----------------------------------------

void RecordingControl::OnBnClickedRecButton() {
    const RecordingPhase now = phase();
    if (IsAtRest(now)) {
        // Modes 0 and 1 start by voice only (the button is disabled then).
        if (Word(m_parts.block.RecMode) == 2) StartManualRecording();
    } else if (CaptureRecords(now)) {
        StopManualRecording();
    }
}

void RecordingControl::StartManualRecording() {
    if (EnsureFolder(m_parts.paths.workDir, 1) != 0 ||
        EnsureFolder(m_parts.paths.tempDir, 1) != 0) {
        constexpr const char* kText =
            "テンポラリフォルダの作成に失敗しました。\r\nアプリケーションを再起動してください。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -2);
        return;
    }
    SetBlockText(m_parts.block.szTempFolder, m_parts.paths.tempDir.string());
    Log("録音ボタン処理：手動録音開始処理開始：OnBnClickedRecButton", 0);
    EnterPhase(RecordingPhase::Starting);
    if (StartRecThread() != 0) {
        constexpr const char* kText = "録音スレッド起動に失敗しました";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -1);
        ResetRecordingState(RecordingPhase::Idle, kText);
        return;
    }
    Log("録音スレッド起動", 0);
    if (!WaitForCaptureRunning()) {
        if (phase() == RecordingPhase::Stopping) return;  // timed out: the abort is on its way
        // The capture thread ended without running the device (the device
        // or the capture file could not be opened).
        ReapEndedThread();
        Log(kManualStartFailedText, -1);
        m_parts.boxes.MessageBox(kManualStartFailedText, kCaption, MB_OK);
        ResetRecordingState(RecordingPhase::Idle, kManualStartFailedText);
        return;
    }
    StartTimer(kMaxTimeTimerId, static_cast<std::uint32_t>(Word(m_parts.block.RecTimesMax)) * 1000u);
    StartTimer(kDiskGuardTimerId, static_cast<std::uint32_t>(kDiskGuardInterval.count()));
    EnterPhase(RecordingPhase::Recording, "録音中");
    Log("録音ボタン処理：手動録音開始処理終了：OnBnClickedRecButton", 0);
    m_parts.indicators.BlinkBusylight(1);
    m_parts.indicators.WriteMonitorStatus("通話中");
}

void RecordingControl::StopManualRecording() {
    Log("録音ボタン処理：手動録音停止処理開始：OnBnClickedRecButton", 0);
    KillTimer(kMaxTimeTimerId);
    m_parts.setAutoRecordingAllowed(0);
    const ThreadId threadId = m_thread ? m_thread->Id() : 0;
    if (!StopRecThread("録音スレッド停止タイムアウト")) return;
    Log("録音スレッド　delete m_hRokuonMonitorThread;", static_cast<std::int32_t>(threadId));
    Log("録音スレッド　m_hRokuonMonitorThread = NULL", 0);
    m_parts.sleeper.Sleep(std::chrono::milliseconds(200));

    char text[160];
    std::snprintf(text, sizeof text, "音声検知状態 %d -1:非検知、1:音声検知、2:音声検知継続中",
                  m_voiceState);
    Log(text, 0);
    m_parts.indicators.StopBusylight();
    m_parts.indicators.SteadyBusylight();
    m_parts.indicators.WriteMonitorStatus("待機中");
    m_parts.capture.SetPaused(0);

    if (!DiscardUnwanted())
        ResetRecordingState(RecordingPhase::AwaitingRegistration,
                            "登録待ち：" + m_parts.capture.CapturePath());
    Log("録音ボタン処理：手動録音停止処理終了：OnBnClickedRecButton", 0);

    if (m_registrationFailed) {
        m_forcedRegistration = false;
        EnterPhase(RecordingPhase::Stopping);
        m_parts.setAutoRecordingAllowed(0);
        ShowDeviceWarning(m_parts.view, m_parts.boxes, kRegistrationErrorAbort);
        Post(WM_KM7T_EVENT, EVT_KM7T_DevAbort);
    }
}

void RecordingControl::OnPauseButton() {
    // Timers, light and monitor file are not touched: the maximum time goes
    // on running while paused.
    const RecordingPhase now = phase();
    if (IsPaused(now)) {
        m_parts.capture.SetPaused(0);
        EnterPhase(RecordingPhase::Recording, "録音中");
    } else if (MayPause(now)) {
        m_parts.capture.SetPaused(1);
        EnterPhase(RecordingPhase::Paused, "録音一時停止中");
    }
}

// --- removal and abort ---------------------------------------------------

void RecordingControl::OnDeviceRemoved() {
    if (m_deviceRemoved) return;
    m_deviceRemoved = true;
    KillTimer(kSilenceTimerId);
    KillTimer(kMaxTimeTimerId);
    // Nothing may start automatically any more.
    StoreWord(m_parts.block.RecMode, 2);
    m_parts.capture.SetForcedStop(1);
    m_parts.capture.ClearCaptureRunning();
    m_parts.indicators.StopBusylight();
    m_parts.indicators.BlinkBusylight(2);
    m_parts.indicators.WriteMonitorStatus("デバイス異常");
    ShowDeviceWarning(m_parts.view, m_parts.boxes,
                      "KM7Tデバイスが取り外されました。接続後再度起動してください。");
    Log("KM7Tデバイスが取り外されました。", -1);
    CommonEnd(kExitAdapterRemoved);
}

void RecordingControl::OnDeviceAbort() {
    KillTimer(kSilenceTimerId);
    KillTimer(kMaxTimeTimerId);
    StoreWord(m_parts.block.RecMode, 2);
    m_parts.capture.ClearCaptureRunning();
    m_parts.indicators.StopBusylight();
    CommonEnd(kExitAbort);
}

void RecordingControl::CommonEnd(int exitCode) {
    // A running recording is stopped and its file kept as after a manual
    // stop; it waits in the temporary folder for the re-transfer.
    if (CaptureRecords(phase())) OnBnClickedRecButton();
    EnterPhase(RecordingPhase::Ending);  // nothing new can start from here on
    if (m_parts.endProgram) m_parts.endProgram(exitCode);
}

}  // namespace km7t
