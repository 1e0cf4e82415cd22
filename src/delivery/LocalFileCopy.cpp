#include "LocalFileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace km7t {

namespace {

// Closes on scope exit; a close that reports an error counts only where the
// caller checks it through Release.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int CopyContent(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int error = WriteAll(out, buffer, static_cast<std::size_t>(n)); error != 0)
            return error;
    }
}

// Writes the temporary copy; the caller removes it when this fails.
int WriteCopy(int in, const struct stat& source, Fd& out) {
    if (const int error = CopyContent(in, out.get()); error != 0) return error;
    if (::fchmod(out.get(), source.st_mode & 07777) != 0) return errno;
    // Flushed before the rename: after a power loss the final name holds
    // either the previous file or the whole recording.
    if (::fsync(out.get()) != 0) return errno;
    if (::close(out.Release()) != 0) return errno;
    return 0;
}

// A copy's temporary file is made and locked under this lock, and a cleanup
// of this process looks at the files under it: it never sees a copy between
// its creation and its lock. Another process's copy is told by its lock.
std::mutex& CopyCreationLock() {
    static std::mutex lock;
    return lock;
}

constexpr std::size_t kTempSuffixLength = 6;  // mkostemp's "XXXXXX"

bool IsCopyName(const char* name) {
    const std::size_t prefix = std::strlen(kCopyTempPrefix);
    return std::strncmp(name, kCopyTempPrefix, prefix) == 0 &&
           std::strlen(name) == prefix + kTempSuffixLength;
}

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename's durability; the copy itself is already done
    ::close(fd);
}

}  // namespace

int CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat source {};
    if (::fstat(in.get(), &source) != 0) return errno;
    if (!S_ISREG(source.st_mode)) return EISDIR;

    std::filesystem::path folder = to.parent_path();
    if (folder.empty()) folder = ".";
    std::string temp = (folder / kCopyTempPrefix).string() + "XXXXXX";
    int made = -1;
    int held = -1;
    {
        std::lock_guard lock(CopyCreationLock());
        made = ::mkostemp(temp.data(), O_CLOEXEC);
        if (made < 0) return errno;
        // The lock lives on a descriptor of its own, held until the copy is
        // renamed or removed (the copy's own is closed before the rename).
        held = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (held >= 0) ::flock(held, LOCK_EX);
    }
    Fd out(made);
    const Fd holding(held);

    int error = WriteCopy(in.get(), source, out);
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

std::vector<LeftoverCopy> RemoveLeftoverCopies(const std::filesystem::path& folder) {
    std::vector<LeftoverCopy> found;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return found;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return found;
    }
    std::lock_guard lock(CopyCreationLock());
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsCopyName(entry->d_name)) continue;
        // Opened without following a link; only this user's regular files.
        Fd file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) continue;
        struct stat st {};
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A running copy holds its lock.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        LeftoverCopy copy{folder / entry->d_name, 0};
        if (::unlinkat(dirFd, entry->d_name, 0) != 0) copy.error = errno;
        found.push_back(std::move(copy));
    }
    ::closedir(dir);
    return found;
}

std::string LeftoverCopyLogText(const LeftoverCopy& copy) {
    if (copy.error == 0)
        return "中断されたコピーの一時ファイルを削除しました：" + copy.path.string();
    return "中断されたコピーの一時ファイルを削除できませんでした：" + copy.path.string() + " " +
           std::strerror(copy.error);
}

}  // namespace km7t
