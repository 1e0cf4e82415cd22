#pragma once
// A playback device driven by the test: it plays nothing; the test says when
// blocks have been played.
//
//   FakeWaveOut out;
//   engine.Start(...);    // the engine opens it and writes blocks
//   out.written.size();   // copies of the blocks written so far
//   out.Played();         // the oldest queued block comes back (done
//                         // callback, on this thread)
//   out.Fail();           // the device goes away
//
// What it records, read by the test while no other thread calls it:
//   calls         "Open", "Write", "Reset", "Close" in the order they came
//                 (a refused call is recorded too)
//   written       a copy of every block as Write queued it (`length` bytes)
//   writtenUser   the block's `user` value at that Write, beside `written`
//   openedId, openedFormat   what the last successful Open was given
// What the test sets:
//   openResult    what Open returns (not kOk: it stays closed)
//   failWriteAt   the Write with this number (0 = the first Write since
//                 construction, refused ones counted) returns writeResult and
//                 queues nothing; -1 for none
//   writeResult   what that Write returns (default kFailed)
//   closeResult   what Close returns
//
// Semantics as IWaveOut says: Reset hands back every block queued when it was
// called, in queue order, through the done callback before it returns; Close
// drops them without a callback; after Fail() nothing comes back by itself
// (Played hands back nothing), Write returns kFailed and Reset still hands
// back what was queued. A block cannot be queued twice.
//
// Callbacks run without the lock Write takes, so the engine may queue blocks
// from them and the play thread may write at the same time; no callback runs
// once Reset or Close has returned (a Played on another thread finishes its
// callback first).
#include <cstdint>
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
    int failWriteAt = -1;
    int writeResult = kFailed;
    int closeResult = kOk;

    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::uintptr_t> writtenUser;
    std::uint32_t openedId = 0;
    WaveFormatRecord openedFormat{};

    int Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone,
             FailedCallback onFailed) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Open");
        if (m_open) return kFailed;
        if (openResult != kOk) return openResult;
        openedId = deviceId;
        openedFormat = format;
        m_onDone = std::move(onDone);
        m_onFailed = std::move(onFailed);
        m_open = true;
        m_failed = false;
        m_error.clear();
        return kOk;
    }
    int Write(WaveBuffer* block) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Write");
        const int number = m_writes++;
        if (!m_open) return kNotOpen;
        if (number == failWriteAt) {
            m_error = "write refused";
            return writeResult;
        }
        if (m_failed || !block || !block->data || block->length == 0) return kFailed;
        for (WaveBuffer* queued : m_queue) {
            if (queued == block) return kFailed;
        }
        block->done = false;
        written.emplace_back(block->data, block->data + block->length);
        writtenUser.push_back(block->user);
        m_queue.push_back(block);
        return kOk;
    }
    int Reset() override {
        std::lock_guard callbacks(m_callbackMutex);
        std::deque<WaveBuffer*> handedBack;
        {
            std::lock_guard lock(m_mutex);
            calls.push_back("Reset");
            if (!m_open) return kNotOpen;
            // What was queued when Reset was called; a block the callback
            // queues again stays queued.
            handedBack.swap(m_queue);
        }
        for (WaveBuffer* b : handedBack) HandBack(b);
        return kOk;
    }
    int Close() override {
        std::lock_guard callbacks(m_callbackMutex);
        std::lock_guard lock(m_mutex);
        calls.push_back("Close");
        if (!m_open) return kNotOpen;
        m_queue.clear();
        m_open = false;
        m_onDone = nullptr;
        m_onFailed = nullptr;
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
    std::size_t queued() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

    // Hands back the oldest `n` queued blocks (fewer when fewer are queued,
    // none after a failure); the number handed back.
    int Played(int n = 1) {
        std::lock_guard callbacks(m_callbackMutex);
        int count = 0;
        for (; count < n; ++count) {
            WaveBuffer* b = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (m_failed || m_queue.empty()) break;
                b = m_queue.front();
                m_queue.pop_front();
            }
            HandBack(b);
        }
        return count;
    }
    // The device fails: nothing more plays; the failed callback runs once.
    void Fail() {
        std::lock_guard callbacks(m_callbackMutex);
        FailedCallback onFailed;
        {
            std::lock_guard lock(m_mutex);
            if (m_failed) return;
            m_failed = true;
            m_error = "the playback stream failed";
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
