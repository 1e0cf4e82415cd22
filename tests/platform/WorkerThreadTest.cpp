/*
 * Exercises the whole life of a WorkerThread: created suspended, resumed once, waited for, and
 * then joined, released or abandoned. The procedures talk to the tests through the thread's own
 * message queue, through atomics and, where a thread may outlive its object, through shared
 * pointers. Short waits of 20 ms show that a thread has not ended; the long ones only bound a test
 * that goes wrong.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/WorkerThread.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThread, StaysSuspendedUntilResumedAndReportsItsExitCode) {
    std::atomic<bool> ran{false};
    std::atomic<bool> sawEarlyPost{false};
    auto thread = WorkerThread::Create([&]() -> std::uint32_t {
        ran = true;
        Message msg;
        // The message is looked at only if PeekMessage found one. PeekMessage does not block, so
        // this is true only if the post made before Resume was already in the queue.
        sawEarlyPost = PeekMessage(msg, PM_REMOVE) && msg.message == WM_APP + 3;
        return 88;
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(thread->Id(), 0u);
    // Its queue exists before it runs: a post made now is waiting for it.
    EXPECT_TRUE(PostThreadMessage(thread->Id(), WM_APP + 3, 0, 0));

    // The wait times out because the procedure has not started, and until it ends the exit code
    // reads STILL_ACTIVE.
    EXPECT_EQ(thread->Wait(20ms), WorkerThread::WaitResult::kTimeout);
    EXPECT_EQ(thread->ExitCode(), STILL_ACTIVE);
    EXPECT_FALSE(ran.load());

    EXPECT_TRUE(thread->Resume());
    EXPECT_FALSE(thread->Resume()) << "it was not suspended any more";
    EXPECT_EQ(thread->Wait(kInfinite), WorkerThread::WaitResult::kSignalled);
    EXPECT_EQ(thread->ExitCode(), 88u);
    EXPECT_TRUE(sawEarlyPost.load());
    EXPECT_EQ(thread->Wait(0ms), WorkerThread::WaitResult::kSignalled) << "stays signalled";
    EXPECT_FALSE(PostThreadMessage(thread->Id(), WM_APP, 0, 0)) << "its queue ended with it";
}

TEST(WorkerThread, ThreadWaitingOnItsQueueRunsUntilItIsToldToQuit) {
    auto thread = WorkerThread::Create([]() -> std::uint32_t {
        std::uint32_t count = 0;
        Message msg;
        while (GetMessage(msg) == GetMessageResult::kMessage) ++count;
        // The loop ends with WM_QUIT, which is not counted but is left in msg. Three posts and a
        // quit carrying 7 give 3 * 100 + 7 = 307, so the exit code shows both that every post
        // arrived and that the quit came after them.
        return count * 100 + static_cast<std::uint32_t>(msg.wParam);
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Resume());
    for (int i = 0; i < 3; ++i) PostThreadMessage(thread->Id(), WM_APP, 0, 0);

    // The thread is blocked in GetMessage on a queue that has run dry; an empty queue must not end
    // it.
    EXPECT_EQ(thread->Wait(20ms), WorkerThread::WaitResult::kTimeout);
    EXPECT_EQ(thread->ExitCode(), STILL_ACTIVE);

    ASSERT_TRUE(PostThreadMessage(thread->Id(), WM_QUIT, 7, 0));
    EXPECT_EQ(thread->Wait(10s), WorkerThread::WaitResult::kSignalled);
    EXPECT_EQ(thread->ExitCode(), 307u);
}

TEST(WorkerThread, DestroyingTheObjectJoinsARunningThreadAndReleasesASuspendedOne) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto running = WorkerThread::Create([finished]() -> std::uint32_t {
        Message msg;
        while (GetMessage(msg) != GetMessageResult::kQuit) {
        }
        *finished = true;
        return 0;
    });
    ASSERT_NE(running, nullptr);
    running->Resume();
    // Must come before the reset: the destructor joins the thread, and without a quit message the
    // loop would never end.
    PostThreadMessage(running->Id(), WM_QUIT, 0, 0);
    running.reset();
    EXPECT_TRUE(finished->load()) << "the destructor waited for the procedure";

    std::atomic<bool> ran{false};
    auto never = WorkerThread::Create([&]() -> std::uint32_t {
        ran = true;
        return 1;
    });
    ASSERT_NE(never, nullptr);
    // Never resumed, so there is no running procedure to wait for. The reset has to return, and
    // the procedure must not be run on the way out.
    never.reset();
    EXPECT_FALSE(ran.load());
}

TEST(WorkerThread, AbandonedHungThreadIsLeftAloneAndFinishesOnItsOwn) {
    // The procedure holds its own shares of what it uses. After Abandon nobody joins the thread,
    // so references to this test's locals could dangle once the test returns.
    auto release = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<void>>();
    auto releasedFuture = std::make_shared<std::shared_future<void>>(release->get_future());
    std::future<void> doneFuture = done->get_future();
    auto thread = WorkerThread::Create([releasedFuture, done]() -> std::uint32_t {
        releasedFuture->wait();  // hung until the test lets it go
        done->set_value();
        return 5;
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Resume());
    EXPECT_EQ(thread->Wait(20ms), WorkerThread::WaitResult::kTimeout);
    EXPECT_EQ(thread->ExitCode(), STILL_ACTIVE);

    thread->Abandon();
    EXPECT_TRUE(thread->Abandoned());
    EXPECT_FALSE(thread->Resume());
    thread.reset();  // returns although the thread still hangs

    // Only now can the procedure go on. Its signal through done proves that the thread was neither
    // ended nor broken by the destruction of its object.
    release->set_value();
    EXPECT_EQ(doneFuture.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace km7t
