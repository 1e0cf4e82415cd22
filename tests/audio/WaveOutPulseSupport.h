#pragma once
// What the wave-out tests on the virtual adapter share: blocks to play, the
// blocks handed back and when, a bound on calls that must return, and the
// fixture that finds the adapter's speaker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SpeakerMonitor.h"
#include "VirtualAdapter.h"
#include "platform/SoundDevices.h"
#include "platform/WaveOut.h"

namespace km7t::test {

inline double Seconds(SteadyClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Seconds of sound in `bytes` of the format `x`.
inline double SecondsOf(const ExactFormat& x, std::int64_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(x.second);
}

// The index of the adapter's speaker: the playback device km7t_speaker.
inline std::optional<std::uint32_t> SpeakerIndex() {
    PulseSoundDevices devices(std::chrono::seconds(5));
    std::vector<SoundDevice> playback;
    if (!devices.Playback(playback)) return std::nullopt;
    for (const SoundDevice& d : playback) {
        if (d.name == "km7t_speaker") return d.index;
    }
    return std::nullopt;
}

// Playback blocks with stable addresses.
class Blocks {
public:
    Blocks(std::size_t count, std::size_t size) : m_memory(count * size), m_headers(count) {
        for (std::size_t i = 0; i < count; ++i) {
            m_headers[i].data = m_memory.data() + i * size;
            m_headers[i].length = size;
        }
    }
    WaveBuffer& operator[](std::size_t i) { return m_headers[i]; }

private:
    std::vector<std::uint8_t> m_memory;
    std::vector<WaveBuffer> m_headers;
};

// What the done callback saw of one block handed back.
struct Returned {
    std::uintptr_t user = 0;  // the block's first pattern frame
    bool done = false;
    std::thread::id thread;
    SteadyClock::time_point at;
    std::size_t monitorBytes = 0;  // recorded on the monitor by then
};

class Returns {
public:
    void Add(const WaveBuffer& block, std::size_t monitorBytes) {
        std::lock_guard lock(m_mutex);
        m_returned.push_back(Returned{block.user, block.done, std::this_thread::get_id(),
                                      SteadyClock::now(), monitorBytes});
        m_changed.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_returned.size() >= count; });
    }
    std::vector<Returned> all() {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_returned.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Returned> m_returned;
};

// Runs a call that must return soon; one that hangs ends the program at once
// (with the adapter plugged in again) instead of holding CTest to its time-out.
inline int Bounded(std::chrono::milliseconds limit, const std::function<int()>& call,
                   const char* what) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what,
                     static_cast<long long>(limit.count()));
        VirtualAdapter("restore");
        std::abort();
    }
    return result.get();
}

// How long after the sink has played a byte its monitor may still hold it
// back (the monitor's own fragments and scheduling).
constexpr double kMonitorSlack = 0.05;

class PulseWaveOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        const auto index = SpeakerIndex();
        ASSERT_TRUE(index) << "no KM-7T playback device on the virtual adapter";
        speaker = *index;
    }

    std::uint32_t speaker = 0;
};

}  // namespace km7t::test
