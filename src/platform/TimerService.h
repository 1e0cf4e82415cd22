#pragma once
// Window timers: a window asks for WM_TIMER messages (wParam = the timer id)
// every so many milliseconds until it kills the timer. A timer the recorder
// wants only once is killed by the window's own WM_TIMER handler at the first
// tick; setting a timer whose id runs already replaces it and starts counting
// anew. The program uses QtTimerService, tests VirtualTimerService.
//
// A tick reaches the window's handler directly when the window belongs to the
// thread that runs the timer service (the UI thread), and is posted to the
// owner otherwise. It is never left behind in a queue by the service itself,
// so after KillTimer no tick of that timer arrives, which the one-shot use
// depends on (a late tick of a killed silence timer would end a recording).
#include <cstdint>

#include "platform/Messages.h"

namespace km7t {

// Shorter periods are raised to this, as window timers are.
constexpr std::uint32_t kMinimumTimerMilliseconds = 10;

class ITimerService {
public:
    virtual ~ITimerService() = default;
    // Starts (or restarts) timer `id` of `hwnd`. False for an unknown window.
    virtual bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) = 0;
    // Stops it; false when no such timer runs.
    virtual bool KillTimer(HWND hwnd, std::uintptr_t id) = 0;
};

// Hands one tick of timer `id` to `hwnd`: its handler runs at once on the
// owner thread, otherwise the tick is posted. False when the window is gone.
bool DeliverTimerTick(HWND hwnd, std::uintptr_t id);

}  // namespace km7t
