/*
 * Shows that MessagePump lets window and thread messages be handled by the Qt event loop of the
 * thread it is created on. Other threads post or send, while the test thread runs the loop through
 * RunEventsUntil until the expected effect is seen. A message to a window goes to its handler; a
 * thread message passes the hook first and comes out as the threadMessage signal only if the hook
 * lets it through.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "platform/MessagePump.h"

namespace km7t {
namespace {

using test::RunEventsUntil;

constexpr std::uint32_t WM_DEVICE_EVENT = WM_APP + 10;
constexpr std::uint32_t WM_DEVICE_NOTIFY = WM_APP + 11;

TEST(MessagePump, MessagesPostedFromAnotherThreadReachTheWindowInTheQtLoop) {
    MessagePump pump;
    std::vector<Message> received;
    ScopedWindow window(pump.threadId(), [&](const Message& m) {
        received.push_back(m);
        return LRESULT{0};
    });
    // The main window's hook forwards the device library's thread message.
    const HWND hwnd = window.hwnd();
    // Returning true consumes the message, so it never reaches the threadMessage signal; false
    // passes it on. The device event therefore shows up as a window message, while WM_APP + 2 goes
    // through untouched.
    const HHOOK hook = SetGetMessageHook(pump.threadId(), [hwnd](Message& m) {
        if (m.message != WM_DEVICE_EVENT) return false;
        SendMessage(hwnd, WM_DEVICE_NOTIFY, m.wParam, m.lParam);
        return true;
    });
    std::vector<std::uint32_t> threadMessages;
    QObject::connect(&pump, &MessagePump::threadMessage, [&](quint32 message, quintptr, qintptr) {
        threadMessages.push_back(message);
    });

    const ThreadId ui = pump.threadId();
    std::thread other([ui, hwnd] {
        PostMessage(hwnd, WM_APP + 1, 0, 1);
        PostThreadMessage(ui, WM_DEVICE_EVENT, 0, 2);
        PostThreadMessage(ui, WM_APP + 2, 0, 0);
    });
    // Joining before the loop has run is possible because posting does not wait for the receiver:
    // all three messages are queued by now. It also fixes their order for the checks below.
    other.join();
    ASSERT_TRUE(RunEventsUntil([&] { return received.size() == 2 && !threadMessages.empty(); }));
    EXPECT_EQ(received[0].message, WM_APP + 1u);
    EXPECT_EQ(received[1].message, WM_DEVICE_NOTIFY);
    EXPECT_EQ(received[1].lParam, 2);
    EXPECT_EQ(threadMessages, (std::vector<std::uint32_t>{WM_APP + 2}))
        << "only thread messages no hook consumed";
    UnhookGetMessageHook(hook);
}

TEST(MessagePump, AnotherThreadsSendIsAnsweredByTheQtLoop) {
    MessagePump pump;
    ScopedWindow window(pump.threadId(),
                        [](const Message& m) { return static_cast<LRESULT>(m.lParam + 1); });
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    // Unlike a post, this send blocks until the window's thread has answered. The test thread must
    // therefore run its events before it joins; joining first would leave both threads waiting for
    // each other.
    std::thread other([&] {
        result = SendMessage(window.hwnd(), WM_APP, 0, 41);
        done = true;
    });
    const bool answered = RunEventsUntil([&] { return done.load(); });
    other.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.load(), 42);
}

TEST(MessagePump, AFloodOfPostsLeavesQtsOwnEventsTheirTurn) {
    MessagePump pump;
    constexpr int kFlood = 100000;
    int handled = 0;
    HWND hwnd = 0;
    // Every message posts the next one: the queue stays full for a long time.
    ScopedWindow window(pump.threadId(), [&](const Message&) {
        // Each handled message queues its successor, so a pump that emptied the queue before
        // returning to Qt would not come back until all 100000 were handled.
        if (++handled < kFlood) PostMessage(hwnd, WM_APP, 0, 0);
        return LRESULT{0};
    });
    hwnd = window.hwnd();
    PostMessage(hwnd, WM_APP, 0, 0);
    int handledWhenQtEventRan = -1;
    // Notes how far the flood had got when Qt's own timer had its turn; -1 stands for not yet. The
    // count must be below 10000, a tenth of the flood.
    QTimer::singleShot(0, [&] { handledWhenQtEventRan = handled; });
    ASSERT_TRUE(RunEventsUntil([&] { return handledWhenQtEventRan >= 0; }));
    EXPECT_LT(handledWhenQtEventRan, kFlood / 10) << "the flood held up Qt's events";
    // The flood is still going on here. Removing the window stops the chain, and the loop below
    // empties this thread's queue so that nothing is left over for a later test.
    UnregisterWindow(hwnd);
    Message msg;
    while (PeekMessage(msg, PM_REMOVE)) {
    }
}

}  // namespace
}  // namespace km7t
