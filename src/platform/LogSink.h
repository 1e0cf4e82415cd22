#pragma once
// Where a component writes its log lines: a message and a signed number
// (0 for a normal event, a negative code for a failure). The daily log is the
// program's one sink; tests use a recording sink.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km7t {

class ILogSink {
public:
    virtual ~ILogSink() = default;
    // Callable from any thread.
    virtual void WriteLog(std::string_view message, std::int32_t number) = 0;
};

// Keeps every line in memory; for tests.
class MemoryLogSink final : public ILogSink {
public:
    void WriteLog(std::string_view message, std::int32_t number) override {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(std::string(message), number);
    }
    std::vector<std::pair<std::string, std::int32_t>> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::int32_t>> m_lines;
};

}  // namespace km7t
