#pragma once
// The two outputs that show the recorder's state to others: the presence
// light on the operator's desk and the monitor status file another program
// reads. Recording control tells them about every transition.
#include <string_view>

namespace km7t {

class IStatusIndicators {
public:
    virtual ~IStatusIndicators() = default;
    // Blinks the light in colour code 1 (recording), 2 (adapter removed) or
    // 3 (playback window open).
    virtual void BlinkBusylight(int code) = 0;
    // Stops a blink and switches the light off.
    virtual void StopBusylight() = 0;
    // Steady light in colour code 1 (idle).
    virtual void SteadyBusylight() = 0;
    // "待機中", "通話中", "デバイス異常", ...
    virtual void WriteMonitorStatus(std::string_view text) = 0;
};

}  // namespace km7t
