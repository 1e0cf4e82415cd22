#pragma once
// Posted messages become Qt events: the pump joins the message queue of the
// thread that runs a Qt event loop (the UI thread) to that loop. A post or a
// send to the thread wakes the loop through a queued call; the pump then
// carries out sent messages, takes the posted ones through the thread's
// get-message hooks and dispatches them to their windows. Thread messages
// that no hook consumed (WM_QUIT among them) leave as the threadMessage
// signal.
//
// Create, use and destroy the pump on the thread whose event loop it joins.
// Modal dialogs and nested event loops keep the queue flowing. One pump per
// thread.
#include <QObject>
#include <atomic>

#include "platform/Messages.h"

namespace km7t {

class MessagePump final : public QObject {
    Q_OBJECT
public:
    // Messages handled per turn of the event loop, so Qt's own events (input,
    // painting, timers) still get their turn under a flood of posts.
    static constexpr int kBatch = 64;

    explicit MessagePump(QObject* parent = nullptr);
    ~MessagePump() override;

    // The queue's id: give it to whoever posts thread messages to the UI.
    ThreadId threadId() const { return m_thread; }

    // Handles up to `limit` posted messages now (and every sent one); returns
    // the number of posted messages handled.
    int drain(int limit = kBatch);

signals:
    void threadMessage(quint32 message, quintptr wParam, qintptr lParam);

private:
    void scheduleDrain();  // any thread
    void onWake();

    ThreadId m_thread;
    std::atomic<bool> m_scheduled{false};
};

}  // namespace km7t
