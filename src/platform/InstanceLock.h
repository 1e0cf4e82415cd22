#pragma once
// The single-instance lock: an exclusive flock on "QVMKM7T.lock" in the
// user's runtime folder, held for the life of the object. The kernel drops it
// when the process ends, crashed or not, so no stale lock can block a start.
#include <filesystem>

namespace km7t {

class InstanceLock {
public:
    enum Result : int {
        kAcquired = 0,
        kFailed = -1,          // the lock file cannot be made
        kAlreadyRunning = -2,  // another run holds it
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    int Acquire(const std::filesystem::path& lockFile);
    void Release();

    static constexpr const char* kFileName = "QVMKM7T.lock";

private:
    int m_fd = -1;
};

}  // namespace km7t
