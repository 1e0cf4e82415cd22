#pragma once
// Periodic timers whose callbacks run on a timer thread, not on the UI
// thread: the presence light's blink keeps its rhythm while the UI is busy.
// The program uses ThreadPeriodicTimer, tests ManualPeriodicTimer.
#include <chrono>
#include <cstdint>
#include <functional>

namespace km7t {

class IPeriodicTimer {
public:
    using Callback = std::function<void()>;

    virtual ~IPeriodicTimer() = default;

    // Calls `callback` every `period`, the first time one period from now.
    // Returns the timer's id, never 0; 0 when no timer could be started.
    virtual std::uint32_t Start(std::chrono::milliseconds period, Callback callback) = 0;

    // Stops the timer. Once Kill returns, its callback is not running and
    // never runs again, so the callback's owner may be destroyed. Called from
    // inside that timer's own callback it only prevents later ticks. Unknown
    // ids, 0 included, are ignored.
    virtual void Kill(std::uint32_t id) = 0;
};

}  // namespace km7t
