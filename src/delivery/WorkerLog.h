#pragma once
// The log the delivery's worker threads write to. Held by the threads through
// a shared pointer, it outlives its owner (the delivery queue, the
// re-delivery) as long as a thread holds it, and the owner cuts it off from
// the daily log when it goes, so an abandoned thread that wakes up late
// never writes into a closed log.
//
// Any thread may write; Detach is called by the owner's thread.
#include <mutex>

#include "platform/LogSink.h"

namespace km7t {

class WorkerLog final : public ILogSink {
public:
    explicit WorkerLog(ILogSink& target) : m_target(&target) {}
    void WriteLog(std::string_view message, std::int32_t number) override {
        std::lock_guard lock(m_mutex);
        if (m_target) m_target->WriteLog(message, number);
    }
    // Lines written from here on are dropped.
    void Detach() {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    ILogSink* m_target;
};

}  // namespace km7t
