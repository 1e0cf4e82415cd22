#pragma once
// The logic of the device page (the settings sheet's first tab,
// "録音デバイス設定"): the device's numbers and names, the recording volumes
// (applied to the adapter at once), the recording conditions, the light and
// monitor options, the voice detector's settings with a live level meter of
// the line, and a test recording and test playback through the recorder's
// own capture and playback engines.
//
// It runs on the UI thread and decides; the Qt page CKM7TPropSetDevInfo only
// shows and forwards. While the page is open its own window takes the
// device notices (hWinReturn and a get-message hook), as the playback window
// does; every tick and notice reaches OnMessage through that window.
//
// Waits of the UI thread are bounded: the start of the test recording is
// watched by a timer, its stop and the end of a test playback are waited for
// at most kStopWait.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/CaptureControl.h"
#include "audio/CaptureEngine.h"
#include "dialogs/DevicePageSurroundings.h"
#include "dialogs/DevicePageView.h"
#include "dialogs/IFolderChooser.h"
#include "dialogs/SettingsPage.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/TimerService.h"
#include "settings/SettingValues.h"

namespace km7t {

// Window timers of the device page.
constexpr std::uintptr_t kTestRecordUnlockTimerId = 50006;  // enables 1056 once
constexpr std::uintptr_t kTestRecordStartTimerId = 50007;   // watches the start
constexpr std::uintptr_t kLevelMeterTimerId = 50008;
constexpr std::uint32_t kTestRecordUnlockMilliseconds = 3000;
constexpr std::uint32_t kTestRecordStartPollMilliseconds = 50;
constexpr std::uint32_t kLevelMeterMilliseconds = 100;
// A capture that neither runs nor ends by then has failed to start.
constexpr std::chrono::milliseconds kTestRecordStartLimit{10000};
// The longest the UI thread waits for a capture or play thread to end.
constexpr std::chrono::milliseconds kTestStopWait{5000};

inline constexpr const char* kDeviceRemovedText =
    "KM7Tデバイスが取り外されました。接続後再度起動してください。";
inline constexpr const char* kMonitorFolderTitle = "モニター機能システムファイル保存フォルダー選択";
inline constexpr const char* kVoiceLevelOrderText =
    "音声検出の開始レベルは終了レベルより大きい値にしてください。";
inline constexpr const char* kRecModeTexts[3] = {
    "自動録音開始－自動録音停止",
    "自動録音開始－手動録音停止",
    "手動録音開始－手動録音停止",
};
// The combos' first values: RecTimesMin 5..30, RecTimesMax 0..7200,
// RecStopInterval 3..60.
constexpr int kRecTimesMinFirst = 5, kRecTimesMinLast = 30;
constexpr int kRecTimesMaxLast = 7200;
constexpr int kRecStopFirst = 3, kRecStopLast = 60;
constexpr int kBaseNumberLength = 5;
// The test recording's name in the test file folder.
inline constexpr const char* kTestFileName = "TestRecording.wav";

class DevicePageLogic {
public:
    struct Parts {
        DevicePageView& view;
        ISettingsSheet& sheet;
        ISettingsIndicators& indicators;
        IDevicePageControl& control;
        // The capture engine and its thread, for the test recording.
        ICaptureControl& capture;
        ITestPlayer& player;
        ITimerService& timers;
        IMessageBoxService& boxes;
        IFolderChooser& folders;
        // The page's copy of the live settings; OK stores it.
        SettingValues settings;
    };

    // Registers the page's window.
    explicit DevicePageLogic(const Parts& parts);
    // The page closes: ends any test (bounded), deletes the test file,
    // removes the hook and gives hWinReturn back.
    ~DevicePageLogic();
    DevicePageLogic(const DevicePageLogic&) = delete;
    DevicePageLogic& operator=(const DevicePageLogic&) = delete;

    // ISettingsPage, forwarded by the page.
    void OnInitDialog();
    void OnOK();
    void OnCancel();

    // What a slider reports, as a scroll bar does.
    enum class Scroll { LineLeft, LineRight, PageLeft, PageRight, ThumbPosition, ThumbTrack };
    // One of the three volume sliders (1041, 1044, 1047).
    void OnVolumeScroll(int control, Scroll code, int position);
    void OnTestRecordButton();
    void OnTestPlayButton();
    void OnMonitorRadio(bool use);
    void OnChooseMonitorFolder();
    // A voice spin box changed to `value`: an on level at or below the off
    // level is corrected with a message.
    void OnVoiceValueChanged(int control, int value);

    LRESULT OnMessage(const Message& msg);

    HWND hwnd() const { return m_hwnd; }
    const SettingValues& settings() const { return m_parts.settings; }
    // 0 idle, 1 starting, 2 recording.
    int testRecordState() const { return m_recState; }
    bool testPlaying() const { return m_playing; }
    const std::string& testFile() const { return m_testFile; }
    // The adapter was removed (or failed) while the page was open: the
    // opener ends the recorder after the sheet has closed.
    bool adapterRemoved() const { return m_adapterRemoved; }

private:
    void Fill();
    void Store();
    void ApplyVolume(int control);
    void ShowVolumes(int master, int recv, int send);
    void StartTestRecording();
    void OnStartTick();
    void FailTestRecordingStart(const char* text, std::int32_t number);
    void StopTestRecording();
    bool EndCaptureThread();
    // Moves the finished capture to the test file's place; its path.
    std::string KeepTestFile(const std::string& capturePath);
    void StartTestPlayback();
    void StopTestPlayback();
    void OnPlaybackFinished();
    void OnTimer(std::uintptr_t id);
    void OnLevelTick();
    void OnDeviceFailure(bool removed);
    void LockSheet();
    void UnlockSheet();
    void RestoreBlock();
    void Close();
    void Log(std::string_view text, std::int32_t number) { m_parts.control.WriteLog(text, number); }

    Parts m_parts;
    HWND m_hwnd = 0;
    HHOOK m_hook = 0;
    bool m_initialised = false;
    bool m_closed = false;
    bool m_volumesMoved = false;  // a slider set the adapter's recording volumes
    std::int32_t m_savedHwinReturn = 0;
    std::int32_t m_savedRecFormat = 0;
    std::int32_t m_savedRecMode = 0;
    std::int32_t m_savedRecordingState = 0;
    bool m_blockTaken = false;  // RecFormat, RecMode, the recording state taken by a test run
    int m_recState = 0;
    std::unique_ptr<ICaptureThread> m_thread;
    std::chrono::milliseconds m_startWaited{0};
    bool m_playing = false;
    bool m_okWasEnabled = true;
    bool m_cancelWasEnabled = true;
    std::string m_testFile;
    bool m_adapterRemoved = false;
};

}  // namespace km7t
