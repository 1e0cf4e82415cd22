// The capture thread as recording control sees it: starting it, waiting for
// it to end, the time-out when it does not, the end of a run that never
// recorded, and the guard that ends a recording before the disk is full.
#include <algorithm>
#include <cstdio>

#include "platform/DiskSpace.h"
#include "platform/RecorderMessages.h"
#include "shell/RecordingControl.h"

namespace km7t {

namespace {
constexpr const char* kStopDeviceError =
    "デバイスエラー\r\n録音ファイルはc:\\km7t\\rectmpに保存されます。\r\n"
    "OKボタンを押下しますとAPが終了します。\r\n"
    "その後、KM-7Tを抜き差し後、APを起動してください。";
}  // namespace

void RecordingControl::EndCaptureThread() {
    if (!m_thread) return;
    m_parts.capture.ClearCaptureRunning();
    if (m_thread->Wait(kStopWait) != ICaptureThread::WaitResult::kEnded) AbandonThread();
    m_thread.reset();
}

// --- the capture thread --------------------------------------------------

// A recording keeps everything it captured unless the silence timer ends it:
// stopped by a button, a command, the ending command, the close or a signal,
// its last seconds are speech, not the silence the cut is meant for.
void RecordingControl::KeepEndUnlessSilenceTimer() {
    m_parts.capture.SetForcedStop(1);
}

int RecordingControl::StartRecThread() {
    if (m_thread) return -1;
    m_thread = m_parts.capture.CreateCaptureThread();
    if (!m_thread) {
        m_parts.capture.ClearCaptureRunning();
        return -1;
    }
    KeepEndUnlessSilenceTimer();
    m_parts.capture.SetCaptureThreadId(m_thread->Id());
    if (!m_thread->Resume()) {
        m_thread.reset();
        m_parts.capture.ClearCaptureRunning();
        constexpr const char* kText = "録音モニタースレッドの起動に失敗しました。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -1);
        return -1;
    }
    m_parts.view.SetText(IDC_STATUS, "録音中");
    return 0;
}

void RecordingControl::AbandonThread() {
    m_thread->Suspend();
    m_captureAbandoned = true;
}

bool RecordingControl::StopRecThread(std::string_view timeoutText) {
    KillTimer(kDiskGuardTimerId);
    EnterPhase(RecordingPhase::Stopping);
    m_parts.capture.ClearCaptureRunning();
    Log("録音スレッド停止フラグセット", 0);
    m_parts.capture.ClearCaptureRunning();
    if (!m_thread) return true;

    std::string result;
    std::int32_t number = 0;
    auto judge = [&](ICaptureThread::WaitResult r) -> int {
        switch (r) {
        case ICaptureThread::WaitResult::kEnded:
            result = "録音スレッド終了:WAIT_OBJECT_0-- 検知";
            number = 0;
            return 1;
        case ICaptureThread::WaitResult::kAbandoned:
            result = "録音スレッド終了:WAIT_ABANDONED- 検知";
            number = 128;
            return 1;
        case ICaptureThread::WaitResult::kTimeout: {
            const std::uint32_t code = m_thread->ExitCode();
            if (code == STILL_ACTIVE) return -1;
            result = "録音スレッド終了:Not STILL_ACTIVE-- 検知";
            number = static_cast<std::int32_t>(code);
            return 1;
        }
        case ICaptureThread::WaitResult::kFailed:
            break;
        }
        return 0;
    };
    int judged = judge(m_thread->Wait(kStopWait));
    if (judged == 0) {
        m_parts.sleeper.Sleep(std::chrono::milliseconds(200));
        m_parts.capture.ClearCaptureRunning();
        judged = judge(m_thread->Wait(kStopWait));
        if (judged == 0) {
            // The wait failed twice: the thread cannot be waited for at all.
            // It is let go of and the recording finished as far as it was.
            result = "録音スレッド終了:WAIT_FAILED-- 検知";
            number = -1;
            AbandonThread();
            judged = 1;
        }
    }
    if (judged < 0) {
        StopTimedOut(timeoutText);
        return false;
    }
    Log(result, number);
    Log("録音スレッドflg", m_parts.capture.Progress());
    m_thread.reset();
    m_startFailureShown = false;
    return true;
}

void RecordingControl::StopTimedOut(std::string_view timeoutText) {
    // The capture thread hangs (a device that does not stop): it is left
    // alone, its file stays in the temporary folder for the re-transfer and
    // the recorder ends.
    const std::uint32_t code = m_thread ? m_thread->ExitCode() : STILL_ACTIVE;
    if (m_thread) AbandonThread();
    Log("録音スレッドflg", m_parts.capture.Progress());
    Log(timeoutText, static_cast<std::int32_t>(code));
    m_parts.setAutoRecordingAllowed(0);
    ShowDeviceWarning(m_parts.view, m_parts.boxes, kStopDeviceError);
    Post(WM_KM7T_EVENT, EVT_KM7T_DevAbort);
}

bool RecordingControl::WaitForCaptureRunning() {
    std::chrono::milliseconds waited{0};
    while (m_parts.capture.CaptureRunning() != 1) {
        if (m_thread->Wait(std::chrono::milliseconds(0)) == ICaptureThread::WaitResult::kEnded)
            return false;
        if (waited >= kManualStartLimit) {
            EnterPhase(RecordingPhase::Stopping);
            m_parts.capture.ClearCaptureRunning();
            StopTimedOut("録音スレッド起動タイムアウト");
            return false;
        }
        m_parts.sleeper.Sleep(kManualStartPoll);
        waited += kManualStartPoll;
    }
    return true;
}

void RecordingControl::ReapEndedThread() {
    if (!m_thread) return;
    Log("録音スレッド終了:WAIT_OBJECT_0-- 検知", 0);
    Log("録音スレッドflg", m_parts.capture.Progress());
    m_thread.reset();
}

// --- a run that never recorded -------------------------------------------

void RecordingControl::OnCaptureEnded(WPARAM threadId, LPARAM result) {
    // A run that recorded is finished by the stop that ended it; a manual
    // start that failed has been handled while it waited.
    if (result == 0 || !m_thread || m_thread->Id() != static_cast<ThreadId>(threadId)) return;
    if (m_thread->Wait(kStopWait) != ICaptureThread::WaitResult::kEnded) AbandonThread();
    Log("録音スレッド終了:WAIT_OBJECT_0-- 検知", static_cast<std::int32_t>(result));
    Log("録音スレッドflg", m_parts.capture.Progress());
    m_thread.reset();
    KillTimer(kMaxTimeTimerId);
    KillTimer(kSilenceTimerId);
    KillTimer(kDiskGuardTimerId);
    m_voiceState = kVoiceAbsent;
    m_parts.capture.SetPaused(0);
    m_parts.indicators.StopBusylight();
    m_parts.indicators.SteadyBusylight();
    m_parts.indicators.WriteMonitorStatus("待機中");
    Log(kAutoStartFailedText, -1);
    // The operator is told without the recorder waiting for an answer (the
    // next call may come while the box is up), once until a recording
    // succeeds again.
    if (!m_startFailureShown)
        m_parts.boxes.ShowWithoutWaiting(kAutoStartFailedText, kCaption, MB_OK | MB_ICONEXCLAMATION);
    m_startFailureShown = true;
    ResetRecordingState(RecordingPhase::Idle, kAutoStartFailedText, false);
}

// --- the disk guard ------------------------------------------------------

void RecordingControl::OnDiskGuardTick() {
    if (!CaptureRecords(phase())) {
        KillTimer(kDiskGuardTimerId);
        return;
    }
    const auto& tempDir = m_parts.paths.tempDir;
    const std::optional<std::uint64_t> free =
        m_parts.freeSpace ? m_parts.freeSpace(tempDir) : FreeDiskBytes(tempDir);
    if (!free) return;  // not known: the write itself still reports a full disk
    const std::uint64_t floor =
        std::max<std::uint64_t>(kDiskGuardFloorBytes, 2ull * m_parts.capture.RecordedDataLength());
    if (*free >= floor) return;
    KillTimer(kDiskGuardTimerId);
    char text[200];
    std::snprintf(text, sizeof text,
                  "ディスクの空き容量が少ないため録音を終了しました。空き %llu バイト（下限 %llu バイト）",
                  static_cast<unsigned long long>(*free), static_cast<unsigned long long>(floor));
    Log(text, -1);
    m_parts.boxes.ShowWithoutWaiting(kDiskGuardText, kCaption, MB_OK | MB_ICONEXCLAMATION);
    EndAtLimit();
}

}  // namespace km7t
