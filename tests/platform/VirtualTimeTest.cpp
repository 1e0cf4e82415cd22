#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/VirtualTime.h"
#include "platform/WorkerThread.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

// What ticked, and what the one clock read at that moment (milliseconds
// since the start).
struct Event {
    std::string what;
    long long at;
    bool operator==(const Event&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& e) {
        return out << e.what << "@" << e.at;
    }
};

class VirtualTimeTest : public ::testing::Test {
protected:
    const TimePoint start = FromLocal(2026, 12, 14, 9, 0, 0);
    VirtualTime time{start, 50ms};
    std::vector<Event> events;
    std::function<void(std::uintptr_t)> onTick = [](std::uintptr_t) {};
    ScopedWindow window{CurrentThreadId(), [this](const Message& m) -> LRESULT {
                            if (m.message != WM_TIMER) return 0;
                            Note("window " + std::to_string(m.wParam));
                            onTick(m.wParam);
                            return 0;
                        }};

    long long Now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time.clock.Now() - start)
            .count();
    }
    void Note(std::string what) { events.push_back({std::move(what), Now()}); }
};

// Window timers, periodic timers and the wall clock move together: each tick
// sees the clock at its own due time, in time order across both kinds, and a
// periodic timer started by a window timer counts from that moment.
TEST_F(VirtualTimeTest, OneAdvanceTicksEveryTimerInTimeOrderOnTheOneClock) {
    time.timers.SetTimer(window.hwnd(), 1, 300);
    time.periodic.Start(200ms, [this] { Note("blink"); });
    std::uint32_t late = 0;
    time.timers.SetTimer(window.hwnd(), 2, 450);
    onTick = [&](std::uintptr_t id) {
        time.timers.KillTimer(window.hwnd(), id);
        if (id == 2) late = time.periodic.Start(100ms, [this] { Note("late"); });
    };

    EXPECT_EQ(time.Advance(700ms), 7);
    EXPECT_EQ(events, (std::vector<Event>{{"blink", 200},
                                          {"window 1", 300},
                                          {"blink", 400},
                                          {"window 2", 450},
                                          {"late", 550},
                                          {"blink", 600},
                                          {"late", 650}}));
    EXPECT_EQ(Now(), 700);
    EXPECT_NE(late, 0u);
}

// A sleep moves the one clock: window timers that fell due meanwhile tick at
// the next Advance, late, as a window's ticks wait for its busy thread; a
// periodic timer catches up tick by tick; a thread wait that times out
// passes its whole time-out.
TEST_F(VirtualTimeTest, SleepsAndThreadWaitsMoveTheTimersTimeToo) {
    time.timers.SetTimer(window.hwnd(), 1, 1000);
    time.periodic.Start(400ms, [this] { Note("blink"); });

    time.sleeper.Sleep(1500ms);
    EXPECT_EQ(Now(), 1500);
    EXPECT_EQ(time.timers.DueIn(window.hwnd(), 1), -500ms);
    EXPECT_TRUE(events.empty()) << "nothing ticks inside a sleep";

    EXPECT_EQ(time.Advance(0ms), 4);
    EXPECT_EQ(events, (std::vector<Event>{
                          {"window 1", 1500}, {"blink", 1500}, {"blink", 1500}, {"blink", 1500}}));

    auto thread = WorkerThread::Create([] {
        std::this_thread::sleep_for(300ms);
        return 0u;
    });
    thread->Resume();
    EXPECT_EQ(time.sleeper.WaitThread(*thread, 5000ms), WorkerThread::WaitResult::kTimeout);
    EXPECT_EQ(Now(), 6500);
    EXPECT_EQ(time.timers.Now(), 6500ms);
    thread->Wait(5s);
}

}  // namespace
}  // namespace km7t
