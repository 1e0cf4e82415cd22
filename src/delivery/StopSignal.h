#pragma once
// A request to stop that a thread blocked in poll() notices at once: the
// owner (the delivery queue, on the UI thread) requests the stop when the
// recorder ends; an upload's socket waits watch the signal's descriptor
// beside the socket, and its loops between waits read the flag.
//
// Request, Requested and Fd may be called from any thread. The signal must
// outlive every thread that watches it (the queue shares it with its mover
// threads).
#include <atomic>

namespace km7t {

class StopSignal {
public:
    // Makes the eventfd; without one (the system refused it) only the flag
    // works, and waits notice the stop at their end.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // From then on the descriptor stays readable and Requested is true.
    void Request();
    bool Requested() const { return m_requested.load(); }
    // For poll() with POLLIN; -1 when there is none (poll skips it).
    int Fd() const { return m_fd; }

private:
    std::atomic<bool> m_requested{false};
    int m_fd = -1;
};

}  // namespace km7t
