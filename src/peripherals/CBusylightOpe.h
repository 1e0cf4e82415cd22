#pragma once
// The recorder's one operator of the USB presence light: steady in colour
// code 1 while idle, blinking (500 ms on, 500 ms off) in code 1 while a call
// is recorded, in code 2 after the adapter was removed and in code 3 while
// the playback window is open. It reaches the light only through Glowlink.
//
// With the setting UseBusylight 0 the operator is not in use and every
// operation but InitBusylight does nothing, so Glowlink is never called.
//
// Threads: the operations run on the UI thread; the blink callback runs on
// the timer's thread. There is no lock: the UI thread kills the blink timer
// before it changes the colour or switches the light off, Kill guarantees
// that no callback runs after it returns, and the callback ignores a tick
// once the timer field is 0. The fields the callback reads are atomic.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "glowlink/CUpperBLSdk.h"
#include "platform/IPeriodicTimer.h"
#include "platform/MessageBoxService.h"

namespace km7t {

// Shown at set-up when no light answers.
inline constexpr const char* kBusylightNotConnectedText =
    "Busylightが未接続です。\r\n接続を確認して下さい。";

struct BusylightParts {
    IMessageBoxService& messageBoxes;
    IPeriodicTimer& timer;
};

class CBusylightOpe {
public:
    static constexpr std::chrono::milliseconds kBlinkPeriod{500};

    explicit CBusylightOpe(BusylightParts parts);
    // Kills a running blink timer, so no tick reaches a destroyed operator.
    ~CBusylightOpe();
    CBusylightOpe(const CBusylightOpe&) = delete;
    CBusylightOpe& operator=(const CBusylightOpe&) = delete;

    // Set-up with the setting UseBusylight (0 or 1). With 1 the light is
    // started, checked (a message box when it is not connected; the operator
    // carries on regardless) and lit steady in code 1. Returns 0.
    int InitBusylight(std::int32_t use);
    // Starts blinking in colour code `code`, lit for the first period.
    void BlinkBusylight(std::int32_t code);
    // Stops a blink and switches the light off.
    void StopBusylight();
    // Steady light in code 1.
    void SteadyBusylight();
    // Switches the light off and releases it; not in use afterwards.
    void CloseBusylight();

    // The state, for tests.
    std::int32_t UseSetting() const { return m_use; }
    bool InUse() const { return m_inUse.load() != 0; }
    bool Lit() const { return m_lit.load() != 0; }
    std::int32_t ColourCode() const { return m_colourCode.load(); }
    std::uint32_t BlinkTimer() const { return m_blinkTimer.load(); }

private:
    void OnBlinkTick();
    void KillBlinkTimer();

    IMessageBoxService& m_messageBoxes;
    IPeriodicTimer& m_timer;
    std::int32_t m_use = 0;
    CUpperBLSdk m_light{};  // handle 0 (no object) until the first set-up
    std::atomic<std::int32_t> m_inUse{0};
    std::atomic<std::int32_t> m_lit{0};
    std::atomic<std::int32_t> m_colourCode{0};
    std::atomic<std::uint32_t> m_blinkTimer{0};
};

}  // namespace km7t
