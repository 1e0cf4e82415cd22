#pragma once
// Reading the daily log in tests: every line must have the log's shape and
// end in CR CR LF; anything else is a test failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "platform/Cp932.h"

namespace km7t::test {

struct LogLine {
    std::string message;
    int number = 0;
    bool operator==(const LogLine&) const = default;
};

// The lines of log bytes (CP932): "[YYYY-MM-DD-hh:mm:ss:mmm] Mes = <message> No = <n>".
inline std::vector<LogLine> ParseLog(const std::string& bytes) {
    static const std::regex kLine(
        R"(\[\d{4}-\d{2}-\d{2}-\d{2}:\d{2}:\d{2}:\d{3}\] Mes = ([\s\S]*) No = (-?\d+))");
    std::vector<LogLine> lines;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = bytes.find("\r\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log ends inside a line: " << Cp932ToUtf8(bytes.substr(pos));
            break;
        }
        const std::string text = Cp932ToUtf8(bytes.substr(pos, end - pos));
        std::smatch m;
        if (std::regex_match(text, m, kLine))
            lines.push_back({m[1].str(), std::stoi(m[2].str())});
        else
            ADD_FAILURE() << "not a log line: " << text;
        pos = end + 3;
    }
    return lines;
}

// The bytes of every ".log" file of a log folder, in name order.
inline std::string LogFolderBytes(const std::filesystem::path& logDir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logDir, ec))
        if (e.path().extension() == ".log") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string bytes;
    for (const auto& f : files) bytes += ReadBytes(f);
    return bytes;
}

inline std::vector<LogLine> ReadLogFolder(const std::filesystem::path& logDir) {
    return ParseLog(LogFolderBytes(logDir));
}

inline bool HasLine(const std::vector<LogLine>& lines, std::string_view message) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& l) { return l.message == message; });
}

inline std::string Dump(const std::vector<LogLine>& lines) {
    std::ostringstream s;
    for (const LogLine& l : lines) s << "\n  " << l.message << " | " << l.number;
    return s.str();
}

}  // namespace km7t::test
