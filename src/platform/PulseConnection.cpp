#include "PulseConnection.h"

#include <mutex>

namespace km7t {

std::shared_ptr<PulseContext> PulseConnection::Acquire(std::string_view clientName,
                                                       std::chrono::milliseconds timeout) {
    static std::mutex mutex;
    // Weak: the users own the connection, so it ends with its last user.
    static std::weak_ptr<PulseContext> current;

    // Declared before the lock: when this is the last reference to a failed
    // connection, its end (which joins libpulse's thread) runs after the
    // mutex is released.
    std::shared_ptr<PulseContext> failed;
    std::lock_guard lock(mutex);
    if (std::shared_ptr<PulseContext> pulse = current.lock()) {
        if (pulse->IsReady()) return pulse;
        failed = std::move(pulse);
    }
    auto pulse = std::make_shared<PulseContext>(clientName, timeout);
    if (pulse->IsReady()) current = pulse;
    return pulse;
}

PulseContext* PulseConnection::Keep(std::shared_ptr<PulseContext>& held,
                                    std::chrono::milliseconds timeout, std::string& error) {
    if (held && held->IsReady()) return held.get();
    held.reset();  // a lost connection is not reused
    std::shared_ptr<PulseContext> pulse = Acquire(kRecorderClientName, timeout);
    if (!pulse->IsReady()) {
        error = pulse->error();
        return nullptr;
    }
    held = std::move(pulse);
    return held.get();
}

}  // namespace km7t
