#include "QtTimerService.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace km7t {

QtTimerService::QtTimerService() = default;

QtTimerService::~QtTimerService() = default;  // m_owner deletes the timers

bool QtTimerService::SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t milliseconds) {
    if (!IsWindow(hwnd)) return false;
    const Key key{hwnd, id};
    QTimer*& timer = m_timers[key];
    if (timer == nullptr) {
        timer = new QTimer(&m_owner);
        timer->setTimerType(Qt::PreciseTimer);
        QTimer* const self = timer;
        QObject::connect(timer, &QTimer::timeout, &m_owner,
                         [this, key, self] { OnTimeout(key, self); });
    }
    const auto period =
        std::min<std::uint32_t>(std::max(milliseconds, kMinimumTimerMilliseconds),
                                static_cast<std::uint32_t>(std::numeric_limits<int>::max()));
    timer->start(static_cast<int>(period));  // restarts a running one
    return true;
}

bool QtTimerService::KillTimer(HWND hwnd, std::uintptr_t id) {
    const auto it = m_timers.find(Key{hwnd, id});
    if (it == m_timers.end()) return false;
    QTimer* const timer = it->second;
    m_timers.erase(it);
    timer->stop();
    // Killing from the timer's own tick is common; delete it once that is over.
    timer->deleteLater();
    return true;
}

bool QtTimerService::IsRunning(HWND hwnd, std::uintptr_t id) const {
    return m_timers.count(Key{hwnd, id}) != 0;
}

void QtTimerService::OnTimeout(Key key, QTimer* timer) {
    const auto it = m_timers.find(key);
    if (it == m_timers.end() || it->second != timer) return;  // killed meanwhile
    if (!DeliverTimerTick(key.first, key.second)) KillTimer(key.first, key.second);
}

}  // namespace km7t
