#pragma once
// A playback device driven by the test, for the playback engine's unit tests:
// it plays nothing; the test says when blocks have been played.
//
//   FakeWaveOut out;
//   engine.Start(...);                  // the engine opens it and writes blocks
//   out.written.size();                 // copies of the blocks written so far
//   out.Played();                       // the oldest queued block comes back
//                                       // (done callback, on this thread)
//   out.Fail();                         // the device goes away
//
// What it records, readable while no other thread calls it:
//   calls         "Open", "Write", "Reset", "Close" in the order they came
//                 (a refused call is recorded too)
//   written       a copy of every block as Write queued it (`length` bytes)
//   writtenUser   the block's `user` value at that Write, beside `written`
//   openedId, openedFormat   what the last successful Open was given
// What the test sets:
//   openResult    what Open returns (not kOk: it stays closed)
//   failWriteAt   the Write with this number (0 = the first Write since
//                 construction, refused ones counted) returns writeResult
//                 and queues nothing; -1 for none
//   writeResult   what that Write returns (default kFailed)
//
// Semantics as IWaveOut says: Reset hands back every block queued when it was
// called, in queue order, through the done callback before it returns; Close
// drops them without a callback; after Fail() nothing comes back by itself
// (Played hands back nothing) and Write returns kFailed. The callbacks run on
// the thread that calls Played, Fail or Reset, with the fake's own (recursive)
// lock held: a done callback may call Write, as the engine's refill does, but
// must not wait for another thread that calls the fake.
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
        return kOk;
    }
    int Write(WaveBuffer* block) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Write");
        const int number = m_writes++;
        if (!m_open) return kNotOpen;
        if (number == failWriteAt) return writeResult;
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
        std::lock_guard lock(m_mutex);
        calls.push_back("Reset");
        if (!m_open) return kNotOpen;
        // What was queued when Reset was called; a block the callback queues
        // again stays queued.
        std::deque<WaveBuffer*> queued;
        queued.swap(m_queue);
        for (WaveBuffer* block : queued) HandBack(block);
        return kOk;
    }
    int Close() override {
        std::lock_guard lock(m_mutex);
        calls.push_back("Close");
        if (!m_open) return kNotOpen;
        m_queue.clear();
        m_open = false;
        m_onDone = nullptr;
        m_onFailed = nullptr;
        return kOk;
    }
    bool IsOpen() const override {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::string error() const override {
        std::lock_guard lock(m_mutex);
        return m_failed ? "the fake playback device failed" : "";
    }
    bool Failed() const override {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

    // Hands back the oldest `n` queued blocks (fewer when fewer are queued),
    // done, through the done callback on this thread; returns how many.
    int Played(int n = 1) {
        std::lock_guard lock(m_mutex);
        int handed = 0;
        while (handed < n && m_open && !m_failed && !m_queue.empty()) {
            WaveBuffer* block = m_queue.front();
            m_queue.pop_front();
            HandBack(block);
            ++handed;
        }
        return handed;
    }
    // The device fails (the adapter is unplugged): the failed callback runs
    // once, on this thread, when the device is open and has not failed yet.
    void Fail() {
        std::lock_guard lock(m_mutex);
        if (!m_open || m_failed) return;
        m_failed = true;
        if (m_onFailed) m_onFailed();
    }
    // Blocks written and not handed back yet.
    std::size_t queued() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    void HandBack(WaveBuffer* block) {
        block->done = true;
        if (m_onDone) m_onDone(block);
    }

    mutable std::recursive_mutex m_mutex;  // a done callback may Write
    DoneCallback m_onDone;
    FailedCallback m_onFailed;
    std::deque<WaveBuffer*> m_queue;
    bool m_open = false;
    bool m_failed = false;
    int m_writes = 0;
};

}  // namespace km7t::test
