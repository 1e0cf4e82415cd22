#pragma once
// The clock the recorder reads local time from. The program uses SystemClock;
// tests use ManualClock so dates, stamps and ages are exact.
#include <chrono>
#include <ctime>
#include <mutex>

namespace km7t {

using TimePoint = std::chrono::system_clock::time_point;

// A local calendar date and time with milliseconds.
struct LocalDateTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Local calendar time of `t` in the process's time zone (localtime_r).
LocalDateTime ToLocalDateTime(TimePoint t);

// Seconds from `from` to `to`, both read as calendar dates and times to the
// second, without regard to daylight-saving changes between them (the
// difference of two wall-clock readings).
long long CalendarSecondsBetween(const LocalDateTime& from, const LocalDateTime& to);

class IClock {
public:
    virtual ~IClock() = default;
    virtual TimePoint Now() const = 0;
};

class SystemClock final : public IClock {
public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until told to move. Thread-safe.
class ManualClock final : public IClock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : m_now(start) {}
    TimePoint Now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void Set(TimePoint t) {
        std::lock_guard lock(m_mutex);
        m_now = t;
    }
    void Advance(std::chrono::milliseconds d) {
        std::lock_guard lock(m_mutex);
        m_now += d;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
};

// The time point of a local calendar time (mktime, daylight saving decided by
// the system).
TimePoint FromLocal(int year, int month, int day, int hour, int minute, int second,
                    int millisecond = 0);

}  // namespace km7t
