#pragma once
// A capture device driven by the test: Feed() plays the sound system's
// thread, filling the queued buffers in order and handing back each full one.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/WaveIn.h"

namespace km7t::test {

class FakeWaveIn final : public IWaveIn {
public:
    int openResult = kOk;
    int startResult = kOk;
    std::uint32_t openedId = 0;
    WaveFormatRecord openedFormat{};
    int closes = 0;

    int Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone) override {
        std::lock_guard lock(m_mutex);
        if (openResult != kOk) return openResult;
        openedId = deviceId;
        openedFormat = format;
        m_onDone = std::move(onDone);
        m_open = true;
        return kOk;
    }
    int AddBuffer(WaveBuffer* b) override {
        std::lock_guard lock(m_mutex);
        if (!m_open) return kNotOpen;
        b->done = false;
        m_queue.push_back(b);
        return kOk;
    }
    int Start() override {
        std::lock_guard lock(m_mutex);
        if (startResult == kOk) m_running = true;
        return startResult;
    }
    int Stop() override {
        std::lock_guard lock(m_mutex);
        m_running = false;
        if (!m_queue.empty() && m_queue.front()->bytesRecorded > 0) HandBack();
        return kOk;
    }
    int Reset() override {
        std::lock_guard lock(m_mutex);
        m_running = false;
        while (!m_queue.empty()) HandBack();
        return kOk;
    }
    int Close() override {
        std::lock_guard lock(m_mutex);
        m_open = m_running = false;
        m_queue.clear();
        ++closes;
        return kOk;
    }
    bool IsOpen() const override {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::string error() const override { return {}; }
    bool failed = false;  // the device has gone
    bool Failed() const override { return failed; }

    // Delivers `size` bytes of the device's stream; bytes with no queued
    // buffer are lost, as on a real device. Returns the bytes taken.
    std::size_t Feed(const void* data, std::size_t size) {
        std::lock_guard lock(m_mutex);
        if (!m_running) return 0;
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::size_t taken = 0;
        while (taken < size && !m_queue.empty()) {
            WaveBuffer* b = m_queue.front();
            const std::size_t n = std::min(size - taken, b->length - b->bytesRecorded);
            std::memcpy(b->data + b->bytesRecorded, p + taken, n);
            b->bytesRecorded += n;
            taken += n;
            if (b->bytesRecorded == b->length) HandBack();
        }
        return taken;
    }
    // Hands a buffer back as a late notice of the sound system would, even
    // after Close.
    void HandBackLate(WaveBuffer* b) {
        DoneCallback onDone;
        {
            std::lock_guard lock(m_mutex);
            onDone = m_onDone;
        }
        b->done = true;
        if (onDone) onDone(b);
    }
    std::size_t queued() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    void HandBack() {
        WaveBuffer* b = m_queue.front();
        m_queue.pop_front();
        b->done = true;
        if (m_onDone) m_onDone(b);
    }

    mutable std::recursive_mutex m_mutex;  // the done callback may queue a buffer again
    DoneCallback m_onDone;
    std::deque<WaveBuffer*> m_queue;
    bool m_open = false;
    bool m_running = false;
};

}  // namespace km7t::test
