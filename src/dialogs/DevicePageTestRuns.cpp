// The device page's test recording and test playback, and the adapter's
// removal while the page is open.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "DevicePageLogic.h"
#include "platform/RecorderMessages.h"

namespace km7t {

namespace {
constexpr const char* kRecordLabel = "試聴録音";
constexpr const char* kPlayLabel = "試聴再生";
constexpr const char* kStopLabel = "停止";
constexpr const char* kNotStartedText = "試聴録音を開始できませんでした。";
constexpr const char* kPlayThreadText = "再生開始ｽﾚｯﾄﾞの作成に失敗しました。";

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}
}  // namespace

// --- test recording ----------------------------------------------------------

void DevicePageLogic::OnTestRecordButton() {
    // The button is disabled while starting and for the first seconds.
    if (m_closed || m_adapterRemoved || m_playing || !m_parts.view.IsEnabled(IDC_DEV_TEST_RECORD))
        return;
    if (m_recState == 0)
        StartTestRecording();
    else if (m_recState == 2)
        StopTestRecording();
}

void DevicePageLogic::StartTestRecording() {
    DevicePageView& v = m_parts.view;
    m_recState = 1;
    v.Enable(IDC_DEV_TEST_RECORD, false);
    v.SetText(IDC_DEV_TEST_RECORD, kStopLabel);
    v.Enable(IDC_DEV_TEST_PLAY, false);
    // A test recording is always PCM, and never cut: it ends when the
    // operator ends it.
    if (SettingsRecord* block = m_parts.control.Block()) {
        m_savedRecMode = LoadWord(block->RecMode);
        m_savedRecordingState = LoadWord(block->nRecordingState);
        StoreWord(block->RecFormat, 0);
        StoreWord(block->RecMode, 2);
        m_blockTaken = true;
    }
    if (!m_testFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_testFile, ec);
        m_testFile.clear();
    }
    LockSheet();
    Log("試聴録音処理開始", 0);

    m_thread = m_parts.capture.CreateCaptureThread();
    if (!m_thread) {
        m_parts.capture.ClearCaptureRunning();
        Log("試聴録音開始スレッド起動に失敗しました", -1);
        FailTestRecordingStart("試聴録音スレッド起動に失敗しました", 0);
        return;
    }
    m_parts.capture.SetForcedStop(1);
    m_parts.capture.SetCaptureThreadId(m_thread->Id());
    if (!m_thread->Resume()) {
        m_thread.reset();
        m_parts.capture.ClearCaptureRunning();
        FailTestRecordingStart("試聴録音モニタースレッドの起動に失敗しました。", -1);
        return;
    }
    Log("試聴録音スレッド開始", 0);
    // The UI thread does not wait for the device: a timer watches it.
    m_startWaited = std::chrono::milliseconds(0);
    m_parts.timers.SetTimer(m_hwnd, kTestRecordStartTimerId, kTestRecordStartPollMilliseconds);
}

void DevicePageLogic::OnStartTick() {
    if (m_recState != 1 || !m_thread) {
        m_parts.timers.KillTimer(m_hwnd, kTestRecordStartTimerId);
        return;
    }
    // Running once the device has started (the flag alone is raised just
    // before the start, which may still fail).
    if (m_parts.capture.CaptureRunning() == 1 && m_parts.capture.Progress() >= kProgressStarted) {
        m_parts.timers.KillTimer(m_hwnd, kTestRecordStartTimerId);
        m_recState = 2;
        // 停止 comes alive once a few seconds are recorded.
        m_parts.timers.SetTimer(m_hwnd, kTestRecordUnlockTimerId, kTestRecordUnlockMilliseconds);
        Log("試聴録音中", 0);
        return;
    }
    const bool ended =
        m_thread->Wait(std::chrono::milliseconds(0)) == ICaptureThread::WaitResult::kEnded;
    m_startWaited += std::chrono::milliseconds(kTestRecordStartPollMilliseconds);
    if (!ended && m_startWaited < kTestRecordStartLimit) return;
    m_parts.timers.KillTimer(m_hwnd, kTestRecordStartTimerId);
    if (!ended) {
        m_parts.capture.ClearCaptureRunning();
        m_thread->Suspend();  // let go of for good
    }
    m_thread.reset();
    // The file of a capture that never ran is no test recording.
    const std::string path = m_parts.capture.CapturePath();
    if (FileExists(path)) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    FailTestRecordingStart(kNotStartedText, -1);
}

void DevicePageLogic::FailTestRecordingStart(const char* text, std::int32_t number) {
    if (number != 0) Log(text, number);
    RestoreBlock();
    m_recState = 0;
    UnlockSheet();
    m_parts.view.SetText(IDC_DEV_TEST_RECORD, kRecordLabel);
    m_parts.view.Enable(IDC_DEV_TEST_RECORD, true);
    m_parts.boxes.MessageBox(text, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

bool DevicePageLogic::EndCaptureThread() {
    m_parts.timers.KillTimer(m_hwnd, kTestRecordStartTimerId);
    m_parts.timers.KillTimer(m_hwnd, kTestRecordUnlockTimerId);
    m_parts.capture.ClearCaptureRunning();
    bool ended = true;
    if (m_thread && m_thread->Wait(kTestStopWait) != ICaptureThread::WaitResult::kEnded) {
        // A device that does not stop: the thread is let go of, the page
        // goes on.
        m_thread->Suspend();
        Log("試聴録音スレッド終了タイムアウト", -1);
        ended = false;
    }
    m_thread.reset();
    RestoreBlock();
    return ended;
}

std::string DevicePageLogic::KeepTestFile(const std::string& capturePath) {
    // Left in the temporary folder, the test recording would be delivered
    // as a waiting recording.
    const std::filesystem::path kept = m_parts.control.TestFileFolder() / kTestFileName;
    std::error_code ec;
    std::filesystem::rename(capturePath, kept, ec);
    if (!ec) return kept.string();
    Log("試聴録音ファイルを移動できませんでした。" + ec.message(), -1);
    return capturePath;
}

void DevicePageLogic::StopTestRecording() {
    DevicePageView& v = m_parts.view;
    Log("試聴録音停止処理開始", 0);
    const bool ended = EndCaptureThread();
    Log("試聴録音スレッド終了", 0);
    const std::string path = m_parts.capture.CapturePath();
    if (ended && FileExists(path)) {
        m_testFile = KeepTestFile(path);
        char line[600];
        std::snprintf(line, sizeof line, " 試聴音声ファイルを保存しました。%s ",
                      m_testFile.c_str());
        Log(line, 0);
        v.Enable(IDC_DEV_TEST_PLAY, true);
    } else {
        m_parts.boxes.MessageBox("対象の試聴録音ファイルが存在しません。", kCaption, MB_OK);
        v.Enable(IDC_DEV_TEST_PLAY, false);
    }
    m_recState = 0;
    UnlockSheet();
    v.SetText(IDC_DEV_TEST_RECORD, kRecordLabel);
    v.Enable(IDC_DEV_TEST_RECORD, true);
    Log("試聴録音停止", 0);
}

// --- test playback -----------------------------------------------------------

void DevicePageLogic::OnTestPlayButton() {
    if (m_closed || m_adapterRemoved || m_recState != 0 ||
        !m_parts.view.IsEnabled(IDC_DEV_TEST_PLAY))
        return;
    if (m_playing)
        StopTestPlayback();
    else
        StartTestPlayback();
}

void DevicePageLogic::StartTestPlayback() {
    DevicePageView& v = m_parts.view;
    if (!FileExists(m_testFile)) {
        constexpr const char* kText = "試聴録音済みの音声ファイルがありません。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -1);
        return;
    }
    LockSheet();
    v.SetText(IDC_DEV_TEST_PLAY, kStopLabel);
    v.Enable(IDC_DEV_TEST_RECORD, false);
    Log("試聴再生処理開始", 0);
    m_parts.control.SwitchRecvLine(1);
    if (m_parts.player.Start(m_testFile, m_hwnd) != 0) {
        Log(kPlayThreadText, -1);
        m_parts.boxes.MessageBox(
            "再生開始ｽﾚｯﾄﾞの作成に失敗しました。\r\nアプリケーションを再起動してください。",
            kCaption, MB_OK);
        m_parts.control.SwitchRecvLine(0);
        UnlockSheet();
        v.SetText(IDC_DEV_TEST_PLAY, kPlayLabel);
        v.Enable(IDC_DEV_TEST_RECORD, true);
        return;
    }
    m_playing = true;
    Log("試聴再生中", 0);
}

void DevicePageLogic::StopTestPlayback() {
    m_parts.view.Enable(IDC_DEV_TEST_PLAY, false);
    Log("試聴再生停止処理開始", 0);
    m_parts.control.SwitchRecvLine(0);
    // The run ends at its next block and says so (CMD_PlayerFinishedCMD).
    m_parts.player.RequestStop();
}

void DevicePageLogic::OnPlaybackFinished() {
    if (!m_playing) return;
    DevicePageView& v = m_parts.view;
    Log("試聴再生終了メッセージ受信", 0);
    m_parts.player.WaitAndRelease(kTestStopWait);
    m_playing = false;
    m_parts.control.SwitchRecvLine(0);
    UnlockSheet();
    v.SetText(IDC_DEV_TEST_PLAY, kPlayLabel);
    v.Enable(IDC_DEV_TEST_PLAY, true);
    v.Enable(IDC_DEV_TEST_RECORD, true);
    Log("試聴再生終了", 0);
}

// --- the adapter goes ----------------------------------------------------------

void DevicePageLogic::OnDeviceFailure(bool removed) {
    if (m_adapterRemoved || m_closed) return;
    m_adapterRemoved = true;
    ISettingsIndicators& lights = m_parts.indicators;
    m_parts.capture.ClearCaptureRunning();
    if (m_playing) m_parts.player.RequestStop();
    if (lights.BusylightInUse()) {
        lights.StopBusylight();
        lights.BlinkBusylight(2);
    }
    lights.WriteMonitorStatus("デバイス異常");
    if (removed) {
        m_parts.boxes.MessageBox(kDeviceRemovedText, kCaption,
                                 MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
        Log("KM7Tデバイスが取り外されました。", -1);
    }
    if (m_recState != 0) {
        EndCaptureThread();
        m_recState = 0;
        Log("試聴録音終了処理。", -1);
    }
    if (lights.BusylightInUse()) lights.StopBusylight();
    Log("設定画面を強制的に閉じる：BM_CLICK。", -1);
    m_parts.sheet.EnableCancel(true);
    m_parts.sheet.PressCancel();
}

}  // namespace km7t
