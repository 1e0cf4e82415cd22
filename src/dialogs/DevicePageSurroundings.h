#pragma once
// What the device page reaches outside itself, not owned: the control
// object's log, device library, receive line, shared block and settings
// store, and the test playback (a playback run of the control object's
// playback engine). The program passes ControlDevicePage and
// EngineTestPlayer; tests pass fakes.
//
// Everything here is called on the UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "audio/IDeviceLibrary.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "settings/SettingValues.h"
#include "settings/SettingsRecord.h"

namespace km7t {

class CKM7Tcontrol;
class PlaybackRun;

class IDevicePageControl {
public:
    virtual ~IDevicePageControl() = default;
    virtual void WriteLog(std::string_view text, std::int32_t number) = 0;
    virtual IDeviceLibrary& Library() = 0;
    // The handset hears the playback (1) or the telephone line (0), with the
    // playback engine's log lines.
    virtual int SwitchRecvLine(int line) = 0;
    // The shared block (RecFormat, RecMode and hWinReturn are the page's
    // business while it is open); null when there is none.
    virtual SettingsRecord* Block() = 0;
    // Writes the device part of `values` to the INI file and publishes it.
    virtual void SaveDevicePart(SettingValues& values) = 0;
    // Where a finished test recording is kept: out of the temporary folder,
    // whose every file is a recording waiting for delivery.
    virtual std::filesystem::path TestFileFolder() = 0;
};

// The test playback: one playback run at a time.
class ITestPlayer {
public:
    virtual ~ITestPlayer() = default;
    // Starts playing `path`; `window` hears the end (CMD_PlayerFinishedCMD).
    // 0, or a negative code when no play thread runs.
    virtual int Start(const std::string& path, HWND window) = 0;
    virtual void RequestStop() = 0;
    // Waits at most `timeout` for the play thread; true once it has ended
    // (also when there is none), and then forgets it.
    virtual bool WaitAndRelease(std::chrono::milliseconds timeout) = 0;
};

class ControlDevicePage final : public IDevicePageControl {
public:
    explicit ControlDevicePage(CKM7Tcontrol& control) : m_control(control) {}
    void WriteLog(std::string_view text, std::int32_t number) override;
    IDeviceLibrary& Library() override;
    int SwitchRecvLine(int line) override;
    SettingsRecord* Block() override;
    void SaveDevicePart(SettingValues& values) override;
    // The work folder.
    std::filesystem::path TestFileFolder() override;

private:
    CKM7Tcontrol& m_control;
};

// A PlaybackRun over the control object's playback engine; without an
// engine (no output device) Start fails.
class EngineTestPlayer final : public ITestPlayer {
public:
    // `boxes` show the run's failures (without waiting).
    EngineTestPlayer(CKM7Tcontrol& control, IMessageBoxService& boxes);
    ~EngineTestPlayer() override;
    int Start(const std::string& path, HWND window) override;
    void RequestStop() override;
    bool WaitAndRelease(std::chrono::milliseconds timeout) override;

private:
    CKM7Tcontrol& m_control;
    IMessageBoxService& m_boxes;
    std::unique_ptr<PlaybackRun> m_run;
};

}  // namespace km7t
