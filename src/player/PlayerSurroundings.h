#pragma once
// What the playback window reaches outside itself, not owned: the control
// object's log, receive line and settings store, and the two outputs that
// show the recorder's state (the light and the monitor file).
#include <cstdint>
#include <string_view>

#include "settings/SettingValues.h"

namespace km7t {

class CKM7Tcontrol;

class IPlayerControl {
public:
    virtual ~IPlayerControl() = default;
    virtual void WriteLog(std::string_view text, std::int32_t number) = 0;
    // The handset hears the playback (1) or the telephone line (0); logs
    // "受話ライン切替 PLAY側" / "受話ライン切替 TEL側", or "受話ライン切替 ERROR"
    // (-4) and returns -4 when the switch failed.
    virtual int SwitchRecvLine(int line) = 0;
    // Writes the settings to the INI file and into the live record.
    virtual void SaveSettings(SettingValues& values) = 0;
};

class IPlayerIndicators {
public:
    virtual ~IPlayerIndicators() = default;
    virtual void BlinkBusylight(int code) = 0;
    virtual void StopBusylight() = 0;
    virtual void WriteMonitorStatus(std::string_view text) = 0;
};

// The control object as the window's IPlayerControl: its log, its playback
// engine's line switch, its INI store and published settings.
class ControlPlayerControl final : public IPlayerControl {
public:
    explicit ControlPlayerControl(CKM7Tcontrol& control) : m_control(control) {}
    void WriteLog(std::string_view text, std::int32_t number) override;
    int SwitchRecvLine(int line) override;
    void SaveSettings(SettingValues& values) override;

private:
    CKM7Tcontrol& m_control;
};

}  // namespace km7t
