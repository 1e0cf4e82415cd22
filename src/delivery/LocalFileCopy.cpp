#include "LocalFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return errno;

    int error = WriteCopy(in.get(), source, out);
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

}  // namespace km7t
