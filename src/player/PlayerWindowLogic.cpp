/*
 * Turns the operator's actions, timer ticks and device messages into calls on the player, the
 * outputs and the view. OnInitDialog takes over the device events, the output and the receive
 * line, then sets m_tookOver, on which loading a file and the undoing at the close depend. The
 * buttons and timers share m_playState: a start-watch timer follows the first Play until the
 * position moves, then the progress timer takes over. OnBack, OnCancel and a device removal all
 * end in Finish, after which ticks and further closes are ignored.
 */
#include "PlayerWindowLogic.h"

#include <algorithm>
#include <cstdio>

#include "platform/RecorderMessages.h"

namespace km7t {

namespace {
// Index 0 is receive, 1 send and 2 master, here, in kVolumeTexts and in m_volumes. 0 and 1 also
// serve as the endpoint's channel numbers, so the order must not change.
constexpr int kVolumeControls[3] = {IDC_PLAYER_VOL_RECV, IDC_PLAYER_VOL_SEND,
                                    IDC_PLAYER_VOL_MASTER};
constexpr int kVolumeTexts[3] = {IDC_PLAYER_VOL_RECV_TEXT, IDC_PLAYER_VOL_SEND_TEXT,
                                 IDC_PLAYER_VOL_MASTER_TEXT};
constexpr int kVolumeMax = 100;
// A horizontal slider's page: a fifth of its range.
constexpr int kVolumePage = kVolumeMax / 5;
constexpr const char* kWavEnding = ".wav";

// The file's name (after the last '/') ends in ".wav", exactly so.
bool NamesWavFile(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const std::string_view ending(kWavEnding);
    // The name must be longer than the ending: "a.wav" passes, while ".wav" alone (4 characters
    // against 4) and "a.WAV" do not.
    return name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending;
}

// Cuts off the fraction instead of rounding: 0.999 gives 99.
int Percent(float scalar) { return static_cast<int>(static_cast<double>(scalar) * 100.0); }
}  // namespace

PlayerWindowLogic::PlayerWindowLogic(const Parts& parts)
    : m_parts(parts), m_audio(parts.endpoints) {
    // Without a search area or a clock there is no search, so m_search may be null wherever it is
    // used.
    if (parts.search && parts.clock)
        m_search = std::make_unique<PlayerSearch>(*parts.search, *parts.clock,
                                                  parts.settings.RecFileLocalPcFolder);
    // The handler captures this object, so the window must be unregistered before the object is
    // gone; the destructor does that.
    m_hwnd = RegisterWindow(CurrentThreadId(), [this](const Message& msg) { return OnMessage(msg); });
}

PlayerWindowLogic::~PlayerWindowLogic() {
    // The hook sends to m_hwnd, so it is removed while that window is still registered.
    if (m_hook) UnhookGetMessageHook(m_hook);
    if (m_hwnd) {
        m_parts.timers.KillTimer(m_hwnd, kProgressTimerId);
        m_parts.timers.KillTimer(m_hwnd, kStartWatchTimerId);
        UnregisterWindow(m_hwnd);
    }
}

void PlayerWindowLogic::StartTimer(std::uintptr_t id, std::uint32_t milliseconds) {
    m_parts.timers.SetTimer(m_hwnd, id, milliseconds);
}

void PlayerWindowLogic::KillTimer(std::uintptr_t id) { m_parts.timers.KillTimer(m_hwnd, id); }

void PlayerWindowLogic::OnInitDialog() {
    char line[64];
    std::snprintf(line, sizeof line, "再生画面 m_hWndPlay = %08x", static_cast<unsigned>(m_hwnd));
    Log(line, 0);
    IPlayerView& v = m_parts.view;
    v.SetText(IDC_PLAYER_FILE, m_parts.settings.RecFileLocalPcFolder);
    for (int id : {IDC_PLAYER_PLAY, IDC_PLAYER_STOP, IDC_PLAYER_FF, IDC_PLAYER_POSITION})
        v.Enable(id, false);

    // The device events come to this window while it is open; the main
    // window's hook behind this one sees none of them.
    const HWND window = m_hwnd;
    // Without a window handle the hook is not attempted, and the 0 takes the same branch as a hook
    // that failed. Returning true keeps the device event from going further; other messages pass
    // with false.
    m_hook = m_hwnd ? SetGetMessageHook(CurrentThreadId(),
                                        [window](Message& msg) {
                                            if (msg.message != WM_KM7T_DEVICE_EVENT) return false;
                                            SendMessage(window, WM_KM7T_DEVICE_NOTIFY, msg.wParam,
                                                        msg.lParam);
                                            return true;
                                        })
                    : 0;
    if (m_hook == 0) {
        // Nothing to play with: only 戻る and the close box remain, and they
        // have nothing to undo.
        Log("再生画面のメッセージフックを設定できませんでした。", -1);
        v.Enable(IDC_PLAYER_CHOOSE, false);
        v.Enable(IDC_PLAYER_DEVICE, false);
        if (m_search)
            m_search->Disable();
        else if (m_parts.search)
            m_parts.search->EnableSearchArea(false);
        return;
    }

    // Recordings delivered to the FTP server are not searched.
    const bool local = m_parts.settings.SaveLocation == 0;
    if (m_search)
        m_search->Open(local);
    else if (m_parts.search)
        m_parts.search->EnableSearchArea(false);

    InitVolumesAndOutputs();

    m_parts.player.Close();
    v.SetSliderValue(IDC_PLAYER_POSITION, 0);

    m_parts.control.SwitchRecvLine(1);
    m_parts.indicators.BlinkBusylight(3);
    // Set last, once everything is in place: from here on files may be loaded, and OnBack and
    // OnCancel have a line, an output and a blink to undo.
    m_tookOver = true;
}

void PlayerWindowLogic::InitVolumesAndOutputs() {
    IPlayerView& v = m_parts.view;
    m_volumes[0] = m_parts.settings.PlayVolDevRecv;
    m_volumes[1] = m_parts.settings.PlayVolDevSend;
    // The master opens at the receive value.
    m_volumes[2] = m_parts.settings.PlayVolDevRecv;
    // Only the sliders and their texts are set here; this method calls no volume setter on the
    // endpoint.
    for (int i = 0; i < 3; ++i) ShowVolume(i);

    m_entries = m_audio.Entries();
    std::string defaultId, defaultName;
    m_audio.GetDefaultEndpointInfo(defaultId, defaultName);
    bool allAdded = true;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const AudioEndpointEntry& e = m_entries[i];
        // Combo positions stand for indexes into m_entries. If one name could not be added they
        // may no longer agree, so the adapter is not selected by its index and the first entry is
        // taken.
        if (!v.AddDevice(e.name)) allAdded = false;
        // Noted before the default is changed below, because RestoreLineAndOutput puts this entry
        // back. When several names contain "KM-7T", the last one wins.
        if (e.isDefault) m_initialDefault = static_cast<int>(i);
        if (e.name.find("KM-7T") != std::string::npos) m_adapterEntry = static_cast<int>(i);
    }
    if (allAdded && m_adapterEntry >= 0)
        v.SelectDevice(m_adapterEntry);
    else if (!m_entries.empty())
        v.SelectDevice(0);
    // Without the adapter's output the default stays as it is: there is no
    // entry to make the default.
    if (m_adapterEntry >= 0) {
        const std::string& id = m_entries[static_cast<std::size_t>(m_adapterEntry)].id;
        m_audio.SetDefaultAudioEndpoint(id);
        m_parts.player.SetOutputDevice(id);
    }
}

void PlayerWindowLogic::ShowVolume(int index) {
    const auto i = static_cast<std::size_t>(index);
    m_parts.view.SetSliderValue(kVolumeControls[i], m_volumes[i]);
    m_parts.view.SetText(kVolumeTexts[i], std::to_string(m_volumes[i]));
}

void PlayerWindowLogic::ReadBackVolumes() {
    float master = static_cast<float>(m_volumes[2]) / 100.0f;
    float recv = static_cast<float>(m_volumes[0]) / 100.0f;
    float send = static_cast<float>(m_volumes[1]) / 100.0f;
    // A value is replaced only when its read returns 0; otherwise the earlier m_volumes entry
    // stays and is shown again.
    if (m_audio.GetEndpointMasterVolume(master) == 0) m_volumes[2] = Percent(master);
    if (m_audio.GetEndpointChannelVolume(0, recv) == 0) m_volumes[0] = Percent(recv);
    if (m_audio.GetEndpointChannelVolume(1, send) == 0) m_volumes[1] = Percent(send);
    for (int i = 0; i < 3; ++i) ShowVolume(i);
}

void PlayerWindowLogic::LoadPlayFile(const std::string& path) {
    IPlayerView& v = m_parts.view;
    if (!m_tookOver) return;
    // The name must end in ".wav": a folder such as "x.wav.d" does not pass.
    if (!NamesWavFile(path)) {
        // A refused name leaves the player and m_playState as they were; only the field goes back
        // to the folder.
        v.SetText(IDC_PLAYER_FILE, m_parts.settings.RecFileLocalPcFolder);
        return;
    }
    v.SetText(IDC_PLAYER_FILE, path);
    m_parts.player.Open(path);
    m_playState = kLoaded;
    v.SetText(IDC_PLAYER_PLAY, "Play");
    // Only Play is open at first. Stop, fast forward and the position slider follow when
    // OnPlayButton starts the file.
    v.Enable(IDC_PLAYER_PLAY, true);
    v.Enable(IDC_PLAYER_STOP, false);
    v.Enable(IDC_PLAYER_FF, false);
    v.Enable(IDC_PLAYER_POSITION, false);
}

void PlayerWindowLogic::OnResultDoubleClicked(std::optional<std::size_t> row) {
    // With no row the path is the folder and "/" alone. Its name part is empty, so LoadPlayFile
    // refuses it and shows the folder.
    if (!m_search || !m_search->IsOpen()) return;
    // As the file chooser: LoadPlayFile decides whether the file is loaded.
    LoadPlayFile(m_search->PlayFilePath(row));
}

void PlayerWindowLogic::OnChooseFile() {
    if (!m_tookOver) return;
    const std::optional<std::string> chosen =
        m_parts.view.ChooseFile(m_parts.settings.RecFileLocalPcFolder);
    if (!chosen) return;
    if (!NamesWavFile(*chosen)) {
        // The path stays in the field; nothing is loaded.
        m_parts.view.SetText(IDC_PLAYER_FILE, *chosen);
        return;
    }
    LoadPlayFile(*chosen);
}

void PlayerWindowLogic::EnableTransport() {
    for (int id : {IDC_PLAYER_PLAY, IDC_PLAYER_STOP, IDC_PLAYER_FF, IDC_PLAYER_POSITION})
        m_parts.view.Enable(id, true);
}

void PlayerWindowLogic::ShowStopped() {
    IPlayerView& v = m_parts.view;
    // Fast forward and the position slider stay usable when stopped, so playing can also resume
    // through them or from a chosen place.
    m_playState = kStopped;
    v.SetText(IDC_PLAYER_PLAY, "Play");
    v.Enable(IDC_PLAYER_PLAY, true);
    v.Enable(IDC_PLAYER_STOP, false);
    v.Enable(IDC_PLAYER_FF, true);
    v.Enable(IDC_PLAYER_POSITION, true);
}

void PlayerWindowLogic::OnPlayButton() {
    IPlayerView& v = m_parts.view;
    IMediaPlayer& p = m_parts.player;
    // Disabled while the state changes; EnableTransport at the end turns it on again.
    v.Enable(IDC_PLAYER_PLAY, false);
    switch (m_playState) {
    case kLoaded:
        p.SetRate(1.0);
        p.Play();
        // The position can still be 0 just after the first start, and OnProgressTick takes 0 for
        // the end of the file. The start-watch timer bridges that time.
        StartTimer(kStartWatchTimerId, kStartWatchMilliseconds);
        m_playState = kPlaying;
        v.SetText(IDC_PLAYER_PLAY, "Pause");
        Log("再生開始", 0);
        break;
    case kPlaying:
    case kFastForward:
        KillTimer(kProgressTimerId);
        p.Pause();
        m_playState = kPaused;
        v.SetText(IDC_PLAYER_PLAY, "Play");
        Log("一時停止", 0);
        break;
    case kPaused:
    case kStopped:
        // The rate may still be 1.5 from a fast forward before the pause, so it is set back each
        // time.
        p.SetRate(1.0);
        p.Play();
        StartTimer(kProgressTimerId, kProgressMilliseconds);
        m_playState = kPlaying;
        v.SetText(IDC_PLAYER_PLAY, "Pause");
        Log("再生再開", 0);
        break;
    default:
        return;  // no file: the button stays disabled
    }
    EnableTransport();
}

void PlayerWindowLogic::OnStopButton() {
    // OnDeviceRemovedNotice calls this too. In the other states nothing has been started that
    // would need stopping.
    if (m_playState != kPlaying && m_playState != kPaused && m_playState != kFastForward) return;
    m_parts.view.Enable(IDC_PLAYER_STOP, false);
    m_parts.player.Stop();
    KillTimer(kProgressTimerId);
    m_positionValue = 0;
    m_parts.view.SetSliderValue(IDC_PLAYER_POSITION, 0);
    ShowStopped();
    Log("再生停止", 0);
}

void PlayerWindowLogic::OnFastForwardButton() {
    // Relies on the order of the state values: whatever sorts below kPlaying is turned away.
    if (m_playState < kPlaying) return;  // the button is disabled then
    IPlayerView& v = m_parts.view;
    v.Enable(IDC_PLAYER_FF, false);
    Log("再生早送り開始", 0);
    m_parts.player.SetRate(1.5);
    // Play is called as well because fast forward may begin from a pause or a stop, where setting
    // the rate alone would not start the file.
    m_parts.player.Play();
    StartTimer(kProgressTimerId, kProgressMilliseconds);
    m_playState = kFastForward;
    v.SetText(IDC_PLAYER_PLAY, "Pause");
    EnableTransport();
}

LRESULT PlayerWindowLogic::OnMessage(const Message& msg) {
    switch (msg.message) {
    case WM_TIMER:
        OnTimer(msg.wParam);
        return 0;
    // The hook sends this message and waits for it. Posting the removal lets the hook return
    // before OnDeviceRemovedNotice opens its box.
    case WM_KM7T_DEVICE_NOTIFY:
        // Only the removal counts while the window is open.
        if (msg.lParam == 1) PostMessage(m_hwnd, WM_KM7T_EVENT, 0, EVT_KM7T_DevRemove);
        return 0;
    case WM_KM7T_EVENT:
        if (msg.lParam == static_cast<LPARAM>(EVT_KM7T_DevRemove)) OnDeviceRemovedNotice();
        return 0;
    default:
        return 0;
    }
}

void PlayerWindowLogic::OnTimer(std::uintptr_t id) {
    // A tick may still arrive after Finish or after a pause. Each timer therefore acts only in the
    // states it was started for.
    if (m_finished) return;
    if (id == kStartWatchTimerId && m_playState == kPlaying) OnStartWatchTick();
    if (id == kProgressTimerId && (m_playState == kPlaying || m_playState == kFastForward))
        OnProgressTick();
}

void PlayerWindowLogic::OnStartWatchTick() {
    // Loading counts as having media, so a slow file is not a failure; the timer just ticks on
    // until the position leaves 0.
    if (!m_parts.player.HasMedia()) {
        OnPlaybackFailure();
        return;
    }
    // Read again on each tick, since the duration is 0 while unknown and OnPositionScroll needs it
    // to seek.
    m_duration = m_parts.player.Duration();
    if (m_parts.player.Position() != 0.0) {
        KillTimer(kStartWatchTimerId);
        StartTimer(kProgressTimerId, kProgressMilliseconds);
    }
}

void PlayerWindowLogic::OnProgressTick() {
    IMediaPlayer& p = m_parts.player;
    if (!p.HasMedia()) {
        OnPlaybackFailure();
        return;
    }
    m_duration = p.Duration();
    const double position = p.Position();
    if (!m_dragging) {
        // At 30 of 120 seconds the fraction is 0.25 and the thumb goes to 250 of 1000. An unknown
        // duration gives 0 instead of a division by zero. During a drag the thumb is left to the
        // operator.
        const double fraction = m_duration > 0.0 ? std::clamp(position / m_duration, 0.0, 1.0) : 0.0;
        m_positionValue = static_cast<int>(fraction * kPositionRange);
        m_parts.view.SetSliderValue(IDC_PLAYER_POSITION, m_positionValue);
    }
    // The player reports exactly 0 once the file has played to its end, so the comparison needs no
    // tolerance.
    if (position == 0.0) {
        KillTimer(kProgressTimerId);
        p.Stop();
        ShowStopped();
        Log("再生完了", 0);
    }
    m_parts.view.Repaint();
}

void PlayerWindowLogic::OnPlaybackFailure() {
    // Both timers stop before the box: a tick during the box would show the
    // next one, and the file cannot play on anyway.
    KillTimer(kStartWatchTimerId);
    KillTimer(kProgressTimerId);
    const std::string why = m_parts.player.ErrorText();
    // The player's reason goes to the log only; the box shows the fixed text.
    Log(why.empty() ? std::string(kPlaybackErrorText)
                    : std::string(kPlaybackErrorText) + "：" + why,
        -1);
    // State and buttons are reset before the box opens, so the window behind it already shows that
    // nothing is loaded. A file has to be loaded again before Play works.
    m_playState = kNoFile;
    m_duration = 0.0;
    m_positionValue = 0;
    IPlayerView& v = m_parts.view;
    v.SetSliderValue(IDC_PLAYER_POSITION, 0);
    v.SetText(IDC_PLAYER_PLAY, "Play");
    for (int id : {IDC_PLAYER_PLAY, IDC_PLAYER_STOP, IDC_PLAYER_FF, IDC_PLAYER_POSITION})
        v.Enable(id, false);
    m_parts.boxes.MessageBox(kPlaybackErrorText, kCaption, MB_OK);
}

void PlayerWindowLogic::OnPositionScroll(ScrollCode code, int position) {
    switch (code) {
    case ScrollCode::PageLeft:
    case ScrollCode::PageRight:
    case ScrollCode::ThumbTrack:
        // While the thumb is held, progress ticks would pull it back. The seek itself waits for
        // EndScroll.
        KillTimer(kProgressTimerId);
        m_dragging = true;
        return;
    case ScrollCode::EndScroll:
        break;
    default:
        return;
    }
    // Must come before the timer check below: ShowStopped sets kStopped, so the progress timer is
    // not started again for a file that has ended.
    if (m_parts.player.Position() == 0.0) ShowStopped();  // the file ended meanwhile
    const int value = std::clamp(position, 0, kPositionRange);
    // The slider value becomes seconds: 250 of 1000 with a duration of 120 gives 30. With the
    // duration still 0 the target is the start.
    m_parts.player.SetPosition(static_cast<double>(value) * m_duration / kPositionRange);
    m_positionValue = value;
    m_dragging = false;
    if (m_playState == kPlaying || m_playState == kFastForward)
        StartTimer(kProgressTimerId, kProgressMilliseconds);
}

void PlayerWindowLogic::OnVolumeScroll(int control, ScrollCode code, int position) {
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (kVolumeControls[i] == control) index = i;
    if (index < 0) return;
    // The page steps below count from what the sliders show now, not from the last stored values.
    for (int i = 0; i < 3; ++i) m_volumes[i] = m_parts.view.SliderValue(kVolumeControls[i]);
    int& value = m_volumes[index];
    switch (code) {
    case ScrollCode::PageLeft:
        // A page is 20 and the result stays within 0 to 100: page left from 10 gives 0, page right
        // from 90 gives 100.
        value = std::max(value - kVolumePage, 0);
        break;
    case ScrollCode::PageRight:
        value = std::min(value + kVolumePage, kVolumeMax);
        break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
        value = std::clamp(position, 0, kVolumeMax);
        break;
    default:
        break;
    }
    ShowVolume(index);
    const float scalar = static_cast<float>(value) / 100.0f;
    if (index == 2)
        m_audio.SetEndpointMasterVolume(scalar);
    else
        m_audio.SetEndpointChannelVolume(index, scalar);
    // All three are read back, so the window shows the levels the endpoint reports rather than the
    // ones asked for.
    ReadBackVolumes();
}

void PlayerWindowLogic::OnDeviceSelected(int index) {
    // An empty selection (-1) or a position beyond the listed outputs changes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return;
    const std::string& id = m_entries[static_cast<std::size_t>(index)].id;
    m_audio.SetDefaultAudioEndpoint(id);
    m_parts.player.SetOutputDevice(id);
    // Another output can have other levels, so the sliders are refreshed after the switch.
    ReadBackVolumes();
}

void PlayerWindowLogic::OnDeviceRemovedNotice() {
    if (m_deviceRemoved || m_finished) return;
    // Set before the box opens, so a second removal notice arriving meanwhile is dropped.
    m_deviceRemoved = true;
    m_parts.indicators.StopBusylight();
    m_parts.indicators.BlinkBusylight(2);
    m_parts.indicators.WriteMonitorStatus("デバイス異常");
    // An enabled Stop button means a file is playing, paused or in fast forward.
    if (m_parts.view.IsEnabled(IDC_PLAYER_STOP)) OnStopButton();
    m_parts.view.RaiseTopmost();
    m_parts.boxes.MessageBox(kPlayerRemovedText, kCaption,
                             MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    Log("KM7Tデバイスが取り外されました。", -1);
    m_parts.indicators.StopBusylight();
    Log("再生画面を強制的に閉じる：OnCancel。", -1);
    // No save, no line switch, no output restored: the recorder ends.
    Finish(kPlayerResultCancel);
}

void PlayerWindowLogic::RestoreLineAndOutput() {
    m_parts.control.SwitchRecvLine(0);
    // When no output was the default at the opening there is none to put back.
    if (m_initialDefault >= 0)
        m_audio.SetDefaultAudioEndpoint(m_entries[static_cast<std::size_t>(m_initialDefault)].id);
}

void PlayerWindowLogic::OnBack() {
    if (m_finished) return;
    SettingValues& s = m_parts.settings;
    s.PlayVolDevRecv = m_volumes[0];
    s.PlayVolDevSend = m_volumes[1];
    // The stored master is the larger of the two channel values, not the master slider: receive 40
    // and send 70 store 70.
    s.PlayVolDevMaster = std::max(m_volumes[0], m_volumes[1]);
    m_parts.control.SaveSettings(s);
    if (m_tookOver) {
        // Closed before the output changes back, so the recording does not play on through the
        // earlier default output.
        m_parts.player.Close();
        RestoreLineAndOutput();
        m_parts.indicators.StopBusylight();
    }
    Finish(kPlayerResultOk);
}

void PlayerWindowLogic::OnCancel() {
    if (m_finished) return;
    // The handset goes back to the telephone, the earlier default output
    // returns and the blink ends, as with 戻る; the volumes are not saved.
    if (m_tookOver) {
        m_parts.player.Close();
        RestoreLineAndOutput();
        // The light's blink would go on in the idle window's colour.
        m_parts.indicators.StopBusylight();
    }
    Finish(kPlayerResultCancel);
}

void PlayerWindowLogic::Finish(int result) {
    // Set before EndDialog, so a close that comes in while the window is ending returns at once
    // from OnBack or OnCancel and undoes nothing twice.
    m_finished = true;
    KillTimer(kStartWatchTimerId);
    KillTimer(kProgressTimerId);
    m_parts.view.EndDialog(result);
}

}  // namespace km7t
