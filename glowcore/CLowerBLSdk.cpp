#include "CLowerBLSdk.h"

#include "HidLightPort.h"

namespace Glowcore {

CLowerBLSdk::CLowerBLSdk() : CLowerBLSdk(std::make_unique<HidLightPort>(), kKeepAlivePeriod) {}

CLowerBLSdk::CLowerBLSdk(std::unique_ptr<ILightPort> port, std::chrono::milliseconds period)
    : m_port(std::move(port)), m_period(period) {}

CLowerBLSdk::~CLowerBLSdk() { WlBlUnInit(); }

int CLowerBLSdk::WlBlInit() {
    std::lock_guard life(m_lifecycle);
    std::lock_guard lock(m_mutex);
    if (m_active) return 0;
    m_active = true;
    m_stop = false;
    m_current = BuildLightReport(kOff);
    SendLocked();
    try {
        m_keepAlive = std::thread([this] { KeepAliveLoop(); });
    } catch (...) {
        // Without the thread the light still follows every call; it only
        // goes dark on its own after the device's time-out.
    }
    return 0;
}

int CLowerBLSdk::WlBlUnInit() {
    std::lock_guard life(m_lifecycle);
    {
        std::lock_guard lock(m_mutex);
        if (!m_active) return 0;
        m_active = false;
        m_stop = true;
        m_current = BuildLightReport(kOff);
        if (m_port->IsOpen()) m_port->Write(m_current);
        m_port->Close();
    }
    m_wake.notify_all();
    if (m_keepAlive.joinable()) m_keepAlive.join();
    return 0;
}

int CLowerBLSdk::WlIsBlConnect() {
    std::lock_guard lock(m_mutex);
    if (m_active) return SendLocked() ? 1 : 0;
    // Not in use: only look whether one is there.
    const bool found = m_port->Open();
    m_port->Close();
    return found ? 1 : 0;
}

int CLowerBLSdk::WlLightOff() {
    std::lock_guard lock(m_mutex);
    if (!m_active) return -1;
    m_current = BuildLightReport(kOff);
    return SendLocked() ? 0 : -1;
}

int CLowerBLSdk::WlLightOn(int colour) {
    std::lock_guard lock(m_mutex);
    if (!m_active) return -1;
    m_current = BuildLightReport(ColourForCode(colour));
    return SendLocked() ? 0 : -1;
}

void CLowerBLSdk::KeepAlive() {
    std::lock_guard lock(m_mutex);
    if (m_active) SendLocked();
}

// Sends the current state, opening the light first if needed. A write that
// fails means the light is gone: close it so that a later send finds it
// again once it is back.
bool CLowerBLSdk::SendLocked() {
    if (!m_port->IsOpen() && !m_port->Open()) return false;
    if (m_port->Write(m_current)) return true;
    m_port->Close();
    return false;
}

void CLowerBLSdk::KeepAliveLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_period, [this] { return m_stop; })) {
        if (m_active) SendLocked();
    }
}

}  // namespace Glowcore
