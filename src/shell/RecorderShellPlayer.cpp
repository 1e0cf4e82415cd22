// The main window's 再生 button: the playback window runs modally while
// automatic recording is suspended, and the recorder takes up idle again
// afterwards (or ends, when the adapter was removed meanwhile).
#include "RecorderShell.h"

namespace km7t {

void RecorderShell::OnPlayButton() {
    // The button is enabled at idle only; a window takes the device from
    // idle only.
    if (!m_recording || !m_recording->HoldForWindow()) return;
    CKM7Tcontrol& control = *m_control;
    control.setAutoRecordingAllowed(0);
    Log("再生画面自動録音禁止", 0);
    PlayerOpening opening{control, control.settings(), *m_indicators};
    Log("Open 再生画面", 0);
    m_indicators->WriteMonitorStatus(kMonitorPlayback);

    const PlayerOutcome outcome =
        m_parts.openPlayer ? m_parts.openPlayer(opening) : PlayerOutcome::NotCreated;
    if (outcome == PlayerOutcome::NotCreated)
        m_parts.boxes.MessageBox("Dialog box could not be created!", kCaption, MB_OK);
    if (outcome == PlayerOutcome::AdapterRemoved) {
        Log("Close 再生画面", 0);
        DeleteTrayIcon();
        ShutdownRecorder(kExitAdapterRemoved);
        return;
    }

    m_indicators->SteadyBusylight();
    m_indicators->WriteMonitorStatus(kMonitorIdle);
    m_recording->ReleaseFromWindow();
    control.setAutoRecordingAllowed(1);
    Log("再生画面自動録音許可", 0);
    m_parts.view.Enable(IDC_REGISTER, false);
    m_parts.view.Enable(IDC_REMARK, false);

    PostVoiceState();
    Log("Close 再生画面", 0);
}

void RecorderShell::PostVoiceState() {
    m_recording->ForgetVoice();
    std::int32_t detected = 0;
    m_control->library().GetVoiceDetStat(&detected);
    PostMessage(m_hwnd, WM_KM7T_EVENT, 0, detected == 1 ? EVT_KM7T_VoiceOn : EVT_KM7T_VoiceOff);
}

}  // namespace km7t
