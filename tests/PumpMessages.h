#pragma once
// Hands every message posted to the calling thread to its window, as the
// program's event loop would, and returns when the queue is empty.
#include "platform/Messages.h"

namespace km7t::test {

inline void PumpMessages() {
    Message msg;
    while (PeekMessage(msg, PM_REMOVE)) DispatchMessage(msg);
}

}  // namespace km7t::test
