// The phase of recording control: the one function that enters a phase (the
// shared block's word and the window's display), the end-of-recording reset
// that returns to rest, the display kinds, and the hold of a window.
#include "platform/RecorderMessages.h"
#include "settings/StatusReport.h"
#include "shell/TimerIds.h"
#include "shell/RecordingControl.h"

namespace km7t {

RecordingPhase RecordingControl::phase() const {
    return ObservedPhase(m_phase, LoadWord(m_parts.block.nRecordingState));
}

void RecordingControl::EnterPhase(RecordingPhase next, std::string_view text) {
    const int word = RowOf(next).word;
    const int display = EntryDisplay(m_phase, next);
    const bool wasRecording = CaptureRecords(m_phase);
    if (word != kWordKept) StoreWord(m_parts.block.nRecordingState, word);
    m_phase = next;
    if (display != kDisplayKept) SetRecStatus(display, text);
    FollowElapsedTime(wasRecording);
}

void RecordingControl::FollowElapsedTime(bool wasRecording) {
    const bool recording = CaptureRecords(m_phase);
    if (recording && !wasRecording) {
        m_elapsedSeconds = 0;
        StartTimer(kElapsedTimerId, 1000);
        m_parts.view.SetText(IDC_ELAPSED, FormatElapsed(0));
    } else if (!recording && wasRecording) {
        KillTimer(kElapsedTimerId);
        m_parts.view.SetText(IDC_ELAPSED, "");
    }
}

void RecordingControl::OnElapsedTick() {
    if (!CaptureRecords(m_phase)) {
        KillTimer(kElapsedTimerId);
        return;
    }
    ++m_elapsedSeconds;
    m_parts.view.SetText(IDC_ELAPSED, FormatElapsed(m_elapsedSeconds));
}

void RecordingControl::ResetRecordingState(RecordingPhase rest, std::string_view text,
                                           bool startOnVoice) {
    ClearDeviceError();
    m_parts.setAutoRecordingAllowed(Word(m_parts.block.RecMode) == 2 ? 0 : 1);
    m_voiceState = kVoiceAbsent;
    // A voice still on the line starts the next automatic recording at once
    // (the event is handled once this handler has returned).
    std::int32_t detected = 0;
    m_parts.library.GetVoiceDetStat(&detected);
    // Otherwise the next voice onset starts it.
    if (detected != 1 || startOnVoice)
        Post(WM_KM7T_EVENT, detected == 1 ? EVT_KM7T_VoiceOn : EVT_KM7T_VoiceOff);
    EnterPhase(rest, text);
}

bool RecordingControl::HoldForWindow() {
    if (!WindowMayTakeDevice(phase())) return false;
    ++m_windowHolds;
    return true;
}

void RecordingControl::ReleaseFromWindow() {
    if (m_windowHolds > 0) --m_windowHolds;
}

void RecordingControl::SetTrayIcon(int iconId) {
    // Remembered for a tray that restarts and must be given the icon again.
    m_trayIconId = iconId;
    // Without a tray every tray call is skipped (said once at start-up).
    if (!m_parts.tray.Present()) return;
    if (!m_parts.tray.Modify(iconId)) ReportTrayFailure(m_parts.boxes);
}

void RecordingControl::SetRecStatus(int kind, std::string_view text) {
    IMainView& v = m_parts.view;
    const int mode = Word(m_parts.block.RecMode);
    const bool manualStop = mode == 1 || mode == 2;
    switch (kind) {
    case kDisplayIdle:
        v.SetIcon(IDC_REC_BUTTON, IDI_REC_IDLE);
        v.Enable(IDC_REC_BUTTON, mode == 2);
        v.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
        v.Enable(IDC_PAUSE, false);
        v.Enable(IDC_REGISTER, false);
        v.Enable(IDC_REMARK, false);
        v.Enable(IDC_DISCARD, false);
        v.Enable(IDC_PLAY, true);
        v.Enable(IDC_SETTINGS, true);
        SetTrayIcon(IDI_MAIN);
        break;
    case kDisplayRecording:
        v.SetIcon(IDC_REC_BUTTON, IDI_REC_RUNNING);
        v.Enable(IDC_REC_BUTTON, manualStop);
        v.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
        v.Enable(IDC_PAUSE, manualStop);
        v.Enable(IDC_REGISTER, false);
        v.SetText(IDC_REMARK, "");
        m_remark.clear();
        v.Enable(IDC_REMARK, false);
        v.Enable(IDC_DISCARD, false);
        v.Enable(IDC_PLAY, false);
        v.Enable(IDC_SETTINGS, false);
        SetTrayIcon(IDI_TRAY_RECORDING);
        break;
    case kDisplayAwaitingRegistration:
        v.SetIcon(IDC_REC_BUTTON, IDI_REC_IDLE);
        v.Enable(IDC_REC_BUTTON, false);
        v.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
        v.Enable(IDC_PAUSE, false);
        v.Enable(IDC_REGISTER, true);
        v.Enable(IDC_REMARK, true);
        if (Word(m_parts.block.RecFileDestruction) == 1) v.Enable(IDC_DISCARD, true);
        SetTrayIcon(IDI_MAIN);
        break;
    case kDisplaySaving:
        v.SetIcon(IDC_REC_BUTTON, IDI_REC_IDLE);
        v.Enable(IDC_REC_BUTTON, false);
        v.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
        v.Enable(IDC_PAUSE, false);
        v.Enable(IDC_REGISTER, false);
        v.Enable(IDC_REMARK, false);
        v.Enable(IDC_DISCARD, false);
        SetTrayIcon(IDI_MAIN);
        break;
    case kDisplayPaused:
        // The tray icon stays the recording one.
        v.SetIcon(IDC_PAUSE, IDI_PAUSED);
        v.Enable(IDC_REC_BUTTON, false);
        break;
    case kDisplayResumed:
        v.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
        v.Enable(IDC_REC_BUTTON, true);
        break;
    default:
        // Text only: no control and no icon changes.
        break;
    }
    v.SetText(IDC_STATUS, text);
}

}  // namespace km7t
