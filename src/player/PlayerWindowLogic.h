#pragma once
// The playback window's logic (dialog 134, "再生画面"): the play state
// machine with its two timers, the position and volume sliders, the output
// combo, the receive line, the light and the adapter's removal. It runs on
// the UI thread and decides; the Qt dialog CKM7TPlayerDlg only shows and
// forwards, the media player plays.
//
// While the window is open it makes the adapter's output the server's
// default (the media player plays there too), switches the receive line to
// the playback side and blinks the light in code 3. 戻る saves the playback
// volumes and undoes the line and the default output; any other close but
// the one after a removal undoes them too, without saving the volumes.
//
// Every tick and device event reaches OnMessage through the window's handle
// (WM_TIMER, WM_KM7T_DEVICE_NOTIFY, WM_KM7T_EVENT).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peripherals/CDefaultAudioDevice.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/TimerService.h"
#include "player/IMediaPlayer.h"
#include "player/PlayerSearch.h"
#include "player/PlayerSurroundings.h"
#include "player/PlayerView.h"
#include "settings/SettingValues.h"

namespace km7t {

// Window timers of the playback window.
constexpr std::uintptr_t kProgressTimerId = 50020;    // 250 ms, states 2 and 4
constexpr std::uintptr_t kStartWatchTimerId = 50022;  // 50 ms, state 2
constexpr std::uint32_t kProgressMilliseconds = 250;
constexpr std::uint32_t kStartWatchMilliseconds = 50;
constexpr int kPositionRange = 1000;

inline constexpr const char* kPlaybackErrorText = "再生処理でエラーが発生しました";
inline constexpr const char* kPlayerRemovedText =
    "KM7Tデバイスが取り外されました。接続後再度起動してください。";

// The modal run's results.
constexpr int kPlayerResultOk = 1;
constexpr int kPlayerResultCancel = 2;

enum PlayState : int {
    kNoFile = 0,
    kLoaded = 1,
    kPlaying = 2,
    kPaused = 3,
    kFastForward = 4,
    kStopped = 5,
};

class PlayerWindowLogic {
public:
    struct Parts {
        IPlayerView& view;
        IMediaPlayer& player;
        ITimerService& timers;
        IMessageBoxService& boxes;
        IAudioEndpoints& endpoints;
        IPlayerControl& control;
        IPlayerIndicators& indicators;
        // A copy of the live settings; 戻る writes it back.
        SettingValues settings;
        // None: the window has no search area.
        ISearchArea* search = nullptr;
        // Today's date for the search's range; needed with a search area.
        const IClock* clock = nullptr;
    };

    // Lists the outputs (CDefaultAudioDevice).
    explicit PlayerWindowLogic(const Parts& parts);
    ~PlayerWindowLogic();
    PlayerWindowLogic(const PlayerWindowLogic&) = delete;
    PlayerWindowLogic& operator=(const PlayerWindowLogic&) = delete;

    // The window was created: search area, volumes, outputs, the media
    // player, the receive line and the light.
    void OnInitDialog();

    // The result list's double click and the file chooser.
    void LoadPlayFile(const std::string& path);
    // A double click on `row` of the result list (nullopt: no row).
    void OnResultDoubleClicked(std::optional<std::size_t> row);
    void OnChooseFile();

    void OnPlayButton();
    void OnStopButton();
    void OnFastForwardButton();
    void OnPositionScroll(ScrollCode code, int position);
    // One of the three volume sliders (1064, 1069, 1070).
    void OnVolumeScroll(int control, ScrollCode code, int position);
    void OnDeviceSelected(int index);

    // 戻る.
    void OnBack();
    // The close box and Esc.
    void OnCancel();

    LRESULT OnMessage(const Message& msg);

    HWND hwnd() const { return m_hwnd; }
    int playState() const { return m_playState; }
    double duration() const { return m_duration; }
    bool dragging() const { return m_dragging; }
    bool deviceRemoved() const { return m_deviceRemoved; }
    const SettingValues& settings() const { return m_parts.settings; }
    // The search area's logic; null without a search area.
    PlayerSearch* search() { return m_search.get(); }
    // Receive, send, master in percent.
    int volume(int index) const { return m_volumes[static_cast<std::size_t>(index)]; }

private:
    void InitVolumesAndOutputs();
    void OnTimer(std::uintptr_t id);
    void OnStartWatchTick();
    void OnProgressTick();
    // The player has no media to read: both timers stop, one box, and the
    // window waits for the next file.
    void OnPlaybackFailure();
    void OnDeviceRemovedNotice();
    void ShowStopped();
    void EnableTransport();
    void ShowVolume(int index);
    void ReadBackVolumes();
    void RestoreLineAndOutput();
    void Finish(int result);
    void StartTimer(std::uintptr_t id, std::uint32_t milliseconds);
    void KillTimer(std::uintptr_t id);
    void Log(std::string_view text, std::int32_t number) { m_parts.control.WriteLog(text, number); }

    Parts m_parts;
    CDefaultAudioDevice m_audio;
    std::unique_ptr<PlayerSearch> m_search;
    std::vector<AudioEndpointEntry> m_entries;
    int m_initialDefault = -1;
    int m_adapterEntry = -1;
    HWND m_hwnd = 0;
    HHOOK m_hook = 0;
    // The line, the default output and the light were taken over.
    bool m_tookOver = false;
    bool m_finished = false;
    int m_playState = kNoFile;
    double m_duration = 0.0;
    int m_positionValue = 0;
    bool m_dragging = false;
    bool m_deviceRemoved = false;
    int m_volumes[3] = {0, 0, 0};
};

}  // namespace km7t
