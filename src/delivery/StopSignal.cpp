#include "StopSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace km7t {

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0) ::close(m_fd);
}

void StopSignal::Request() {
    m_requested.store(true);
    if (m_fd < 0) return;
    // Never read: the counter stays above zero, so every later poll() sees
    // the descriptor readable too.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

}  // namespace km7t
