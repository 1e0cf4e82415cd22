// Menu 145 and its 設定 entry: the settings sheet runs modally while
// automatic recording is suspended; afterwards the recorder reads its
// settings again and takes up the light, the monitor file, the FTP session
// object and its buttons from them (or ends, when the adapter was removed
// meanwhile).
#include "RecorderShell.h"

namespace km7t {

void RecorderShell::OnWindowMenuRequest() {
    // With a tray the menu is the tray icon's, as it always was.
    if (m_parts.tray.Present()) return;
    ShowMenu();
}

void RecorderShell::ShowMenu() {
    if (m_ended || !m_recording) return;
    // 設定 is offered at idle only; キャンセル does nothing.
    const int chosen = m_parts.view.TrackTrayMenu(m_recording->settingsAllowed());
    if (chosen == kMenuSettings) OnSettingsCommand();
}

void RecorderShell::OnSettingsCommand() {
    if (!m_recording || !m_recording->settingsAllowed() || !m_recording->HoldForWindow()) return;
    CKM7Tcontrol& control = *m_control;
    SettingValues values = control.settings();
    control.IniSettings(0, values, kAllParts);
    control.PublishSettings(1, values, kAllParts);
    control.setAutoRecordingAllowed(0);
    Log("設定画面自動録音禁止", 0);

    SettingsOpening opening{control, values, *m_indicators,
                            [this] { return FilesInUseForReTransfer(); },
                            [this](bool running, bool delivered) {
                                OnManualReTransfer(running, delivered);
                            }};
    Log("Open 設定画面", 0);
    const bool monitorWasOn = values.UseMonitor != 0;

    const SettingsOutcome outcome =
        m_parts.openSettings ? m_parts.openSettings(opening) : SettingsOutcome::NotCreated;
    if (outcome == SettingsOutcome::NotCreated)
        m_parts.boxes.MessageBox("Dialog box could not be created!", kCaption, MB_OK);
    if (outcome == SettingsOutcome::Ok) {
        m_parts.view.SetText(IDC_STATUS, kMonitorIdle);
        m_parts.view.SetText(IDC_SAVE_INFO, "");
        m_parts.view.SetText(IDC_REMARK, "");
    }
    if (outcome == SettingsOutcome::AdapterRemoved) {
        Log("Close 設定画面", 0);
        DeleteTrayIcon();
        ShutdownRecorder(kExitAdapterRemoved);
        return;
    }

    m_recording->ReleaseFromWindow();
    SettingValues taken = control.settings();
    control.IniSettings(0, taken, kAllParts);
    control.PublishSettings(1, taken, kAllParts);
    control.ApplyLineSettings();
    GiveFtpClientServerSettings();

    const SettingsRecord& block = Block();
    if (m_light) {
        m_light->CloseBusylight();
        m_light->InitBusylight(LoadWord(block.UseBusylight));
    }
    if (m_monitor) {
        MonitorConfig config;
        config.use = LoadWord(block.UseMonitor);
        config.baseNumber = GetBlockText(block.BaseNumber);
        config.extensionNumber = GetBlockText(block.ExtensionNumber);
        config.folder = GetBlockText(block.MonitorSysFolder);
        m_monitor->InitMonitorFile(config);
        if (monitorWasOn && config.use == 0) m_monitor->ClearMonitorFile();
    }

    const int recMode = LoadWord(block.RecMode);
    if (recMode >= 0 && recMode < static_cast<int>(kRecModeNames.size()))
        m_parts.view.SetText(IDC_MODE_NAME, kRecModeNames[static_cast<std::size_t>(recMode)]);
    m_parts.view.Enable(IDC_REGISTER, false);
    m_parts.view.Enable(IDC_REMARK, false);
    if (recMode == 2) {
        m_parts.view.Enable(IDC_REC_BUTTON, true);
        control.setAutoRecordingAllowed(0);
        Log("設定画面自動録音禁止", 0);
    } else {
        m_parts.view.Enable(IDC_REC_BUTTON, false);
        control.setAutoRecordingAllowed(1);
        Log("設定画面自動録音許可", 0);
    }
    PostVoiceState();
    Log("Close 設定画面", 0);
}

}  // namespace km7t
