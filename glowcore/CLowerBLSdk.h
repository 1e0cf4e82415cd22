#pragma once
// The light component's object: one user of one Busylight.
//
// The light switches itself off when the host stays silent for some seconds,
// so between WlBlInit and WlBlUnInit a keep-alive thread sends the current
// state again every keepAlivePeriod (5 s by default). The same resend also
// picks up a light that was unplugged and plugged in again: a failed write
// closes the device, and the next send looks for it anew.
//
// Thread-safe: the recorder calls from its UI thread and its blink timer
// thread; one mutex serialises the calls and the keep-alive.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "BusylightReport.h"
#include "ILightPort.h"

namespace Glowcore {

class CLowerBLSdk {
public:
    static constexpr std::chrono::milliseconds kKeepAlivePeriod{5000};

    // The light on USB.
    CLowerBLSdk();
    // Any port, e.g. a fake in tests.
    CLowerBLSdk(std::unique_ptr<ILightPort> port, std::chrono::milliseconds keepAlivePeriod);
    ~CLowerBLSdk();  // as WlBlUnInit
    CLowerBLSdk(const CLowerBLSdk&) = delete;
    CLowerBLSdk& operator=(const CLowerBLSdk&) = delete;

    // Starts the use of the light: opens it if one is plugged in and starts
    // the keep-alive. A second call without WlBlUnInit changes nothing.
    int WlBlInit();
    // Switches the light off, closes it and joins the keep-alive thread.
    int WlBlUnInit();
    // 1 when a light is plugged in (checked now, by sending the current
    // state), 0 when not.
    int WlIsBlConnect();
    int WlLightOff();
    int WlLightOn(int colour);

    // One keep-alive: sends the current state again. The thread calls it;
    // tests call it instead of waiting for the period.
    void KeepAlive();

private:
    bool SendLocked();
    void KeepAliveLoop();

    std::unique_ptr<ILightPort> m_port;
    const std::chrono::milliseconds m_period;
    // Held through WlBlInit and WlBlUnInit, so that a start never meets a
    // stop that is still joining the keep-alive thread.
    std::mutex m_lifecycle;
    std::mutex m_mutex;  // the port and the state below
    std::condition_variable m_wake;
    bool m_active = false;  // between WlBlInit and WlBlUnInit
    bool m_stop = false;    // tells the keep-alive thread to end
    Report m_current = BuildLightReport(kOff);
    std::thread m_keepAlive;
};

}  // namespace Glowcore
