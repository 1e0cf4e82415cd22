#include "DailyLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/Cp932.h"
#include "settings/Folders.h"

namespace km7t {

namespace fs = std::filesystem;

namespace {

bool EndsWithLogExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".log";
}
}  // namespace

DailyLog::DailyLog(const IClock& clock, fs::path logDir)
    : m_clock(clock), m_logDir(std::move(logDir)) {
    const LocalDateTime t = ToLocalDateTime(m_clock.Now());
    char name[64];
    std::snprintf(name, sizeof name, "KM7T-%d%02d%02d.log", t.year, t.month, t.day);
    m_filePath = m_logDir / name;
}

DailyLog::~DailyLog() { Close(); }

int DailyLog::Open(IMessageBoxService& boxes) {
    // A file named like the folder is replaced by the folder. A folder that
    // cannot be made shows as a file that cannot be opened.
    EnsureFolder(m_logDir, 1);
    // Never through a symbolic link: a link planted under the log's name
    // would have the recorder append to whatever it points at.
    const int fd =
        ::open(m_filePath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        boxes.MessageBox("Failed to open log file for writing.\nApplication will be closed now.",
                         kCaption, MB_OK | MB_ICONEXCLAMATION);
        return kOpenFailed;
    }
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
    }
    WriteLog("ログファイル オープン", 0);
    if (Purge(boxes) != kOk) return kPurgeFailed;
    WriteLog("アプリ起動", 0);
    return kOk;
}

int DailyLog::Purge(IMessageBoxService& boxes) {
    // The reference time is now, to the second; ages are whole days of wall
    // clock time, rounded half a second away from zero and then cut toward
    // zero, so a file 31 days old goes and one 30 days 23 hours old stays.
    LocalDateTime reference = ToLocalDateTime(m_clock.Now());
    reference.millisecond = 0;
    const std::string current = m_filePath.string();

    std::error_code ec;
    fs::directory_iterator it(m_logDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!EndsWithLogExtension(name)) continue;
        // Today's file, and any whose name is part of its path, stay.
        if (current.find(name) != std::string::npos) continue;
        std::error_code dirEc;
        if (it->is_directory(dirEc)) continue;

        const fs::path full = it->path();
        struct stat st {};
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            static constexpr const char* kText = "過去ログファイルの処理に失敗しました";
            boxes.MessageBox(kText, kCaption, MB_OK | MB_ICONEXCLAMATION);
            WriteLog(kText, 0);
            Close();
            return kPurgeFailed;
        }

        const TimePoint written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        const long long seconds = CalendarSecondsBetween(reference, ToLocalDateTime(written));
        const double halfSecond = seconds > 0 ? 0.5 : seconds < 0 ? -0.5 : 0.0;
        const long long ageDays = static_cast<long long>((seconds + halfSecond) / 86400.0);
        if (ageDays <= -31) {
            std::error_code rmEc;
            if (fs::remove(full, rmEc)) WriteLog("過去ログファイルを削除しました。" + full.string(), 0);
        }
    }
    return kOk;
}

std::string DailyLog::FormatLine(const LocalDateTime& t, std::string_view message,
                                 std::int32_t number) {
    char head[128];
    std::snprintf(head, sizeof head, "[%u-%02u-%02u-%02u:%02u:%02u:%03u] Mes = ",
                  static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second),
                  static_cast<unsigned>(t.millisecond));
    char tail[32];
    std::snprintf(tail, sizeof tail, " No = %" PRId32, number);

    // A line holds at most 511 bytes before its line end. A longer message is
    // cut at a CP932 character boundary so the stamp, the number and the line
    // end always stand; the rest of the message is lost.
    const std::string cp932 = Utf8ToCp932(message);
    const std::size_t fixed = std::char_traits<char>::length(head) + std::char_traits<char>::length(tail);
    const std::string_view body = CutCp932(cp932, kMaxLineBytes - fixed);

    std::string line;
    line.reserve(fixed + body.size() + 3);
    line += head;
    line += body;
    line += tail;
    // CR CR LF: the line end the log files have always had, which the tools
    // that read them expect.
    line += "\r\r\n";
    return line;
}

void DailyLog::WriteLog(std::string_view message, std::int32_t number) {
    // Formatted before the lock, so stamps may be a few milliseconds out of
    // order between threads; the lines themselves never interleave.
    const std::string line = FormatLine(ToLocalDateTime(m_clock.Now()), message, number);
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) return;
    // O_APPEND puts every write at the end, also past other writers.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void DailyLog::Close() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void ExitOnLogFailure() { std::exit(EXIT_FAILURE); }

}  // namespace km7t
