#include "MessagePump.h"

#include <QMetaObject>

namespace km7t {

MessagePump::MessagePump(QObject* parent) : QObject(parent), m_thread(CurrentThreadId()) {
    SetQueueWakeCallback(m_thread, [this] { scheduleDrain(); });
    scheduleDrain();  // messages posted before the pump existed
}

MessagePump::~MessagePump() {
    // After this no poster can reach `this`; a queued call already on its way
    // is dropped by Qt with the object.
    SetQueueWakeCallback(m_thread, nullptr);
}

void MessagePump::scheduleDrain() {
    if (m_scheduled.exchange(true)) return;
    QMetaObject::invokeMethod(this, &MessagePump::onWake, Qt::QueuedConnection);
}

void MessagePump::onWake() {
    // Cleared first: a post that arrives while draining schedules another turn.
    m_scheduled = false;
    if (drain(kBatch) == kBatch) scheduleDrain();
}

int MessagePump::drain(int limit) {
    int handled = 0;
    Message msg;
    while (handled < limit && PeekMessage(msg, PM_REMOVE)) {
        ++handled;
        if (msg.hwnd == 0) {
            emit threadMessage(msg.message, msg.wParam, msg.lParam);
        } else {
            DispatchMessage(msg);
        }
    }
    return handled;
}

}  // namespace km7t
