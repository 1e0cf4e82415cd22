#include "RecorderShell.h"

#include <cstring>

#include "platform/DiskSpace.h"
#include "settings/Folders.h"

namespace km7t {

namespace {
constexpr const char* kNotConnected =
    "KM7Tデバイスが接続されていません。\r\n接続後再度起動してください。";
constexpr const char* kDeviceError =
    "KM7Tデバイスにてエラーが発生しました。\r\n接続後再度起動してください。";
constexpr int kStartupFailedExitCode = 1;
}  // namespace

// Recording control's view of the light and the monitor file: the operators
// while they exist (start-up may end before they are made).
class RecorderShell::Indicators final : public IStatusIndicators {
public:
    explicit Indicators(RecorderShell& shell) : m_shell(shell) {}
    void BlinkBusylight(int code) override {
        if (m_shell.m_light) m_shell.m_light->BlinkBusylight(code);
    }
    void StopBusylight() override {
        if (m_shell.m_light) m_shell.m_light->StopBusylight();
    }
    void SteadyBusylight() override {
        if (m_shell.m_light) m_shell.m_light->SteadyBusylight();
    }
    void WriteMonitorStatus(std::string_view text) override {
        if (m_shell.m_monitor) m_shell.m_monitor->WriteMonitorStatus(text);
    }

private:
    RecorderShell& m_shell;
};

RecorderShell::RecorderShell(const Parts& parts)
    : m_parts(parts), m_indicators(std::make_unique<Indicators>(*this)) {}

RecorderShell::~RecorderShell() {
    // Kept for a capture thread that may still run: never freed.
    [[maybe_unused]] CKM7Tcontrol* kept = m_keptControl.release();
    m_channel.Stop();
    if (m_hook) UnhookGetMessageHook(m_hook);
    if (m_hwnd) UnregisterWindow(m_hwnd);
}

void RecorderShell::Log(std::string_view text, std::int32_t number) {
    if (m_control) m_control->WriteLog(text, number);
}

int RecorderShell::OnInitDialog() {
    m_hwnd = RegisterWindow(CurrentThreadId(),
                            [this](const Message& msg) { return WindowProc(msg); });

    // The control object opens the daily log; without it nothing may run.
    m_control = std::make_unique<CKM7Tcontrol>(m_parts.control);
    if (m_control->OpenLog() != 0) {
        m_control.reset();
        return kStartupFailedExitCode;
    }
    m_control->setUiThreadId(CurrentThreadId());
    if (m_parts.control.protector.TightenKeyFile())
        Log("保護鍵ファイルのアクセス権が広すぎたため0600に修正しました。" +
                m_parts.control.protector.keyFile().string(),
            -1);

    // The shared block, cleared, with the settings published into it.
    if (!m_control->AttachBlock()) {
        m_control.reset();
        return kStartupFailedExitCode;
    }
    SettingValues values;
    m_control->IniSettings(0, values, kAllParts);
    if (!m_control->IniFileExists()) m_control->IniSettings(1, values, kAllParts);
    m_control->PublishSettings(1, values, kAllParts);

    Log("CQVMKM7TRecorder保存先フォルダセット", 0);
    const int prepared = PrepareRecorder();
    if (prepared != 0) {
        std::string text;
        switch (prepared) {
        case -1:
            text = "保存先フォルダの作成に失敗しました。";
            m_parts.boxes.MessageBox(text, kCaption, MB_OK);
            break;
        case -2:
            text = "ワークフォルダ（" + m_control->paths().tempDir.string() +
                   "）の作成に失敗しました。";
            m_parts.boxes.MessageBox(text, kCaption, MB_OK);
            break;
        case -9:
            text = kDeviceError;
            ShowDeviceWarning(m_parts.view, m_parts.boxes, text);
            break;
        default:
            text = kNotConnected;
            ShowDeviceWarning(m_parts.view, m_parts.boxes, text);
            break;
        }
        Log(text, prepared);
        // The box waits in an event loop of its own: a termination signal or a
        // removal handled meanwhile has ended the recorder already.
        if (!m_control) return kStartupFailedExitCode;
        // What was seen and why the adapter was not taken (km7tctl devices tells more).
        if (text == kNotConnected && m_control->enumeration())
            Log("音声デバイス: " + m_control->enumeration()->captureSummary(), prepared);
        // The adapter may be half open; the library lets go of it here.
        m_control->library().UnInit();
        m_control.reset();
        return kStartupFailedExitCode;
    }

    SettingsRecord& block = Block();
    StoreWord(block.hWinReturn, static_cast<std::int32_t>(m_hwnd));
    Log("メッセージ用ウィンドウ設定完了", 0);
    StartCommandChannel();

    CreateDeliveryQueue();
    CreateRecordingControl();
    CreateRetransfer();
    m_ftpClient = std::make_unique<CKM7TFtpClient>(
        CKM7TFtpClient::Parts{m_parts.boxes, m_parts.showFtpFolderDialog});
    GiveFtpClientServerSettings();

    Log("CQVMKM7TRecorder初期化処理完了", 0);
    m_parts.view.SetText(IDC_STATUS, "初期化処理完了");

    const int recMode = LoadWord(block.RecMode);
    if (recMode == 0 || recMode == 1) m_parts.view.Enable(IDC_REC_BUTTON, false);
    if (recMode >= 0 && recMode < static_cast<int>(kRecModeNames.size()))
        m_parts.view.SetText(IDC_MODE_NAME, kRecModeNames[static_cast<std::size_t>(recMode)]);

    Log("CQVMKM7TRecorderタスクトレイ準備", 0);
    AddTrayIcon();
    m_parts.view.SetIcon(IDC_REC_BUTTON, IDI_REC_IDLE);
    m_parts.view.SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
    m_parts.view.Enable(IDC_PAUSE, false);

    Log("CQVMKM7TRecorderアイコン準備", 0);
    m_parts.view.ShowWindow();
    // Recordings a failed delivery, a crash or a quit during a call left.
    m_retransfer->Start();
    return 0;
}

int RecorderShell::PrepareRecorder() {
    SettingsRecord& block = Block();
    const FolderPaths& paths = m_control->paths();
    StoreWord(block.nRecordingState, kRecIdle);

    if (EnsureFolder(paths.workDir, 1) != 0 || EnsureFolder(paths.tempDir, 1) != 0) {
        constexpr const char* kText = "テンポラリフォルダの作成に失敗しました。\r\n終了します。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -2);
        return -2;
    }
    SetBlockText(block.szTempFolder, paths.tempDir.string());

    const std::string destination = GetBlockText(block.RecFileLocalPcFolder);
    if (EnsureFolder(destination, 0) != 0) {
        constexpr const char* kText =
            "ローカルPCの保存先フォルダが見つからない、あるいは同じファイル名が存在します。\r\n"
            "保存先フォルダを確認して下さい。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, -2);
    } else {
        RemoveLeftoverCopies(destination);
    }
    CheckDiskSpace(destination, DiskAlarmThresholdBytes(LoadWord(block.RecAlarmDiskSpace)));

    if (m_control->EnumAudioDevices() != DeviceEnumeration::kOk) return -8;

    m_control->setUiThreadId(CurrentThreadId());
    if (!InstallMessageHook()) return -7;

    StoreWord(block.nRecordingState, kRecIdle);

    const int opened = m_control->ChDeviceOpen();
    if (opened != 0) {
        StoreWord(block.nAdapterOpenWord, 0);
        StoreWord(block.nDeviceErrorCode, opened);
        StoreWord(block.nDeviceErrorFlag, 0);
        Log("ChDeviceOpen()　に失敗しました", -6);
        return opened;
    }

    // Only the first row is compared: it is the adapter the recorder uses.
    const CaptureDeviceRow& first = block.captureDevices[0];
    if (GetBlockText(block.DeviceName) == GetBlockText(first.szShortName))
        StoreWord(block.nAudioDeviceId, first.nDeviceId);

    SettingValues values = m_control->settings();
    m_control->PublishSettings(0, values, kAllParts);
    m_control->IniSettings(1, values, kAllParts);

    SetUpLightAndMonitor();
    return 0;
}

void RecorderShell::SetUpLightAndMonitor() {
    const SettingsRecord& block = Block();
    m_light = std::make_unique<CBusylightOpe>(BusylightParts{m_parts.boxes, m_parts.periodic});
    m_light->InitBusylight(LoadWord(block.UseBusylight));

    m_monitor = std::make_unique<CMonitorFileOpe>(MonitorFileParts{m_parts.boxes, m_parts.control.sleeper});
    MonitorConfig config;
    config.use = LoadWord(block.UseMonitor);
    config.baseNumber = GetBlockText(block.BaseNumber);
    config.extensionNumber = GetBlockText(block.ExtensionNumber);
    config.folder = GetBlockText(block.MonitorSysFolder);
    m_monitor->InitMonitorFile(config);
}

bool RecorderShell::InstallMessageHook() {
    // The device library posts its events to the UI thread; the hook hands
    // them to the main window. Windows opened later (player, device page)
    // install hooks of their own in front of this one.
    const HWND window = m_hwnd;
    m_hook = SetGetMessageHook(CurrentThreadId(), [window](Message& msg) {
        if (msg.message != WM_KM7T_DEVICE_EVENT) return false;
        SendMessage(window, WM_KM7T_DEVICE_NOTIFY, msg.wParam, msg.lParam);
        return true;
    });
    return m_hook != 0;
}

void RecorderShell::StartCommandChannel() {
    if (m_parts.commandSocket.empty()) return;
    std::string error;
    const HWND window = m_hwnd;
    const bool ok = m_channel.Start(
        m_parts.commandSocket,
        [window](const CommandRecord& r) {
            // Commands are for the main window only.
            return r.hwnd == window &&
                   PostMessage(window, r.message, 0, static_cast<LPARAM>(r.lParam));
        },
        [this](const std::string& why) { m_refusals.Report(why); }, &error);
    if (!ok) Log("外部コマンド受付の準備に失敗しました：" + error, -1);
}

void RecorderShell::CreateRecordingControl() {
    m_capture = m_parts.capture;
    if (!m_capture) {
        m_engineCapture = std::make_unique<EngineCaptureControl>(m_control->capture());
        m_capture = m_engineCapture.get();
    }
    CKM7Tcontrol* control = m_control.get();
    m_recording = std::make_unique<RecordingControl>(RecordingControl::Parts{
        m_hwnd,
        Block(),
        control->library(),
        m_parts.timers,
        m_parts.boxes,
        *m_capture,
        *control,
        m_parts.view,
        m_parts.tray,
        *m_indicators,
        m_parts.control.sleeper,
        control->paths(),
        [control] { return control->autoRecordingAllowed(); },
        [control](int allowed) { control->setAutoRecordingAllowed(allowed); },
        [control]() -> const SettingValues& { return control->settings(); },
        [this](const std::string& tempPath, const std::string& localPath,
               const std::string& fileName, const SettingValues& settings) {
            return m_delivery->StartMoveRecFile(tempPath, localPath, fileName, settings, m_hwnd);
        },
        [this](int exitCode) {
            DeleteTrayIcon();
            ShutdownRecorder(exitCode);
        },
    });
}

void RecorderShell::CheckDiskSpace(const std::filesystem::path& folder, std::uint64_t threshold) {
    const std::optional<std::uint64_t> free = FreeDiskBytes(folder);
    if (!free) {
        // Not examined further: start-up goes on as after any alarm.
        Log("ディスクの空き容量を取得できませんでした。" + folder.string(), -1);
        return;
    }
    if (*free >= threshold) return;
    const std::string text = DiskSpaceAlarmText(threshold);
    Log(text, -1);
    m_parts.boxes.MessageBox(text, kCaption, MB_OK);
}

std::string RecorderShell::DiskSpaceAlarmText(std::uint64_t threshold) {
    // Thousands separated by commas, as the three fixed texts write them; the
    // fourth threshold (500,000,000,000) follows the same pattern.
    std::string digits = std::to_string(threshold);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return "ディスクの空き容量が、" + grouped + " バイト未満です。";
}

void RecorderShell::AddTrayIcon() {
    if (!m_parts.tray.Present()) {
        // Every tray call is skipped; said once instead of a box at every
        // state change.
        Log(kNoTrayLogText, 0);
        return;
    }
    if (!m_parts.tray.Add(m_hwnd, IDI_MAIN)) ReportTrayFailure(m_parts.boxes);
}

void RecorderShell::DeleteTrayIcon() { m_parts.tray.Delete(); }

void RecorderShell::OnTrayRestarted() {
    if (!m_parts.tray.Present()) return;
    // The icon of the state the window shows, not the idle one: a tray that
    // restarts during a call must still show the recording.
    const int iconId = m_recording ? m_recording->trayIconId() : IDI_MAIN;
    m_parts.tray.Delete();
    if (!m_parts.tray.Add(m_hwnd, iconId)) ReportTrayFailure(m_parts.boxes);
}

LRESULT RecorderShell::WindowProc(const Message& msg) {
    if (m_ended || !m_control) return 0;
    switch (msg.message) {
    case WM_KM7T_DEVICE_NOTIFY:
        OnDeviceNotify(msg.lParam);
        return 0;
    case WM_KM7T_EVENT:
        if (m_recording) m_recording->OnDeviceEvent(msg.lParam);
        return 0;
    case WM_KM7T_COMMAND:
        OnRecCommand(msg.lParam);
        return 0;
    case WM_KM7T_CAPTURE_ENDED:
        if (m_recording) m_recording->OnCaptureEnded(msg.wParam, msg.lParam);
        return 0;
    case WM_TIMER:
        if (m_recording) m_recording->OnTimer(msg.wParam);
        return 0;
    case WM_KM7T_MOVE_STATUS:
        if (m_delivery) m_delivery->OnMoveRecFileStatus(msg.wParam, msg.lParam);
        return 0;
    case kTrayMessage:
        OnTrayNotify(msg.wParam, msg.lParam);
        return 0;
    case kTrayRestartedMessage:
        OnTrayRestarted();
        return 0;
    default:
        return 0;
    }
}

void RecorderShell::OnDeviceNotify(LPARAM code) {
    switch (code) {
    case 1:
        PostMessage(m_hwnd, WM_KM7T_EVENT, 0, EVT_KM7T_DevRemove);
        break;
    case 2:
        PostMessage(m_hwnd, WM_KM7T_EVENT, 0, EVT_KM7T_VoiceOn);
        break;
    case 3:
        PostMessage(m_hwnd, WM_KM7T_EVENT, 0, EVT_KM7T_VoiceOff);
        break;
    default:
        break;
    }
}

void RecorderShell::OnRecCommand(LPARAM command) {
    if (static_cast<std::uint32_t>(command) != CMD_KM7T_StopCMD) {
        // Start and stop, from the recorder's own timers or another program.
        if (m_recording) m_recording->OnRecCommand(command);
        return;
    }
    // Another program ends the recorder at once: the capture device and the
    // device library are closed and the window ends without the shutdown
    // steps and without waiting for a capture thread here.
    if (m_capture) m_capture->CloseCaptureDevice();
    m_control->library().UnInit();
    SettingsRecord& block = Block();
    StoreWord(block.nDeviceErrorCode, 0);
    StoreWord(block.nDeviceErrorFlag, 0);
    SetDeviceStatus(block, "プロセス終了しました。");
    EndWindow(0);
}

void RecorderShell::OnCommand(int id) {
    if (m_ended || !m_recording) return;
    switch (id) {
    case IDC_REC_BUTTON:
        m_recording->OnBnClickedRecButton();
        break;
    case IDC_PAUSE:
        m_recording->OnPauseButton();
        break;
    case IDC_REGISTER:
        m_recording->OnRegisterButton();
        break;
    case IDC_DISCARD:
        m_recording->OnDiscardButton();
        break;
    case IDC_PLAY:
        OnPlayButton();
        break;
    case 1:  // the hidden 終了 button
        ShutdownRecorder();
        break;
    default:
        // 2 (キャンセル) does nothing; 設定 opens a window of its own.
        break;
    }
}

void RecorderShell::OnRemarkChanged() {
    if (m_ended || !m_recording) return;
    m_recording->OnRemarkChanged();
}

void RecorderShell::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
    if (iconId != kTrayIconId) return;
    switch (mouseMessage) {
    case kTrayDoubleClick:
        m_parts.view.RestoreWindow();
        break;
    case kTrayRightButtonUp:
        ShowMenu();
        break;
    default:
        break;
    }
}

void RecorderShell::OnClose() {
    if (m_ended || !m_control) return;
    if (LoadWord(Block().nRecordingState) == kRecRecording) {
        m_parts.boxes.MessageBox("録音中です。\r\n録音停止してから終了ボタン押下してください",
                                 kCaption, MB_OK);
        return;
    }
    const bool moving =
        (m_delivery && m_delivery->AnyBusy()) || (m_retransfer && m_retransfer->Busy());
    if (moving &&
        m_parts.boxes.MessageBox("録音ファイル移動中です。\r\n終了しても宜しいですか？", kCaption,
                                 MB_YESNO) != IDYES)
        return;
    if (m_parts.boxes.MessageBox("アプリケーションを終了します。宜しいですか？", kCaption,
                                 MB_YESNO) != IDYES)
        return;
    EndByOperator();
}

void RecorderShell::OnTerminate() {
    if (m_ended || !m_control) return;
    EndByOperator();
}

void RecorderShell::EndByOperator() {
    m_indicators->StopBusylight();
    m_indicators->WriteMonitorStatus("");
    DeleteTrayIcon();
    ShutdownRecorder();
}

void RecorderShell::ShutdownRecorder(int exitCode) {
    if (m_ended) return;
    m_channel.Stop();
    m_refusals.Flush();
    m_ftpClient.reset();
    // A capture thread still running finishes its file before the capture
    // engine and the shared block go.
    if (m_recording) m_recording->EndCaptureThread();
    // Mover threads let go of the log before the control object closes it.
    m_retransfer.reset();
    m_delivery.reset();
    if (m_light) {
        m_light->StopBusylight();
        m_light->CloseBusylight();
        m_light.reset();
    }
    if (m_monitor) {
        if (m_control && m_control->block() && LoadWord(Block().UseMonitor) != 0)
            m_monitor->ClearMonitorFile();
        m_monitor.reset();
    }
    if (m_control) {
        m_control->library().UnInit();
        if (m_recording && m_recording->captureAbandoned()) {
            // A capture thread that never ended may still touch the capture
            // engine, the capture device, the shared block and the log: they
            // are kept until the process ends. Other programs see the block
            // gone all the same.
            m_control->RemoveBlockName();
            m_control->WriteLog("録音スレッドが終了しないため、録音部を解放せずに終了します。", -1);
            m_control->WriteLog("アプリ終了", 0);
            m_keptControl = std::move(m_control);
        } else {
            m_control->DetachBlock();
            m_control->WriteLog("アプリ終了", 0);
            m_control.reset();  // closes the log
        }
    }
    EndWindow(exitCode);
}

void RecorderShell::EndWindow(int result) {
    m_ended = true;
    m_exitCode = result;
    m_parts.view.EndDialog(result);
    if (m_parts.endLoop) m_parts.endLoop(result);
}

}  // namespace km7t
