/*
 * Takes the lock without waiting; the open descriptor in m_fd carries it, so closing that gives it
 * up.
 */
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace km7t {

InstanceLock::~InstanceLock() { Release(); }

int InstanceLock::Acquire(const std::filesystem::path& lockFile) {
    Release();
    // O_CLOEXEC keeps started programs from inheriting the descriptor and with it the lock.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return kFailed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kAlreadyRunning : kFailed;
    }
    m_fd = fd;
    return kAcquired;
}

void InstanceLock::Release() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
    m_fd = -1;
}

}  // namespace km7t
