#pragma once
// The daily log: one file per start day, "KM7T-YYYYMMDD.log" in the log
// folder, CP932 text, every line appended. Old files are purged at opening.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"

namespace km7t {

class DailyLog final : public ILogSink {
public:
    enum Result : int {
        kOk = 0,
        kOpenFailed = -1,   // the log file cannot be opened
        kPurgeFailed = -2,  // an old log file cannot be examined
    };

    DailyLog(const IClock& clock, std::filesystem::path logDir);
    ~DailyLog() override;
    DailyLog(const DailyLog&) = delete;
    DailyLog& operator=(const DailyLog&) = delete;

    // Opens today's file (creating the folder, replacing a file named like
    // it), writes "ログファイル オープン", removes log files 31 days old or
    // older, writes "アプリ起動". On failure the operator is told and the
    // result is negative: the caller must end the process with a non-zero
    // exit code (see ExitOnLogFailure).
    int Open(IMessageBoxService& boxes);

    // Appends one line; from any thread. Lines never interleave. A write
    // error loses the line silently: there is nowhere left to report it.
    void WriteLog(std::string_view message, std::int32_t number) override;

    void Close();

    // Full path of the file of this run (fixed at construction).
    const std::filesystem::path& filePath() const { return m_filePath; }

    // Longest line before its line end, in bytes.
    static constexpr std::size_t kMaxLineBytes = 511;

    // The bytes of one line, line end included (exposed for tests).
    static std::string FormatLine(const LocalDateTime& t, std::string_view message,
                                  std::int32_t number);

private:
    int Purge(IMessageBoxService& boxes);

    const IClock& m_clock;
    std::filesystem::path m_logDir;
    std::filesystem::path m_filePath;
    std::mutex m_mutex;  // serialises the writers of the whole process
    int m_fd = -1;
};

// Ends the process after a failed DailyLog::Open. A failure must not look
// like success to whoever started the recorder, so the exit code is 1.
[[noreturn]] void ExitOnLogFailure();

}  // namespace km7t
