#pragma once
// Running the Qt event loop in tests: until a condition holds, with a limit
// that fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace km7t::test {

// Processes events until `done` holds; false when `limitMs` passed first.
inline bool RunEventsUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;  // lets the loop look at the limit while nothing else happens
    wake.start(20);
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace km7t::test
