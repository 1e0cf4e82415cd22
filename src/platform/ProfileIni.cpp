#include "ProfileIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>

#include "IniDocument.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// The raw bytes of `file`; an empty text when the file does not exist, and
// nullopt when it exists but cannot be read.
std::optional<std::string> ReadFileBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    std::string bytes;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces `file` by `bytes`: written to a new file in the same folder, synced
// and renamed over the old one, so readers see either the old or the new
// content, never a mix.
bool ReplaceFile(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    const fs::path dir = file.parent_path();
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec) return false;
    }

    struct stat old {};
    const bool existed = ::stat(file.c_str(), &old) == 0;

    // A new file is the user's alone (it holds the protected FTP password);
    // an existing one keeps its mode.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = file;
        temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, bytes);
    if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }

    // Make the rename itself durable.
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// The file read and written: the target of a symbolic link rather than the
// link (a user may keep the INI file elsewhere), but only when both the link
// and its target belong to this user; otherwise none (empty), and the file
// is neither read nor replaced.
fs::path WriteTarget(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0 || link.st_uid != ::geteuid()) return {};
    const fs::path target = fs::weakly_canonical(file, ec);
    if (ec) return {};
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && st.st_uid != ::geteuid()) return {};
    return target;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    (void)ptr;
    if (ec != std::errc()) return std::nullopt;
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
    if (magnitude > limit) return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

struct ProfileFile::Impl {
    IniDocument document;
};

ProfileFile::ProfileFile(fs::path file) : m_impl(std::make_unique<Impl>()) {
    m_target = WriteTarget(file);
    const std::optional<std::string> bytes =
        m_target.empty() ? std::nullopt : ReadFileBytes(m_target);
    m_loaded = bytes.has_value();
    if (m_loaded) m_impl->document = IniDocument(*bytes);
}

ProfileFile::~ProfileFile() = default;

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    return m_impl->document.Get(section, key).value_or(std::string(defaultValue));
}

std::int32_t ProfileFile::GetInt(std::string_view section, std::string_view key,
                                 std::int32_t defaultValue) const {
    return ParseInt(GetString(section, key, "")).value_or(defaultValue);
}

bool ProfileFile::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
    m_impl->document.Set(section, key, value);
    m_dirty = true;
    return true;
}

bool ProfileFile::Save() {
    if (!m_dirty) return true;
    // A file that exists but cannot be read is left alone rather than
    // replaced by one holding only the new keys.
    if (!m_loaded) return false;
    if (!ReplaceFile(m_target, m_impl->document.Bytes())) return false;
    m_dirty = false;
    return true;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const fs::path& file) {
    return ProfileFile(file).GetString(section, key, defaultValue);
}

std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue, const fs::path& file) {
    return ProfileFile(file).GetInt(section, key, defaultValue);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const fs::path& file) {
    ProfileFile profile(file);
    return profile.SetString(section, key, value) && profile.Save();
}

}  // namespace km7t
