#pragma once
// A playback device driven by the test: Played() plays the sound system's
// thread, handing back the oldest queued blocks through the done callback on
// the calling thread; Fail() runs the failed callback. Every call is noted,
// and every block is copied as it was written.
//
// Callbacks run without the lock Write takes, so the engine may queue blocks
// from them and the play thread may write at the same time; as the wave-out
// layer promises, no callback runs once Reset or Close has returned (a
// Played on another thread finishes its callback first).
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WaveOut.h"

namespace km7t::test {

class FakeWaveOut final : public IWaveOut {
public:
    int openResult = kOk;
    int failWriteAt = -1;  // the Write (counted from 0) that fails
    int closeResult = kOk;

    // Read by the test while no other thread calls the fake.
    std::vector<std::string> calls;  // "Open", "Write", "Reset", "Close" in order
    std::vector<std::vector<std::uint8_t>> written;  // each block as written
    std::uint32_t openedId = 0;
    WaveFormatRecord openedFormat{};

    int Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone,
             FailedCallback onFailed) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Open");
        if (openResult != kOk) return openResult;
        openedId = deviceId;
        openedFormat = format;
        m_onDone = std::move(onDone);
        m_onFailed = std::move(onFailed);
        m_open = true;
        m_failed = false;
        return kOk;
    }
    int Write(WaveBuffer* block) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Write");
        const int number = m_writes++;
        if (!m_open) return kNotOpen;
        if (number == failWriteAt) {
            m_error = "write refused";
            return kFailed;
        }
        block->done = false;
        written.emplace_back(block->data, block->data + block->length);
        m_queue.push_back(block);
        return kOk;
    }
    int Reset() override {
        std::lock_guard callbacks(m_callbackMutex);
        std::deque<WaveBuffer*> handedBack;
        {
            std::lock_guard lock(m_mutex);
            calls.push_back("Reset");
            handedBack.swap(m_queue);
        }
        for (WaveBuffer* b : handedBack) HandBack(b);
        return kOk;
    }
    int Close() override {
        std::lock_guard callbacks(m_callbackMutex);
        std::lock_guard lock(m_mutex);
        calls.push_back("Close");
        m_queue.clear();
        m_open = false;
        return closeResult;
    }
    bool IsOpen() const override {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::string error() const override {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    bool Failed() const override {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

    // Hands back the oldest `n` queued blocks (fewer when fewer are queued);
    // the number handed back.
    int Played(int n = 1) {
        std::lock_guard callbacks(m_callbackMutex);
        int count = 0;
        for (; count < n; ++count) {
            WaveBuffer* b = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty()) break;
                b = m_queue.front();
                m_queue.pop_front();
            }
            HandBack(b);
        }
        return count;
    }
    // The device fails: nothing more plays, nothing is handed back.
    void Fail() {
        std::lock_guard callbacks(m_callbackMutex);
        FailedCallback onFailed;
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_error = "the playback stream failed";
            m_queue.clear();
            onFailed = m_onFailed;
        }
        if (onFailed) onFailed();
    }

private:
    void HandBack(WaveBuffer* b) {
        DoneCallback onDone;
        {
            std::lock_guard lock(m_mutex);
            onDone = m_onDone;
        }
        b->done = true;
        if (onDone) onDone(b);
    }

    mutable std::mutex m_mutex;
    std::mutex m_callbackMutex;  // held while callbacks run, and by Reset and Close
    DoneCallback m_onDone;
    FailedCallback m_onFailed;
    std::deque<WaveBuffer*> m_queue;
    std::string m_error;
    int m_writes = 0;
    bool m_open = false;
    bool m_failed = false;
};

}  // namespace km7t::test
