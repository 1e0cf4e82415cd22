#include "CQVMKM7TRecorderApp.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "audio/Km7tLibrary.h"
#include "peripherals/AudioEndpoints.h"
#include "platform/DataProtection.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/InstanceLock.h"
#include "platform/MessagePump.h"
#include "platform/Paths.h"
#include "platform/QtMessageBox.h"
#include "platform/PulseWaveIn.h"
#include "platform/PulseWaveOut.h"
#include "platform/QtTimerService.h"
#include "platform/RuntimeDir.h"
#include "platform/SoundDevices.h"
#include "platform/ThreadPeriodicTimer.h"
#include "platform/TrayIcon.h"
#include "player/CKM7TPlayerDlg.h"
#include "player/QtMediaPlayer.h"
#include "shell/CQVMKM7TRecorderDlg.h"
#include "shell/ProgramHelp.h"
#include "shell/QtTray.h"
#include "dialogs/CKM7TFtpDirDlg.h"
#include "shell/RecorderShell.h"
#include "shell/SettingsSheetRun.h"

namespace km7t {

namespace {

// SIGTERM and SIGINT end the recorder in order: the handler only writes a
// byte that the event loop reads.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Log sink for message boxes shown before the log exists (a second start):
// nothing may be logged then.
class NoLog final : public ILogSink {
public:
    void WriteLog(std::string_view, std::int32_t) override {}
};

// Forwards to the control object's log while there is one.
class ShellLog final : public ILogSink {
public:
    RecorderShell* shell = nullptr;
    void WriteLog(std::string_view message, std::int32_t number) override {
        if (shell && shell->control()) shell->control()->WriteLog(message, number);
    }
};

// The shell's light and monitor file as the playback window reaches them.
class PlayerIndicators final : public IPlayerIndicators {
public:
    explicit PlayerIndicators(IStatusIndicators& indicators) : m_indicators(indicators) {}
    void BlinkBusylight(int code) override { m_indicators.BlinkBusylight(code); }
    void StopBusylight() override { m_indicators.StopBusylight(); }
    void WriteMonitorStatus(std::string_view text) override {
        m_indicators.WriteMonitorStatus(text);
    }

private:
    IStatusIndicators& m_indicators;
};

// The playback window, run modally over the main window; a headless
// recorder has none.
PlayerOutcome RunPlayerWindow(PlayerOpening& opening, QWidget* parent, ITimerService& timers,
                              IMessageBoxService& boxes, const IClock& clock) {
    if (!parent) return PlayerOutcome::NotCreated;
    QtMediaPlayer player;
    PulseAudioEndpoints endpoints;
    ControlPlayerControl control(opening.control);
    PlayerIndicators indicators(opening.indicators);
    CKM7TPlayerDlg window(CKM7TPlayerDlg::Services{player, timers, boxes, endpoints, control,
                                                   indicators, opening.settings, clock},
                          parent);
    window.RunModal();
    return window.logic().deviceRemoved() ? PlayerOutcome::AdapterRemoved : PlayerOutcome::Closed;
}

bool HasDisplay() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int CQVMKM7TRecorderApp::Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine cmd = ParseCommandLine(args);
    // --help and --version end here, before anything is opened or locked.
    for (const std::string& a : cmd.rest) {
        if (a == "--help" || a == "-h") {
            std::fputs(HelpText(ResolvePaths(ExecutablePath(), cmd, ProcessEnvironment())).c_str(),
                       stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        }
    }
    bool headless = false;
    for (const std::string& a : cmd.rest) {
        if (a == "--headless") {
            headless = true;
        } else if (cmd.error.empty()) {
            cmd.error = "unknown option: " + a;
        }
    }
    if (!cmd.error.empty()) {
        std::fprintf(stderr,
                     "QVMKM7TRecorderEx: %s\nusage: QVMKM7TRecorderEx [--headless] [--home DIR] "
                     "[--work DIR]\n(QVMKM7TRecorderEx --help says more)\n",
                     cmd.error.c_str());
        return 2;
    }
    if (!headless && !HasDisplay()) {
        std::fprintf(stderr, "QVMKM7TRecorderEx: no display, running headless\n");
        headless = true;
    }

    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);

    ShellLog shellLog;
    NoLog noLog;
    std::unique_ptr<IMessageBoxService> boxes;
    if (headless)
        boxes = std::make_unique<HeadlessMessageBox>(shellLog);
    else
        boxes = std::make_unique<QtMessageBox>();

    // One recorder per user, decided before any log line or device call.
    InstanceLock lock;
    const auto runtime = UserRuntimeDir();
    const int locked =
        runtime ? lock.Acquire(*runtime / InstanceLock::kFileName) : InstanceLock::kFailed;
    if (locked != InstanceLock::kAcquired) {
        HeadlessMessageBox early(noLog);
        IMessageBoxService& box = headless ? static_cast<IMessageBoxService&>(early) : *boxes;
        box.MessageBox(locked == InstanceLock::kAlreadyRunning
                           ? "このプログラムは既に実行されています。"
                           : "起動時に、エラーが発生しました",
                       kCaption, MB_OK);
        return 1;
    }

    const FolderPaths paths = ResolvePaths(ExecutablePath(), cmd, ProcessEnvironment());
    if (paths.iniFile.empty()) {
        boxes->MessageBox("iniファイル処理エラー", kCaption, MB_OK);
        return 1;
    }

    MessagePump pump;
    QtTimerService timers;
    // Without a display there are no icons to draw: no tray at all.
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<ITray> tray;
    if (headless) {
        tray = std::make_unique<NoTray>();
    } else {
        trayIcon = std::make_unique<TrayIcon>(shellLog, TrayIcon::Availability::kDetect);
        tray = std::make_unique<QtTray>(*trayIcon);
    }
    std::unique_ptr<CQVMKM7TRecorderDlg> dialog;
    HeadlessMainView headlessView;
    IMainView* view = &headlessView;
    if (!headless) {
        dialog = std::make_unique<CQVMKM7TRecorderDlg>();
        static_cast<QtMessageBox*>(boxes.get())->SetOwner(dialog.get());
        view = dialog.get();
    }

    Km7tLibrary library;
    PulseSoundDevices devices;
    // It listens all day for the pre-roll: pieces as long as the voice
    // watch's keep the idle recorder's wake-ups few.
    PulseWaveIn waveIn(std::chrono::seconds(5), PulseWaveIn::kListeningFragment);
    PulseWaveOut waveOut;
    SystemClock clock;
    SystemSleeper sleeper;
    ThreadPeriodicTimer periodic;
    const DataProtector protector(DataProtector::DefaultKeyFile());

    RecorderShell::Parts parts{
        *view,
        *boxes,
        timers,
        periodic,
        *tray,
        CKM7Tcontrol::Parts{paths, clock, sleeper, *boxes, library, devices, protector, &waveIn,
                            kSharedBlockName, &waveOut},
        runtime ? *runtime / CommandChannelServer::kFileName : std::filesystem::path(),
        [&app](int code) { app->exit(code); },
        nullptr,
        [&](PlayerOpening& opening) {
            return RunPlayerWindow(opening, dialog.get(), timers, *boxes, clock);
        },
        FtpFolderDialogFunction(dialog.get()),
        [&](SettingsOpening& opening) {
            return RunSettingsSheet(opening, dialog.get(), *boxes, timers);
        },
    };
    RecorderShell shell(parts);
    shellLog.shell = &shell;

    if (dialog) {
        QObject::connect(dialog.get(), &CQVMKM7TRecorderDlg::closeRequested,
                         [&shell] { shell.OnClose(); });
        QObject::connect(dialog.get(), &CQVMKM7TRecorderDlg::commandClicked,
                         [&shell](int id) { shell.OnCommand(id); });
        QObject::connect(dialog.get(), &CQVMKM7TRecorderDlg::remarkEdited,
                         [&shell](const QString&) { shell.OnRemarkChanged(); });
        QObject::connect(dialog.get(), &CQVMKM7TRecorderDlg::menuRequested,
                         [&shell] { shell.OnWindowMenuRequest(); });
        dialog->SetHideWhenMinimised(tray->Present());
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app.get());
        QObject::connect(notifier, &QSocketNotifier::activated, [&shell] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            shell.OnTerminate();
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
    }

    const int started = shell.OnInitDialog();
    if (started != 0) return started;
    if (shell.ended()) return shell.exitCode();
    // Start-up's passing allocations (the INI file, the device survey, the
    // window's first layout and paint) leave free heap that glibc keeps for
    // later; the recorder then idles for hours. Given back once the window
    // has been drawn.
    QTimer::singleShot(std::chrono::seconds(2), app.get(), [] { ::malloc_trim(0); });
    return app->exec();
}

}  // namespace km7t
