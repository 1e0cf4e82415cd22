#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace km7t {
namespace {

void SetError(std::string* errorText, int err) {
    if (errorText) *errorText = std::strerror(err);
}

}  // namespace

SharedMemory::~SharedMemory() {
    Close();
}

int SharedMemory::Create(const std::string& name, std::size_t size, std::string* errorText) {
    Close();

    int fd = -1;
    bool replaced = false;
    for (;;) {
        fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        if (errno != EEXIST) {
            SetError(errorText, errno);
            return kCreateFailed;
        }
        // The name is taken. A block of our own is a leftover of a run that
        // did not get to unlink it: remove it and create it anew (once). A
        // block we cannot even open belongs to someone else.
        const int old = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (old < 0) {
            if (errno == ENOENT && !replaced) {
                replaced = true;  // vanished in between; try again
                continue;
            }
            SetError(errorText, EEXIST);
            return kAlreadyExists;
        }
        struct stat st {};
        const bool ours = ::fstat(old, &st) == 0 && st.st_uid == ::geteuid();
        ::close(old);
        if (!ours || replaced) {
            SetError(errorText, EEXIST);
            return kAlreadyExists;
        }
        replaced = true;
        if (::shm_unlink(name.c_str()) != 0 && errno != ENOENT) {
            SetError(errorText, errno);
            return kCreateFailed;
        }
    }

    // The umask may have taken bits away, never added any; this only makes the
    // mode exact.
    ::fchmod(fd, 0600);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetError(errorText, errno);
        ::close(fd);
        ::shm_unlink(name.c_str());
        return kCreateFailed;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        SetError(errorText, errno);
        ::close(fd);
        ::shm_unlink(name.c_str());
        return kMapFailed;
    }
    std::memset(data, 0, size);

    m_name = name;
    m_fd = fd;
    m_data = data;
    m_size = size;
    return kOk;
}

void SharedMemory::Unlink() {
    if (!m_name.empty()) ::shm_unlink(m_name.c_str());
    m_name.clear();
}

void SharedMemory::Close() {
    if (m_data) ::munmap(m_data, m_size);
    if (m_fd >= 0) ::close(m_fd);
    // m_name is set only once this object created and mapped the block.
    if (!m_name.empty()) ::shm_unlink(m_name.c_str());
    m_name.clear();
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
}

}  // namespace km7t
