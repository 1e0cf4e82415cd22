#pragma once
// The main window's logic: start-up of the recorder (control object, shared
// block, settings, folders, the adapter, the message hook, the tray icon),
// the handling of the adapter's removal and of an abort while idle, the
// ending command of other programs, the close request and the orderly
// shutdown. It runs on the UI thread and decides; the view only shows.
#include <functional>
#include <memory>
#include <string>

#include "audio/CKM7Tcontrol.h"
#include "delivery/DeliveryQueue.h"
#include "platform/CommandChannel.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/RecorderMessages.h"
#include "platform/TimerService.h"
#include "shell/MainView.h"
#include "shell/Tray.h"

namespace km7t {


// Recording states of the shared block.
enum RecordingState : int {
    kRecIdle = 0,
    kRecStartRequested = 1,
    kRecRecording = 2,
    kRecStopping = 3,
};

inline constexpr const char* kCaption = "QVMKM7TRecorderEx";

class RecorderShell {
public:
    struct Parts {
        IMainView& view;
        IMessageBoxService& boxes;
        ITimerService& timers;
        ITray& tray;
        CKM7Tcontrol::Parts control;
        // Where the command socket goes; empty: no channel.
        std::filesystem::path commandSocket;
        // Ends the event loop with the program's exit code.
        std::function<void(int)> endLoop;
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
    // Command 1: the only orderly way out of a running recorder.
    void ShutdownRecorder();

    LRESULT WindowProc(const Message& msg);

    HWND hwnd() const { return m_hwnd; }
    CKM7Tcontrol* control() const { return m_control.get(); }
    // The recordings being delivered; from start-up to shutdown.
    DeliveryQueue* delivery() const { return m_delivery.get(); }
    // Set by the registration a new automatic recording forces; read by the
    // delivery's forced termination.
    void setForcedRegistration(bool forced) { m_forcedRegistration = forced; }
    bool registrationFailed() const { return m_registrationFailed; }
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
    void CreateDeliveryQueue();
    void AddTrayIcon(int kind);
    void DeleteTrayIcon();
    void ShowDeviceWarning(const std::string& text);

    void OnDeviceNotify(LPARAM code);
    void OnDeviceEvent(LPARAM event);
    void OnRecCommand(LPARAM command);
    void OnDeviceRemoved();
    void OnDeviceAbort();
    void CommonEnd();
    void EndWindow(int result);

    SettingsRecord& Block() { return *m_control->block(); }
    void Log(std::string_view text, std::int32_t number);

    Parts m_parts;
    std::unique_ptr<CKM7Tcontrol> m_control;
    // After the control object: its movers write to the control's log.
    std::unique_ptr<DeliveryQueue> m_delivery;
    bool m_forcedRegistration = false;
    bool m_registrationFailed = false;
    HWND m_hwnd = 0;
    HHOOK m_hook = 0;
    CommandChannelServer m_channel;
    bool m_deviceRemoved = false;
    bool m_ended = false;
    int m_exitCode = 0;
    int m_voiceState = -1;
};

}  // namespace km7t
