#include "platform/ThreadPeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace km7t {
namespace {

using namespace std::chrono_literals;

// Events from the timer thread, waited for on the test thread. The time
// limit only ends a test whose timer is broken; nothing waits a fixed time.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void Add() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool WaitFor(int atLeast) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= atLeast; });
    }
    int Count() {
        std::lock_guard lock(mutex);
        return count;
    }
};

// Lets the timer thread run several more rounds: a tick of a killed timer
// would have had its chance meanwhile.
void LetTheThreadRun(ThreadPeriodicTimer& timer) {
    Events other;
    const auto id = timer.Start(1ms, [&] { other.Add(); });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(other.WaitFor(5));
    timer.Kill(id);
}

TEST(ThreadPeriodicTimer, TicksUntilKilledAndNeverAfter) {
    ThreadPeriodicTimer timer;
    Events ticks;
    std::atomic<bool> killed{false};
    std::atomic<int> late{0};
    const auto id = timer.Start(1ms, [&] {
        if (killed) ++late;
        ticks.Add();
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(ticks.WaitFor(3));

    timer.Kill(id);
    killed = true;
    const int atKill = ticks.Count();
    LetTheThreadRun(timer);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(ticks.Count(), atKill);
}

TEST(ThreadPeriodicTimer, KillWaitsForTheCallbackThatRuns) {
    ThreadPeriodicTimer timer;
    Events entered;
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<bool> finished{false};
    const auto id = timer.Start(1ms, [&] {
        entered.Add();
        std::lock_guard pass(gate);  // held up until the test opens the gate
        finished = true;
    });
    ASSERT_TRUE(entered.WaitFor(1));

    std::atomic<bool> killing{false};
    std::atomic<bool> killReturned{false};
    std::atomic<bool> finishedWhenKillReturned{false};
    std::thread killer([&] {
        killing = true;
        timer.Kill(id);
        finishedWhenKillReturned = finished.load();
        killReturned = true;
    });
    // While the callback is held up, Kill must not come back: give a Kill
    // that would not wait every chance to return.
    while (!killing) std::this_thread::yield();
    for (int i = 0; i < 10000 && !killReturned; ++i) std::this_thread::yield();
    EXPECT_FALSE(killReturned);
    closed.unlock();
    killer.join();
    EXPECT_TRUE(finishedWhenKillReturned);
}

TEST(ThreadPeriodicTimer, KillFromItsOwnCallbackEndsTheTimerWithoutDeadlock) {
    ThreadPeriodicTimer timer;
    Events ticks;
    std::atomic<std::uint32_t> id{0};
    std::mutex started;
    {
        std::lock_guard lock(started);  // the callback needs the id first
        id = timer.Start(1ms, [&] {
            std::lock_guard wait(started);
            timer.Kill(id);
            ticks.Add();
        });
    }
    ASSERT_TRUE(ticks.WaitFor(1));
    LetTheThreadRun(timer);
    EXPECT_EQ(ticks.Count(), 1);
}

TEST(ThreadPeriodicTimer, IdsAreDistinctAndUnknownKillsAreHarmless) {
    ThreadPeriodicTimer timer;
    const auto a = timer.Start(1h, [] {});
    const auto b = timer.Start(1h, [] {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(timer.Start(1h, nullptr), 0u);
    timer.Kill(0);
    timer.Kill(a + b + 100);
    timer.Kill(a);
    timer.Kill(a);
    // b still runs: the destructor must stop and join the thread anyway.
}

}  // namespace
}  // namespace km7t
