#include "TimerService.h"

namespace km7t {

bool DeliverTimerTick(HWND hwnd, std::uintptr_t id) {
    const ThreadId owner = GetWindowThreadId(hwnd);
    if (owner == 0) return false;
    if (owner == CurrentThreadId()) {
        DispatchMessage(Message{hwnd, WM_TIMER, id, 0});
        return true;
    }
    return PostMessage(hwnd, WM_TIMER, id, 0);
}

}  // namespace km7t
