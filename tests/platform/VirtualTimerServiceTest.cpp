/*
 * Checks window timers that run on virtual time: nothing ticks until a test calls Advance, which
 * moves the clock, delivers each due WM_TIMER to its window and returns the number of ticks.
 * TimerWindow sits on the receiving end and logs each tick with the clock reading at that moment,
 * so a test can compare the whole log with exact times. Because no real time passes, a wait of 60
 * seconds costs nothing and the expected values are exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/VirtualTimerService.h"

namespace km7t {
namespace {

// Timer ids as a window uses them.
constexpr std::uintptr_t kSilenceTimerId = 50000;
constexpr std::uintptr_t kStartDelayTimerId = 50001;
constexpr std::uintptr_t kMaxTimeTimerId = 50005;

using namespace std::chrono_literals;

// The defaulted comparison lets a test check a whole vector of ticks, both order and times, in a
// single EXPECT_EQ.
struct Tick {
    std::uintptr_t id;
    long long at;  // virtual milliseconds
    bool operator==(const Tick&) const = default;
};

// A window on the test thread that logs its ticks; one-shot ids are killed
// at their first tick, as the recorder's main window does.
class TimerWindow {
public:
    explicit TimerWindow(VirtualTimerService& timers, std::vector<std::uintptr_t> oneShot = {})
        : m_timers(timers), m_oneShot(std::move(oneShot)) {}

    HWND hwnd() const { return m_window.hwnd(); }
    std::vector<Tick> ticks;
    std::function<void(std::uintptr_t)> onTick;

private:
    // Runs inside Advance, so Now() here is the time of the tick being delivered, not the end of
    // the advance. A one-shot id is killed before onTick is called: onTick may then set the same
    // id again without that new timer being killed straight away.
    LRESULT Handle(const Message& m) {
        if (m.message != WM_TIMER) return 0;
        const std::uintptr_t id = m.wParam;
        for (const auto one : m_oneShot) {
            if (one == id) m_timers.KillTimer(hwnd(), id);
        }
        ticks.push_back(Tick{id, m_timers.Now().count()});
        if (onTick) onTick(id);
        return 0;
    }

    VirtualTimerService& m_timers;
    std::vector<std::uintptr_t> m_oneShot;
    // Declared last on purpose: its handler uses the members above, so they must be constructed
    // before the window exists and destroyed after it is gone.
    ScopedWindow m_window{CurrentThreadId(), [this](const Message& m) { return Handle(m); }};
};

TEST(VirtualTimerService, OneShotTimerKilledInItsHandlerTicksOnceAtItsTime) {
    VirtualTimerService timers;
    TimerWindow w(timers, {kSilenceTimerId});
    ASSERT_TRUE(timers.SetTimer(w.hwnd(), kSilenceTimerId, 5500));
    EXPECT_EQ(timers.DueIn(w.hwnd(), kSilenceTimerId), 5500ms);

    // Both sides of the due time: at 5499 nothing ticks, one millisecond later at 5500 the tick
    // comes. The further 60 seconds would hold ten more periods if the kill in the handler had not
    // worked.
    EXPECT_EQ(timers.Advance(5499ms), 0);
    EXPECT_EQ(timers.Advance(1ms), 1);
    EXPECT_EQ(timers.Advance(60s), 0);
    EXPECT_EQ(w.ticks, (std::vector<Tick>{{kSilenceTimerId, 5500}}));
    EXPECT_FALSE(timers.IsRunning(w.hwnd(), kSilenceTimerId));
    EXPECT_FALSE(timers.KillTimer(w.hwnd(), kSilenceTimerId)) << "nothing left to kill";
}

TEST(VirtualTimerService, RepeatingTimerTicksAsOftenAsItsPeriodFits) {
    VirtualTimerService timers;
    TimerWindow w(timers);
    timers.SetTimer(w.hwnd(), 7, 100);
    // Ticks fall at 100, 200 and 300; the next is due at 400, which leaves 50 ms on the clock at
    // 350.
    EXPECT_EQ(timers.Advance(350ms), 3);
    EXPECT_EQ(w.ticks, (std::vector<Tick>{{7, 100}, {7, 200}, {7, 300}}));
    EXPECT_EQ(timers.Now(), 350ms);
    EXPECT_EQ(timers.DueIn(w.hwnd(), 7), 50ms);
}

TEST(VirtualTimerService, SettingARunningTimerAgainStartsItsCountAnew) {
    VirtualTimerService timers;
    TimerWindow w(timers, {kSilenceTimerId});
    timers.SetTimer(w.hwnd(), kSilenceTimerId, 1000);
    timers.Advance(600ms);
    // Set again at 600, so it is now due at 600 + 1000 = 1600. The next advance ends at 1100, past
    // the old due time of 1000, and must stay silent; the one after it ends exactly at 1600.
    ASSERT_TRUE(timers.SetTimer(w.hwnd(), kSilenceTimerId, 1000));
    EXPECT_EQ(timers.RunningCount(), 1u);
    EXPECT_EQ(timers.Advance(500ms), 0) << "the first setting would have ticked at 1000";
    EXPECT_EQ(timers.Advance(500ms), 1);
    EXPECT_EQ(w.ticks, (std::vector<Tick>{{kSilenceTimerId, 1600}}));

    // A new period replaces the old one too.
    timers.SetTimer(w.hwnd(), 9, 100);
    timers.SetTimer(w.hwnd(), 9, 250);
    EXPECT_EQ(timers.Period(w.hwnd(), 9), 250ms);
}

TEST(VirtualTimerService, TimersTickInTimeOrderIncludingOnesSetByATick) {
    VirtualTimerService timers;
    TimerWindow w(timers, {kStartDelayTimerId, kSilenceTimerId, kMaxTimeTimerId, 1, 2});
    // Set out of time order; the start-delay tick sets a further timer.
    timers.SetTimer(w.hwnd(), kMaxTimeTimerId, 2550);
    timers.SetTimer(w.hwnd(), kStartDelayTimerId, 1000);
    timers.SetTimer(w.hwnd(), kSilenceTimerId, 1500);
    // This runs in the middle of the advance, at 1000. The new timer is due at 1000 + 200 = 1200
    // and must still tick within the same Advance, ahead of the 1500 one that was set earlier.
    w.onTick = [&](std::uintptr_t id) {
        if (id == kStartDelayTimerId) timers.SetTimer(w.hwnd(), 1, 200);
    };
    // Two timers due at the same moment tick in the order they were set.
    timers.SetTimer(w.hwnd(), 2, 2550);

    EXPECT_EQ(timers.Advance(3s), 5);
    EXPECT_EQ(w.ticks, (std::vector<Tick>{{kStartDelayTimerId, 1000},
                                          {1, 1200},
                                          {kSilenceTimerId, 1500},
                                          {kMaxTimeTimerId, 2550},
                                          {2, 2550}}));
    // All five ids are in the one-shot list, so each was killed at its first tick.
    EXPECT_EQ(timers.RunningCount(), 0u);
}

TEST(VirtualTimerService, TimersNeedALiveWindowAndAShortestPeriod) {
    VirtualTimerService timers;
    EXPECT_FALSE(timers.SetTimer(0, 1, 100));
    EXPECT_FALSE(timers.SetTimer(0x7FFFFFFF, 1, 100));

    auto w = std::make_unique<TimerWindow>(timers);
    // Kept as a copy, because the window object is gone when the handle is used again below.
    const HWND hwnd = w->hwnd();
    // A period of zero is accepted but raised to the minimum. An unraised zero period would be due
    // again at once, without the clock moving on.
    timers.SetTimer(hwnd, 1, 0);
    EXPECT_EQ(timers.Period(hwnd, 1), std::chrono::milliseconds(kMinimumTimerMilliseconds));
    w.reset();  // the window goes while its timer runs
    EXPECT_EQ(timers.Advance(1s), 0);
    EXPECT_FALSE(timers.IsRunning(hwnd, 1)) << "dropped with its window";
}

}  // namespace
}  // namespace km7t
