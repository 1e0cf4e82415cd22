/*
 * Runs QtTimerService against real time: a Qt timer's tick arrives as WM_TIMER at the window's
 * handler once the event loop runs. The handler kills the timer by the id it receives, which makes
 * a repeating timer tick once.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QtTestSupport.h"
#include "platform/MessagePump.h"
#include "platform/QtTimerService.h"

namespace km7t {
namespace {

// Timer ids as a window uses them.
constexpr std::uintptr_t kSilenceTimerId = 50000;
constexpr std::uintptr_t kStartDelayTimerId = 50001;
constexpr std::uintptr_t kMaxTimeTimerId = 50005;

using test::RunEventsUntil;

TEST(QtTimerService, TicksReachTheWindowAndAKillInTheHandlerEndsTheTimer) {
    MessagePump pump;
    QtTimerService timers;
    std::vector<std::uintptr_t> ticks;
    HWND hwnd = 0;
    ScopedWindow window(pump.threadId(), [&](const Message& m) {
        if (m.message == WM_TIMER) {
            ticks.push_back(m.wParam);
            // The handler reads hwnd by reference, as the handle is known only after the window
            // has been built; no tick can come before the loop runs below.
            EXPECT_TRUE(timers.KillTimer(hwnd, m.wParam));
        }
        return LRESULT{0};
    });
    hwnd = window.hwnd();

    EXPECT_FALSE(timers.SetTimer(0x7FFFFFFF, kStartDelayTimerId, 10)) << "unknown window";
    // Replacing a long timer with a short one: the short one ticks.
    ASSERT_TRUE(timers.SetTimer(hwnd, kStartDelayTimerId, 3'600'000));
    // Same window and id, so this replaces the one-hour setting. Had the old period stayed, the
    // wait below would run into its limit of 5 seconds.
    ASSERT_TRUE(timers.SetTimer(hwnd, kStartDelayTimerId, 10));
    ASSERT_TRUE(RunEventsUntil([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks, (std::vector<std::uintptr_t>{kStartDelayTimerId}));
    EXPECT_FALSE(timers.IsRunning(hwnd, kStartDelayTimerId));
    EXPECT_FALSE(timers.KillTimer(hwnd, kStartDelayTimerId));
}

}  // namespace
}  // namespace km7t
