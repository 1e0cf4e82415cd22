#pragma once
// The main window's logic: start-up of the recorder (control object, shared
// block, settings, folders, the adapter, the message hook, the tray icon),
// the dispatch of the window's messages and commands to recording control,
// the tray icon's clicks, the ending command of other programs, the close
// request and the orderly shutdown. It runs on the UI thread and decides;
// the view only shows.
#include <functional>
#include <memory>
#include <string>

#include "audio/CKM7Tcontrol.h"
#include "delivery/AutoRetransfer.h"
#include "delivery/CKM7TFtpClient.h"
#include "delivery/DeliveryQueue.h"
#include "peripherals/CBusylightOpe.h"
#include "peripherals/CMonitorFileOpe.h"
#include "platform/IPeriodicTimer.h"
#include "platform/CommandChannel.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/RecorderMessages.h"
#include "platform/TimerService.h"
#include "audio/EngineCaptureControl.h"
#include "shell/MainView.h"
#include "shell/RecordingControl.h"
#include "shell/StatusIndicators.h"
#include "shell/Tray.h"

namespace km7t {

// What the 再生 button hands the playback window for its modal run.
struct PlayerOpening {
    CKM7Tcontrol& control;
    // A copy of the live settings.
    SettingValues settings;
    // The light and the monitor file.
    IStatusIndicators& indicators;
};

// How the playback window's modal run ended.
enum class PlayerOutcome {
    Closed,          // 戻る, the close box or Esc
    AdapterRemoved,  // the adapter was removed while it was open
    NotCreated,      // the window could not be created
};

// What the settings command hands the settings sheet for its modal run.
struct SettingsOpening {
    CKM7Tcontrol& control;
    // A copy of the settings, read afresh from the INI file.
    SettingValues settings;
    // The light and the monitor file.
    IStatusIndicators& indicators;
    // The re-transfer of the recording-file page: what it must leave alone,
    // and its start and end (the shell's FilesInUseForReTransfer and
    // OnManualReTransfer).
    std::function<FilesInUse()> filesInUse;
    std::function<void(bool running, bool delivered)> reTransferChanged;
};

// How the settings sheet's modal run ended.
enum class SettingsOutcome {
    Ok,
    Cancelled,
    AdapterRemoved,  // the device page closed it: the adapter is gone
    NotCreated,      // the sheet could not be created
};

class RecorderShell {
public:
    struct Parts {
        IMainView& view;
        IMessageBoxService& boxes;
        ITimerService& timers;
        // The light's blink timer.
        IPeriodicTimer& periodic;
        ITray& tray;
        CKM7Tcontrol::Parts control;
        // Where the command socket goes; empty: no channel.
        std::filesystem::path commandSocket;
        // Ends the event loop with the program's exit code.
        std::function<void(int)> endLoop;
        // The capture; none: the control object's capture engine.
        ICaptureControl* capture = nullptr;
        // Runs the playback window modally; none: the window cannot be
        // created.
        std::function<PlayerOutcome(PlayerOpening&)> openPlayer = {};
        // Shows the FTP server's folder dialog for the session object; none:
        // no dialog, the folder stays.
        CKM7TFtpClient::FolderDialog showFtpFolderDialog = {};
        // Runs the settings sheet modally; none: it cannot be created.
        std::function<SettingsOutcome(SettingsOpening&)> openSettings = {};
    };

    explicit RecorderShell(const Parts& parts);
    ~RecorderShell();
    RecorderShell(const RecorderShell&) = delete;
    RecorderShell& operator=(const RecorderShell&) = delete;

    // Brings the recorder up to idle. 0: idle, the window is shown. Anything
    // else: start-up failed after its message; the program ends with that
    // exit code.
    int OnInitDialog();

    // The caption's close box: asks, then ends in order.
    void OnClose();
    // SIGTERM / SIGINT: ends in order, as a confirmed close does.
    void OnTerminate();
    // Command 1: the only orderly way out of a running recorder. The program
    // then exits with `exitCode`.
    void ShutdownRecorder(int exitCode = 0);

    LRESULT WindowProc(const Message& msg);
    // A push button of the window (its control id).
    void OnCommand(int id);
    // The remark field's text changed.
    void OnRemarkChanged();
    // The main window's own menu was asked for (its context menu or its
    // keyboard shortcut): where the desktop has no tray, it offers the tray
    // icon's menu; with a tray nothing happens.
    void OnWindowMenuRequest();
    // The tray icon's clicks (kTrayMessage): wParam the icon id, lParam the
    // mouse message.
    void OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
    // The desktop's tray came back (kTrayRestartedMessage): the icon is
    // added again, with the icon of the current state.
    void OnTrayRestarted();

    HWND hwnd() const { return m_hwnd; }
    CKM7Tcontrol* control() const { return m_control.get(); }
    // The recordings being delivered; from start-up to shutdown.
    DeliveryQueue* delivery() const { return m_delivery.get(); }
    // The re-delivery of waiting recordings; from start-up to shutdown.
    AutoRetransfer* retransfer() const { return m_retransfer.get(); }
    // From start-up to shutdown.
    RecordingControl* recording() const { return m_recording.get(); }

    // The FTP session object: from start-up to shutdown, with the server
    // values of the settings in effect (RecorderShellDelivery.cpp).
    CKM7TFtpClient* ftpClient() const { return m_ftpClient.get(); }
    void GiveFtpClientServerSettings();

    // For the operator's re-transfer of the waiting recordings
    // (RecorderShellDelivery.cpp): what it must leave alone (the capture
    // file, the files of the mover slots, the file the re-delivery is
    // delivering), and its start and end. While it runs the automatic
    // re-delivery starts nothing; its end wakes it.
    FilesInUse FilesInUseForReTransfer() const;
    void OnManualReTransfer(bool running, bool delivered);
    // After a shutdown that let a capture thread go: the control object kept
    // for it; otherwise none.
    CKM7Tcontrol* keptControl() const { return m_keptControl.get(); }
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

    // Shows the free-space alarm when `folder` has less than `threshold`
    // bytes free.
    void CheckDiskSpace(const std::filesystem::path& folder, std::uint64_t threshold);
    static std::string DiskSpaceAlarmText(std::uint64_t threshold);

private:
    int PrepareRecorder();
    bool InstallMessageHook();
    void StartCommandChannel();
    // The delivery queue and the re-delivery, wired to each other, to
    // recording control and to the window (RecorderShellDelivery.cpp).
    void CreateDeliveryQueue();
    void CreateRetransfer();
    // Removes (and logs) the temporary copies a killed run left in the
    // destination folder.
    void RemoveLeftoverCopies(const std::string& folder);
    // Shows the idle icon; the recording display changes it later.
    void AddTrayIcon();
    void DeleteTrayIcon();
    void CreateRecordingControl();
    void SetUpLightAndMonitor();
    // The confirmed close and SIGTERM: light off, empty status, then the
    // orderly end.
    void EndByOperator();

    // 再生: the playback window, with automatic recording suspended
    // (RecorderShellPlayer.cpp).
    void OnPlayButton();
    // Menu 145 (the tray icon's, or the window's own without a tray) and
    // its 設定: the settings sheet, with automatic recording suspended, and
    // the settings, light and monitor file taken up again afterwards
    // (RecorderShellSettings.cpp).
    void ShowMenu();
    void OnSettingsCommand();
    // After the sheet or the playback window: the voice on the line decides
    // again, as if it had just been reported.
    void PostVoiceState();

    void OnDeviceNotify(LPARAM code);
    void OnRecCommand(LPARAM command);
    void EndWindow(int result);

    SettingsRecord& Block() { return *m_control->block(); }
    void Log(std::string_view text, std::int32_t number);

    Parts m_parts;
    std::unique_ptr<CKM7Tcontrol> m_control;
    // After the control object: its movers write to the control's log.
    std::unique_ptr<DeliveryQueue> m_delivery;
    std::unique_ptr<AutoRetransfer> m_retransfer;
    std::unique_ptr<CKM7TFtpClient> m_ftpClient;
    bool m_manualReTransfer = false;  // the operator's re-transfer runs
    std::unique_ptr<EngineCaptureControl> m_engineCapture;
    ICaptureControl* m_capture = nullptr;  // the given one, else m_engineCapture
    // The light and the monitor file, from start-up (once the adapter is
    // open) to shutdown; recording control reaches them through m_indicators.
    std::unique_ptr<CBusylightOpe> m_light;
    std::unique_ptr<CMonitorFileOpe> m_monitor;
    class Indicators;
    std::unique_ptr<IStatusIndicators> m_indicators;
    // Last: its capture thread is waited for before anything it uses goes.
    std::unique_ptr<RecordingControl> m_recording;
    // The control object after a shutdown that had to let a capture thread
    // go: never destroyed (see ShutdownRecorder).
    std::unique_ptr<CKM7Tcontrol> m_keptControl;
    HWND m_hwnd = 0;
    HHOOK m_hook = 0;
    CommandChannelServer m_channel;
    // Refused peers of the channel, in the log at most once a second.
    RateLimitedReporter m_refusals{
        [this](const std::string& why) { Log("外部コマンド拒否：" + why, -1); },
        m_parts.control.clock};
    bool m_ended = false;
    int m_exitCode = 0;
};

}  // namespace km7t
