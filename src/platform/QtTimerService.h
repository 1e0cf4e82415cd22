#pragma once
// Window timers on QTimer, for the program. Each running timer is a precise
// QTimer living on the thread that created the service (the UI thread, where
// SetTimer and KillTimer are called); its ticks reach the windows as
// DeliverTimerTick says (TimerService.h).
#include <QObject>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/TimerService.h"

class QTimer;

namespace km7t {

class QtTimerService final : public ITimerService {
public:
    QtTimerService();
    ~QtTimerService() override;
    QtTimerService(const QtTimerService&) = delete;
    QtTimerService& operator=(const QtTimerService&) = delete;

    bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) override;
    bool KillTimer(HWND hwnd, std::uintptr_t id) override;

    bool IsRunning(HWND hwnd, std::uintptr_t id) const;

private:
    using Key = std::pair<HWND, std::uintptr_t>;
    void OnTimeout(Key key, QTimer* timer);

    QObject m_owner;  // parent of the timers
    std::map<Key, QTimer*> m_timers;
};

}  // namespace km7t
