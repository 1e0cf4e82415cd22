/*
 * Exercises thread message queues with windows, hooks and timed waits. A posted message waits in
 * the owner thread's queue, passes that thread's hooks when it is retrieved, and reaches the
 * window's handler through DispatchMessage. A sent message skips queue and hooks: the owner runs
 * the handler while the sender waits for the result. The tests use the queue of the thread they
 * run on, so one that left messages or hooks behind would disturb the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "platform/Messages.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t WM_DEVICE_EVENT = WM_APP + 10;
constexpr std::uint32_t WM_DEVICE_NOTIFY = WM_APP + 11;

// Everything still queued for the calling thread, in order, through the hooks.
std::vector<Message> TakeAll() {
    // Retrieving runs the hooks, so a message they consume is missing from the result and one they
    // change shows its new values. Nothing is dispatched here.
    std::vector<Message> out;
    Message msg;
    while (PeekMessage(msg, PM_REMOVE)) out.push_back(msg);
    return out;
}

// A window of the calling thread that records what it is sent and dispatched.
struct RecordingWindow {
    // Declared ahead of the window, so the list exists before the handler can be called and is
    // destroyed after the window is gone.
    std::vector<Message> received;
    // The handler keeps a pointer to this object, so the object must stay where it is. Doubling
    // lParam gives a result that a test can recognise, such as 42 for 21.
    ScopedWindow window{CurrentThreadId(), [this](const Message& m) {
                            received.push_back(m);
                            return static_cast<LRESULT>(m.lParam * 2);
                        }};
    HWND hwnd() const { return window.hwnd(); }
};

// A thread with a window that serves its queue until told to quit.
class ServingThread {
public:
    explicit ServingThread(WindowHandler handler) {
        std::promise<HWND> ready;
        auto hwnd = ready.get_future();
        m_thread = std::thread([this, &ready, handler = std::move(handler)] {
            // Written before the promise is fulfilled, so the constructing thread can read it once
            // the future has delivered the handle.
            m_id = CurrentThreadId();
            ScopedWindow window(m_id, handler);
            ready.set_value(window.hwnd());
            Message msg;
            while (GetMessage(msg) == GetMessageResult::kMessage) DispatchMessage(msg);
        });
        // Waits for the window to be registered, so a finished constructor means that hwnd() and
        // id() can be used.
        m_hwnd = hwnd.get();
    }
    ~ServingThread() {
        // WM_QUIT makes GetMessage return something other than kMessage, which ends the loop.
        // Without it the join would wait forever, and without the join the std::thread destructor
        // would terminate the program.
        PostThreadMessage(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND hwnd() const { return m_hwnd; }
    ThreadId id() const { return m_id; }

private:
    std::thread m_thread;
    ThreadId m_id = 0;
    HWND m_hwnd = 0;
};

TEST(Messages, PostedMessagesComeOutInPostingOrderAndPeekCanLeaveThemQueued) {
    RecordingWindow w;
    const ThreadId self = CurrentThreadId();
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_APP + 1, 1, 10));
    // Goes to the thread between two window messages, to show that both kinds share one queue and
    // one order.
    ASSERT_TRUE(PostThreadMessage(self, WM_APP + 2, 2, 20));
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_APP + 3, 3, 30));

    Message msg;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_APP + 1u) << "a peek without removal leaves it first";
    }
    ASSERT_EQ(GetMessage(msg, 0ms), GetMessageResult::kMessage);
    EXPECT_EQ(msg.hwnd, w.hwnd());
    EXPECT_EQ(msg.wParam, 1u);
    // The first message has lParam 10, which the window doubles.
    EXPECT_EQ(DispatchMessage(msg), 20) << "the handler's result";
    ASSERT_EQ(GetMessage(msg, 0ms), GetMessageResult::kMessage);
    EXPECT_EQ(msg.hwnd, 0u) << "thread message";
    EXPECT_EQ(msg.lParam, 20);
    EXPECT_EQ(DispatchMessage(msg), 0) << "a thread message has no window";
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 3u);
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));
    // Only the first message reached the window: the second had none, and the third was removed
    // without being dispatched.
    ASSERT_EQ(w.received.size(), 1u);
}

TEST(Messages, PostsThatCannotArriveFail) {
    // A thread that has ended, and one whose queue was ended explicitly.
    ThreadId ended = 0;
    HWND endedWindow = 0;
    std::thread([&] {
        ended = CurrentThreadId();
        endedWindow = RegisterWindow(ended, [](const Message&) { return LRESULT{0}; });
    }).join();
    ThreadId endedExplicitly = 0;
    ThreadId restarted = 0;
    std::thread([&] {
        endedExplicitly = CurrentThreadId();
        // The thread itself runs on. Asking for its id again starts a fresh queue, while the old
        // id stays dead.
        EndThreadQueue();
        restarted = CurrentThreadId();
    }).join();
    EXPECT_NE(restarted, endedExplicitly) << "a new queue gets a new id";
    HWND unregistered = RegisterWindow(CurrentThreadId(), [](const Message&) { return 0; });
    ASSERT_TRUE(UnregisterWindow(unregistered));

    EXPECT_FALSE(IsWindow(endedWindow)) << "a thread's windows end with it";
    EXPECT_EQ(GetWindowThreadId(endedWindow), 0u);
    // The calls run while this table is built. Those that return a handle or a result are compared
    // with 0 to fit the bool column.
    const std::pair<const char*, bool> cases[] = {
        {"window 0", PostMessage(0, WM_APP, 0, 0)},
        {"window never registered", PostMessage(0x7FFFFFFF, WM_APP, 0, 0)},
        {"unregistered window", PostMessage(unregistered, WM_APP, 0, 0)},
        {"window of an ended thread", PostMessage(endedWindow, WM_APP, 0, 0)},
        {"thread 0", PostThreadMessage(0, WM_APP, 0, 0)},
        {"ended thread", PostThreadMessage(ended, WM_APP, 0, 0)},
        {"thread that ended its queue", PostThreadMessage(endedExplicitly, WM_APP, 0, 0)},
        {"send to unregistered window", SendMessage(unregistered, WM_APP, 0, 1) != 0},
        {"window for an ended thread",
         RegisterWindow(ended, [](const Message&) { return 0; }) != 0},
        {"hook on an ended thread", SetGetMessageHook(ended, [](Message&) { return false; }) != 0},
    };
    for (const auto& [what, result] : cases) EXPECT_FALSE(result) << what;
    EXPECT_FALSE(ThreadHasQueue(ended));
    EXPECT_TRUE(ThreadHasQueue(CurrentThreadId()));
    Message msg;
    // A failed post must not end up in the caller's own queue either.
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "nothing was queued here";
}

TEST(Messages, SendMessageRunsOnTheOwnerThreadAndReturnsTheHandlersResult) {
    // From the owner: at once, before anything already queued.
    RecordingWindow w;
    // Left in the queue on purpose: the send below has to overtake it, so the window's first
    // record is WM_APP + 2.
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_APP + 1, 0, 1));
    EXPECT_EQ(SendMessage(w.hwnd(), WM_APP + 2, 0, 21), 42);
    ASSERT_EQ(w.received.size(), 1u);
    EXPECT_EQ(w.received[0].message, WM_APP + 2u);

    // From another thread: carried out by the owner, the caller gets the result.
    std::atomic<ThreadId> ranOn{0};
    // Declared after ranOn, so the thread is joined before the variable its handler writes to goes
    // away.
    ServingThread owner([&](const Message& m) {
        ranOn = CurrentThreadId();
        return static_cast<LRESULT>(m.wParam + m.lParam);
    });
    EXPECT_EQ(SendMessage(owner.hwnd(), WM_APP, 40, 2), 42);
    EXPECT_EQ(ranOn.load(), owner.id());
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(owner.hwnd(), WM_APP, 1, 2, 10s, &result));
    EXPECT_EQ(result, 3);
    // Clears the message posted at the start, which would otherwise wait for the next test.
    TakeAll();
}

TEST(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
    // The main thread's window answers; the other thread's handler asks it
    // while the main thread waits for that very handler.
    RecordingWindow mainWindow;
    const HWND mainHwnd = mainWindow.hwnd();
    ServingThread other(
        [mainHwnd](const Message& m) { return SendMessage(mainHwnd, WM_APP, 0, m.lParam) + 1; });
    // The 5 goes to the other thread, which sends it back. The main window answers 10 while its
    // thread is still waiting, and the other handler adds 1, giving 11.
    EXPECT_EQ(SendMessage(other.hwnd(), WM_APP, 0, 5), 11);
    ASSERT_EQ(mainWindow.received.size(), 1u);
}

TEST(Messages, SenderIsReleasedWhenTheOwnerEndsOrDoesNotAnswerInTime) {
    // The owner ends while the message waits for it: SendMessage returns 0.
    {
        std::promise<HWND> ready;
        std::promise<void> sentArrived;
        std::atomic<int> handled{0};
        std::thread owner([&] {
            const ThreadId self = CurrentThreadId();
            // The handler would return 7, so a result of 0 shows that it did not run.
            const HWND hwnd = RegisterWindow(self, [&](const Message&) {
                ++handled;
                return LRESULT{7};
            });
            // Tells the owner that the sent message has arrived, so it ends while the sender is
            // really waiting. It is set before the handle is handed out, otherwise the arrival
            // could be missed. It may fire once only, because a second set_value throws.
            SetQueueWakeCallback(self, [&] { sentArrived.set_value(); });
            ready.set_value(hwnd);
            sentArrived.get_future().wait();
            // Ends without ever retrieving a message.
        });
        const HWND hwnd = ready.get_future().get();
        EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 0);
        owner.join();
        EXPECT_EQ(handled.load(), 0);
    }
    // The owner is busy: the sender gives up and the message is withdrawn.
    {
        std::promise<HWND> ready;
        std::promise<void> release;
        std::atomic<int> handled{0};
        std::atomic<bool> queuedAfterwards{true};
        std::thread owner([&] {
            const HWND hwnd = RegisterWindow(CurrentThreadId(), [&](const Message&) {
                ++handled;
                return LRESULT{7};
            });
            ready.set_value(hwnd);
            release.get_future().wait();
            Message msg;
            // Gives a message that was not withdrawn its chance to be handled or to show up;
            // neither may happen.
            queuedAfterwards = PeekMessage(msg, PM_REMOVE);
        });
        const HWND hwnd = ready.get_future().get();
        // A value the handler cannot produce, so any write to it would show.
        LRESULT result = -1;
        EXPECT_FALSE(SendMessageTimeout(hwnd, WM_APP, 0, 0, 20ms, &result));
        EXPECT_EQ(result, -1) << "untouched on failure";
        // Comes after the timed send, which keeps the owner busy for the whole 20 ms.
        release.set_value();
        owner.join();
        EXPECT_EQ(handled.load(), 0);
        EXPECT_FALSE(queuedAfterwards.load());
    }
}

TEST(Messages, HooksSeeEachPostedMessageOnceNewestFirstAndMayConsumeIt) {
    const ThreadId self = CurrentThreadId();
    RecordingWindow w;
    std::vector<std::string> calls;
    // Returning false lets the message go on to the next older hook and then to the reader.
    const HHOOK older = SetGetMessageHook(self, [&](Message& m) {
        calls.push_back("older " + std::to_string(m.lParam));
        return false;
    });
    const HHOOK newer = SetGetMessageHook(self, [&](Message& m) {
        calls.push_back("newer " + std::to_string(m.lParam));
        if (m.lParam == 2) return true;    // consumed
        if (m.lParam == 3) m.lParam = 30;  // changed on its way
        return false;
    });
    ASSERT_NE(older, 0u);
    ASSERT_NE(newer, 0u);
    // Message 1 passes both hooks, 2 stops at the newer one, and 3 leaves it as 30, which is what
    // the older hook and the reader see.
    for (int i = 1; i <= 3; ++i) PostMessage(w.hwnd(), WM_APP, 0, i);

    Message msg;
    // The first peek already runs the hooks. The second one and the later removal find the message
    // marked as seen, so "newer 1" is recorded once.
    ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
    EXPECT_EQ(msg.lParam, 1);
    const auto rest = TakeAll();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].lParam, 1);
    EXPECT_EQ(rest[1].lParam, 30);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"newer 1", "older 1", "newer 2", "newer 3", "older 30"}))
        << "once per message, however often it is peeked";

    // A removed hook is not called again; sent messages never pass the hooks.
    calls.clear();
    EXPECT_TRUE(UnhookGetMessageHook(newer));
    EXPECT_FALSE(UnhookGetMessageHook(newer));
    // The removed hook would have consumed a 2; now it gets through.
    PostMessage(w.hwnd(), WM_APP, 0, 2);
    SendMessage(w.hwnd(), WM_APP, 0, 9);
    EXPECT_EQ(TakeAll().size(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"older 2"}));
    // Hooks belong to the thread and not to the test, and this one refers to local variables that
    // are about to go.
    EXPECT_TRUE(UnhookGetMessageHook(older));
}

TEST(Messages, DeviceEventsGoToTheWindowWhoseHookIsNewest) {
    // The main window's hook turns the device library's thread message into a
    // message to the main window; a window opened later hooks in ahead of it
    // and takes the events until it removes its hook.
    const ThreadId ui = CurrentThreadId();
    RecordingWindow mainWindow;
    RecordingWindow frontWindow;
    const auto forwardTo = [](HWND target) {
        return [target](Message& m) {
            if (m.message != WM_DEVICE_EVENT) return false;
            // The hook runs on the window's own thread, so the send calls the handler at once,
            // before the message is consumed.
            SendMessage(target, WM_DEVICE_NOTIFY, m.wParam, m.lParam);
            return true;
        };
    };
    const HHOOK mainHook = SetGetMessageHook(ui, forwardTo(mainWindow.hwnd()));
    // The device library posts from a thread of its own.
    const auto postFromDevice = [ui](std::intptr_t code) {
        // Joining makes sure the event is queued before the caller looks for it.
        std::thread([=] { EXPECT_TRUE(PostThreadMessage(ui, WM_DEVICE_EVENT, 0, code)); }).join();
    };
    postFromDevice(2);
    // The call is needed although it returns nothing, because hooks run only when messages are
    // retrieved.
    EXPECT_TRUE(TakeAll().empty()) << "the hook consumes device events";
    const HHOOK frontHook = SetGetMessageHook(ui, forwardTo(frontWindow.hwnd()));
    postFromDevice(3);
    EXPECT_TRUE(TakeAll().empty());
    ASSERT_EQ(mainWindow.received.size(), 1u);
    EXPECT_EQ(mainWindow.received[0].message, WM_DEVICE_NOTIFY);
    EXPECT_EQ(mainWindow.received[0].lParam, 2);
    ASSERT_EQ(frontWindow.received.size(), 1u);
    EXPECT_EQ(frontWindow.received[0].lParam, 3);

    // With the front hook gone, the main window's hook is the newest again and gets event 1.
    UnhookGetMessageHook(frontHook);
    postFromDevice(1);
    TakeAll();
    ASSERT_EQ(mainWindow.received.size(), 2u);
    EXPECT_EQ(mainWindow.received[1].lParam, 1);
    UnhookGetMessageHook(mainHook);
}

TEST(Messages, ManyThreadsPostingAtOnceLoseNothingAndKeepEachSendersOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 5000;
    // Filled only by the window's handler, which runs on this thread, so it needs no lock although
    // eight threads post.
    std::map<WPARAM, std::vector<LPARAM>> bySender;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        bySender[m.wParam].push_back(m.lParam);
        return LRESULT{0};
    });
    std::vector<std::thread> posters;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // wParam tells the sender and lParam its running number, from which the order is
                // checked afterwards.
                if (!PostMessage(window.hwnd(), WM_APP, static_cast<WPARAM>(t), i)) ++failed;
            }
        });
    }
    // Retrieve while they post.
    int received = 0;
    Message msg;
    // The limit keeps a lost message from hanging the test: the loop then ends below 40000 and the
    // count check fails.
    while (received < kThreads * kEach && GetMessage(msg, 10s) == GetMessageResult::kMessage) {
        DispatchMessage(msg);
        ++received;
    }
    // Must come before the assertions, since an early return with threads still joinable would
    // terminate the program.
    for (auto& p : posters) p.join();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(received, kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) {
        const auto& got = bySender[static_cast<WPARAM>(t)];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kEach));
        // Order is promised per sender; how the senders mix is left open.
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

TEST(Messages, WaitingEndsWithAMessageOrTheTimeLimit) {
    Message msg;
    // Relies on an empty queue: a message left by an earlier test would end these waits early.
    EXPECT_FALSE(WaitMessage(0ms));
    EXPECT_FALSE(WaitMessage(20ms));
    EXPECT_EQ(GetMessage(msg, 20ms), GetMessageResult::kTimeout);

    ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), WM_APP, 0, 0));
    EXPECT_TRUE(WaitMessage(0ms)) << "a message already waiting ends the wait";
    EXPECT_TRUE(WaitMessage(0ms)) << "and it stays queued";
    EXPECT_EQ(GetMessage(msg, 0ms), GetMessageResult::kMessage);

    // A post from another thread wakes a wait without a limit.
    const ThreadId self = CurrentThreadId();
    // It does not matter whether the post comes before or after the wait begins, because a message
    // already queued ends the wait too.
    std::thread poster([self] { PostThreadMessage(self, WM_APP + 5, 0, 0); });
    EXPECT_TRUE(WaitMessage(kInfinite));
    poster.join();
    // WaitMessage leaves the message queued, so this returns without waiting.
    ASSERT_EQ(GetMessage(msg, kInfinite), GetMessageResult::kMessage);
    EXPECT_EQ(msg.message, WM_APP + 5u);

    ASSERT_TRUE(PostQuitMessage(3));
    EXPECT_EQ(GetMessage(msg, 0ms), GetMessageResult::kQuit);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(Messages, WindowObjectsAndHandlesBelongToTheirOwner) {
    struct Window final : IWindow {
        // Returns the message number, so the result of a send proves that this object handled it.
        LRESULT WindowProc(const Message& m) override { return static_cast<LRESULT>(m.message); }
    } target;
    // Registered by pointer, so target has to outlive the registration.
    const HWND hwnd = RegisterWindow(CurrentThreadId(), &target);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetWindowThreadId(hwnd), CurrentThreadId());
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 7, 0, 0), WM_APP + 7);
    // A null object and an empty handler are both refused with handle 0. The cast selects the
    // overload that takes an object.
    EXPECT_EQ(RegisterWindow(CurrentThreadId(), static_cast<IWindow*>(nullptr)), 0u);
    EXPECT_EQ(RegisterWindow(CurrentThreadId(), WindowHandler{}), 0u);
    ASSERT_TRUE(PostMessage(hwnd, WM_APP, 0, 0));
    EXPECT_TRUE(UnregisterWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    Message msg;
    // Unregistering a window does not purge its queued messages; the reader still gets them, and
    // dispatching one returns 0.
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE)) << "posted before it went";
    EXPECT_EQ(DispatchMessage(msg), 0) << "dispatched to nobody";
}

}  // namespace
}  // namespace km7t
