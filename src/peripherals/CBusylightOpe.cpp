#include "CBusylightOpe.h"

namespace km7t {

CBusylightOpe::CBusylightOpe(BusylightParts parts)
    : m_messageBoxes(parts.messageBoxes), m_timer(parts.timer) {}

CBusylightOpe::~CBusylightOpe() { KillBlinkTimer(); }

int CBusylightOpe::InitBusylight(std::int32_t use) {
    m_use = use;
    if (use == 0) return 0;
    // A set-up while a blink runs (no caller does that) must not leave the
    // timer toggling a light it no longer owns.
    KillBlinkTimer();
    m_light.WuBlInit();
    if (m_light.WuIsBlConnect() == 0) {
        m_messageBoxes.MessageBox(kBusylightNotConnectedText, kCaption, MB_OK);
    }
    // Connected or not: a light reported missing is still addressed later,
    // so it lights up once it is plugged in.
    m_inUse = 1;
    m_colourCode = 1;
    m_light.WuLightOn(1);
    return 0;
}

void CBusylightOpe::BlinkBusylight(std::int32_t code) {
    if (m_inUse == 0) return;
    // A blink that still runs would otherwise be lost and go on toggling
    // the light for ever alongside the new one.
    KillBlinkTimer();
    m_colourCode = code;
    // Linux timers need no resolution request; the timer thread waits on the
    // monotonic clock. Without a timer the id stays 0 and the light simply
    // stays lit in the blink colour.
    m_blinkTimer = m_timer.Start(kBlinkPeriod, [this] { OnBlinkTick(); });
    m_light.WuLightOn(code);
    m_lit = 1;
}

void CBusylightOpe::StopBusylight() {
    if (m_inUse == 0) return;
    KillBlinkTimer();
    m_light.WuLightOff();
    m_lit = 0;
}

void CBusylightOpe::SteadyBusylight() {
    if (m_inUse == 0) return;
    m_colourCode = 1;
    m_light.WuLightOn(1);
}

void CBusylightOpe::CloseBusylight() {
    if (m_inUse == 0) return;
    // No tick may reach the light once it is released.
    KillBlinkTimer();
    m_light.WuLightOff();
    m_light.WuBlUnInit();
    m_inUse = 0;
}

void CBusylightOpe::OnBlinkTick() {
    if (m_blinkTimer == 0) return;  // the blink has been stopped
    if (m_lit == 1) {
        m_light.WuLightOff();
        m_lit = 0;
    } else {
        m_light.WuLightOn(m_colourCode);
        m_lit = 1;
    }
}

void CBusylightOpe::KillBlinkTimer() {
    // Cleared first, so a tick already on its way does nothing.
    const std::uint32_t id = m_blinkTimer.exchange(0);
    if (id != 0) m_timer.Kill(id);
}

}  // namespace km7t
