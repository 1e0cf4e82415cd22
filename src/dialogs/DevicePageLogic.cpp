#include "DevicePageLogic.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/RecorderMessages.h"

namespace km7t {

namespace {
constexpr int kVolumeControls[3] = {IDC_DEV_VOL_MASTER, IDC_DEV_VOL_RECV, IDC_DEV_VOL_SEND};
constexpr int kVolumeTexts[3] = {IDC_DEV_VOL_MASTER_TEXT, IDC_DEV_VOL_RECV_TEXT,
                                 IDC_DEV_VOL_SEND_TEXT};
constexpr int kVolumeMax = 100;
// A slider's page: a fifth of its range, as a trackbar's.
constexpr int kVolumePage = kVolumeMax / 5;
constexpr std::int32_t kSilenceCentiDbfs = -9600;

constexpr const char* kRecordLabel = "試聴録音";
constexpr const char* kPlayLabel = "試聴再生";

int IndexOf(int control, const int (&controls)[3]) {
    for (int i = 0; i < 3; ++i)
        if (controls[i] == control) return i;
    return -1;
}

// The first `count` characters of UTF-8 `text`.
std::string FirstCharacters(const std::string& text, int count) {
    std::size_t end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}
}  // namespace

DevicePageLogic::DevicePageLogic(const Parts& parts) : m_parts(parts) {
    m_hwnd =
        RegisterWindow(CurrentThreadId(), [this](const Message& msg) { return OnMessage(msg); });
}

DevicePageLogic::~DevicePageLogic() {
    Close();
    if (m_hwnd) UnregisterWindow(m_hwnd);
}

void DevicePageLogic::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    char line[64];
    std::snprintf(line, sizeof line, "設定画面 m_hWndDevInfo = %08x",
                  static_cast<unsigned>(m_hwnd));
    Log(line, 0);
    Fill();
    if (SettingsRecord* block = m_parts.control.Block()) {
        m_savedRecFormat = LoadWord(block->RecFormat);
        m_savedHwinReturn = LoadWord(block->hWinReturn);
        StoreWord(block->hWinReturn, static_cast<std::int32_t>(m_hwnd));
    }
    // The device events come to this page while it is open: a removal must
    // end a test run here, not in the main window behind the sheet.
    const HWND window = m_hwnd;
    m_hook = SetGetMessageHook(CurrentThreadId(), [window](Message& msg) {
        if (msg.message != WM_KM7T_DEVICE_EVENT) return false;
        SendMessage(window, WM_KM7T_DEVICE_NOTIFY, msg.wParam, msg.lParam);
        return true;
    });
    m_parts.timers.SetTimer(m_hwnd, kLevelMeterTimerId, kLevelMeterMilliseconds);
}

void DevicePageLogic::Fill() {
    DevicePageView& v = m_parts.view;
    const SettingValues& s = m_parts.settings;
    v.SetText(IDC_DEV_BASE_NUMBER, s.BaseNumber);
    v.SetText(IDC_DEV_EXTENSION_NUMBER, s.ExtensionNumber);
    v.SetText(IDC_DEV_DEVICE_NAME, s.DeviceName);
    v.SetText(IDC_DEV_SERIAL_NUMBER, s.SerialNumber);
    ShowVolumes(s.RecVolMaster, s.RecVolRecv, s.RecVolSend);

    v.Select(IDC_DEV_REC_FORMAT, std::clamp(s.RecFormat, 0, 1));
    v.Select(IDC_DEV_REC_TIMES_MIN,
             std::clamp(s.RecTimesMin, kRecTimesMinFirst, kRecTimesMinLast) - kRecTimesMinFirst);
    v.Select(IDC_DEV_REC_TIMES_MAX, std::clamp(s.RecTimesMax, 0, kRecTimesMaxLast));
    v.Select(IDC_DEV_REC_MODE, std::clamp(s.RecMode, 0, 2));
    v.Select(IDC_DEV_REC_STOP_INTERVAL,
             std::clamp(s.RecStopInterval, kRecStopFirst, kRecStopLast) - kRecStopFirst);

    v.SetChecked(IDC_DEV_BUSYLIGHT_ON, s.UseBusylight == 1);
    v.SetChecked(IDC_DEV_BUSYLIGHT_OFF, s.UseBusylight != 1);
    v.SetChecked(IDC_DEV_MONITOR_ON, s.UseMonitor == 1);
    v.SetChecked(IDC_DEV_MONITOR_OFF, s.UseMonitor != 1);
    v.SetChecked(IDC_DEV_NOT_RECORD, s.NotRecord == 1);
    v.Enable(IDC_DEV_NOT_RECORD, s.UseMonitor == 1);
    v.SetText(IDC_DEV_MONITOR_FOLDER, s.MonitorSysFolder);
    v.Enable(IDC_DEV_MONITOR_FOLDER, false);

    v.SetValue(IDC_DEV_VOICE_ON_LEVEL, s.VoiceOnLevel);
    v.SetValue(IDC_DEV_VOICE_OFF_LEVEL, s.VoiceOffLevel);
    v.SetValue(IDC_DEV_VOICE_ON_TIME, s.VoiceOnTime);
    v.SetValue(IDC_DEV_VOICE_OFF_TIME, s.VoiceOffTime);
    v.SetValue(IDC_DEV_PRE_ROLL, s.PreRollSeconds);
    v.ShowLevel(kSilenceCentiDbfs, s.VoiceOnLevel, s.VoiceOffLevel);

    v.SetText(IDC_DEV_TEST_RECORD, kRecordLabel);
    v.SetText(IDC_DEV_TEST_PLAY, kPlayLabel);
    v.Enable(IDC_DEV_TEST_PLAY, false);  // no test recording yet
}

void DevicePageLogic::Store() {
    DevicePageView& v = m_parts.view;
    SettingValues& s = m_parts.settings;
    s.BaseNumber = FirstCharacters(v.Text(IDC_DEV_BASE_NUMBER), kBaseNumberLength);
    s.ExtensionNumber = FirstCharacters(v.Text(IDC_DEV_EXTENSION_NUMBER), kBaseNumberLength);
    s.RecVolMaster = v.Value(IDC_DEV_VOL_MASTER);
    s.RecVolRecv = v.Value(IDC_DEV_VOL_RECV);
    s.RecVolSend = v.Value(IDC_DEV_VOL_SEND);
    s.RecFormat = v.Selected(IDC_DEV_REC_FORMAT);
    s.RecTimesMin = v.Selected(IDC_DEV_REC_TIMES_MIN) + kRecTimesMinFirst;
    s.RecTimesMax = v.Selected(IDC_DEV_REC_TIMES_MAX);
    s.RecMode = v.Selected(IDC_DEV_REC_MODE);
    s.RecStopInterval = v.Selected(IDC_DEV_REC_STOP_INTERVAL) + kRecStopFirst;
    s.UseBusylight = v.IsChecked(IDC_DEV_BUSYLIGHT_ON) ? 1 : 0;
    s.UseMonitor = v.IsChecked(IDC_DEV_MONITOR_ON) ? 1 : 0;
    s.NotRecord = v.IsChecked(IDC_DEV_NOT_RECORD) ? 1 : 0;
    s.MonitorSysFolder = v.Text(IDC_DEV_MONITOR_FOLDER);
    s.VoiceOnLevel =
        std::clamp(v.Value(IDC_DEV_VOICE_ON_LEVEL), kVoiceLevelMin + 1, kVoiceLevelMax);
    s.VoiceOffLevel =
        std::clamp(v.Value(IDC_DEV_VOICE_OFF_LEVEL), kVoiceLevelMin, s.VoiceOnLevel - 1);
    s.VoiceOnTime = std::clamp(v.Value(IDC_DEV_VOICE_ON_TIME), 0, kVoiceTimeMax);
    s.VoiceOffTime = std::clamp(v.Value(IDC_DEV_VOICE_OFF_TIME), 0, kVoiceTimeMax);
    s.PreRollSeconds = std::clamp(v.Value(IDC_DEV_PRE_ROLL), 0, kPreRollMax);
}

void DevicePageLogic::OnOK() {
    Store();
    m_parts.control.SaveDevicePart(m_parts.settings);
    Close();
}

void DevicePageLogic::OnCancel() {
    // The sliders set the adapter as they moved; Cancel takes that back, so
    // that recordings are not made at a volume the settings do not hold.
    if (m_volumesMoved && !m_adapterRemoved) {
        const SettingValues& s = m_parts.settings;
        const KM7T_VOLUME kept{s.RecVolMaster, s.RecVolRecv, s.RecVolSend, 0};
        m_parts.control.Library().SetDevRecVolume(0, &kept);
    }
    Close();
}

// --- volumes ---------------------------------------------------------------

void DevicePageLogic::OnVolumeScroll(int control, Scroll code, int position) {
    if (IndexOf(control, kVolumeControls) < 0) return;
    int value = std::clamp(position, 0, kVolumeMax);
    // The slider has made its page step; one more makes the step the
    // operator expects of these sliders.
    if (code == Scroll::PageLeft) value = std::max(value - kVolumePage, 0);
    if (code == Scroll::PageRight) value = std::min(value + kVolumePage, kVolumeMax);
    m_parts.view.SetValue(control, value);
    m_parts.view.SetText(kVolumeTexts[IndexOf(control, kVolumeControls)], std::to_string(value));
    ApplyVolume(control);
}

void DevicePageLogic::ApplyVolume(int control) {
    DevicePageView& v = m_parts.view;
    const KM7T_VOLUME set{v.Value(IDC_DEV_VOL_MASTER), v.Value(IDC_DEV_VOL_RECV),
                          v.Value(IDC_DEV_VOL_SEND), 0};
    IDeviceLibrary& library = m_parts.control.Library();
    m_volumesMoved = true;
    library.SetDevRecVolume(control == IDC_DEV_VOL_MASTER ? 0 : 1, &set);
    KM7T_VOLUME got{};
    if (library.GetDevRecVolume(&got) == 0) ShowVolumes(got.nMaster, got.nRecv, got.nSend);
}

void DevicePageLogic::ShowVolumes(int master, int recv, int send) {
    const int values[3] = {master, recv, send};
    for (int i = 0; i < 3; ++i) {
        m_parts.view.SetValue(kVolumeControls[i], values[i]);
        m_parts.view.SetText(kVolumeTexts[i], std::to_string(values[i]));
    }
}

// --- options ---------------------------------------------------------------

void DevicePageLogic::OnMonitorRadio(bool use) {
    m_parts.view.Enable(IDC_DEV_NOT_RECORD, use);
}

void DevicePageLogic::OnChooseMonitorFolder() {
    const std::string current = m_parts.view.Text(IDC_DEV_MONITOR_FOLDER);
    if (auto chosen = m_parts.folders.ChooseFolder(kMonitorFolderTitle, current))
        m_parts.view.SetText(IDC_DEV_MONITOR_FOLDER, *chosen);
}

void DevicePageLogic::OnVoiceValueChanged(int control, int) {
    DevicePageView& v = m_parts.view;
    int on = v.Value(IDC_DEV_VOICE_ON_LEVEL);
    int off = v.Value(IDC_DEV_VOICE_OFF_LEVEL);
    if (on > off) return;
    // The detector needs a gap between its thresholds (hysteresis): the
    // value just changed gives way by one decibel.
    if (control == IDC_DEV_VOICE_OFF_LEVEL) {
        off = std::max(on - 1, kVoiceLevelMin);
        on = off + 1;
    } else {
        on = std::min(off + 1, kVoiceLevelMax);
        off = on - 1;
    }
    v.SetValue(IDC_DEV_VOICE_ON_LEVEL, on);
    v.SetValue(IDC_DEV_VOICE_OFF_LEVEL, off);
    m_parts.boxes.MessageBox(kVoiceLevelOrderText, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// --- timers, notices -------------------------------------------------------

LRESULT DevicePageLogic::OnMessage(const Message& msg) {
    switch (msg.message) {
        case WM_TIMER:
            OnTimer(msg.wParam);
            return 0;
        case WM_KM7T_DEVICE_NOTIFY:
            // Voice events are the main window's business, not the page's.
            if (msg.lParam == 1) PostMessage(m_hwnd, WM_KM7T_EVENT, 0, EVT_KM7T_DevRemove);
            return 0;
        case WM_KM7T_EVENT:
            if (msg.lParam == static_cast<LPARAM>(EVT_KM7T_DevRemove)) OnDeviceFailure(true);
            if (msg.lParam == static_cast<LPARAM>(EVT_KM7T_DevAbort)) OnDeviceFailure(false);
            if (msg.lParam == static_cast<LPARAM>(CMD_PlayerFinishedCMD)) OnPlaybackFinished();
            return 0;
        default:
            return 0;
    }
}

void DevicePageLogic::OnTimer(std::uintptr_t id) {
    switch (id) {
        case kTestRecordUnlockTimerId:
            m_parts.timers.KillTimer(m_hwnd, id);
            if (m_recState == 2) m_parts.view.Enable(IDC_DEV_TEST_RECORD, true);
            break;
        case kTestRecordStartTimerId:
            OnStartTick();
            break;
        case kLevelMeterTimerId:
            OnLevelTick();
            break;
        default:
            break;
    }
}

void DevicePageLogic::OnLevelTick() {
    std::int32_t level = kSilenceCentiDbfs;
    if (m_parts.control.Library().GetLineLevel(&level) != 0) level = kSilenceCentiDbfs;
    m_parts.view.ShowLevel(level, m_parts.view.Value(IDC_DEV_VOICE_ON_LEVEL),
                           m_parts.view.Value(IDC_DEV_VOICE_OFF_LEVEL));
}

void DevicePageLogic::LockSheet() {
    m_okWasEnabled = m_parts.sheet.OkEnabled();
    m_cancelWasEnabled = m_parts.sheet.CancelEnabled();
    m_parts.sheet.EnableOk(false);
    m_parts.sheet.EnableCancel(false);
}

void DevicePageLogic::UnlockSheet() {
    m_parts.sheet.EnableOk(m_okWasEnabled);
    m_parts.sheet.EnableCancel(m_cancelWasEnabled);
}

void DevicePageLogic::RestoreBlock() {
    if (!m_blockTaken) return;
    m_blockTaken = false;
    if (SettingsRecord* block = m_parts.control.Block()) {
        StoreWord(block->RecFormat, m_savedRecFormat);
        StoreWord(block->RecMode, m_savedRecMode);
        // The capture engine marks the block as recording; the test run was
        // none of the recorder's recordings.
        StoreWord(block->nRecordingState, m_savedRecordingState);
    }
}

void DevicePageLogic::Close() {
    if (m_closed) return;
    m_closed = true;
    if (m_hwnd) {
        for (std::uintptr_t id :
             {kTestRecordUnlockTimerId, kTestRecordStartTimerId, kLevelMeterTimerId})
            m_parts.timers.KillTimer(m_hwnd, id);
    }
    if (m_thread) EndCaptureThread();
    m_recState = 0;
    if (m_playing) {
        m_parts.player.RequestStop();
        m_parts.player.WaitAndRelease(kTestStopWait);
        m_parts.control.SwitchRecvLine(0);
        m_playing = false;
    }
    RestoreBlock();
    if (!m_testFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_testFile, ec);
        m_testFile.clear();
    }
    if (m_hook) UnhookGetMessageHook(m_hook);
    m_hook = 0;
    if (m_initialised) {
        if (SettingsRecord* block = m_parts.control.Block())
            StoreWord(block->hWinReturn, m_savedHwinReturn);
    }
}

}  // namespace km7t
