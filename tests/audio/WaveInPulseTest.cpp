// The wave-in layer on the virtual adapter's private PulseAudio daemon
// (tools/virtual-adapter, started by the CTest fixture km7t_va): its mic
// "Mic (KM-7T_00123)" delivers silence in real time like hardware, a fed
// call while one is played, and can be unplugged and plugged in again.
#include <gtest/gtest.h>

#include "VirtualAdapter.h"
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/PulseWaveIn.h"
#include "platform/SoundDevices.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 8 kHz, stereo, 16 bits: the adapter's line, 32000 bytes a second.
constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};
constexpr std::size_t kSecond = 32000;

using test::VirtualAdapter;

using test::RestoreAdapter;

// The index of the adapter's mic: the first capture device named KM-7T.
std::optional<std::uint32_t> MicIndex() {
    PulseSoundDevices devices(5s);
    std::vector<SoundDevice> capture;
    if (!devices.Capture(capture)) return std::nullopt;
    for (const SoundDevice& d : capture) {
        if (d.productName.find("KM-7T") != std::string::npos) return d.index;
    }
    return std::nullopt;
}

// The index of the source that monitors the adapter's speaker; it names the
// adapter too but is no capture device.
std::optional<std::uint32_t> SpeakerMonitorIndex() {
    PulseContext pulse("km7t test monitor look-up", 5s);
    if (!pulse.IsReady()) return std::nullopt;
    std::optional<std::uint32_t> index;
    PulseContext::Lock lock(pulse);
    const bool ok = pulse.Wait(pa_context_get_source_info_by_name(
        pulse.context(), "km7t_speaker.monitor",
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info)
                *static_cast<std::optional<std::uint32_t>*>(userdata) = info->index;
        },
        &index));
    return ok ? index : std::nullopt;
}

// Capture buffers with stable addresses, user value = index.
class Buffers {
public:
    Buffers(std::size_t count, std::size_t size) : m_memory(count * size, 0xAA), m_headers(count) {
        for (std::size_t i = 0; i < count; ++i) {
            m_headers[i].data = m_memory.data() + i * size;
            m_headers[i].length = size;
            m_headers[i].user = i;
        }
    }
    WaveBuffer& operator[](std::size_t i) { return m_headers[i]; }
    std::size_t size() const { return m_headers.size(); }

private:
    std::vector<std::uint8_t> m_memory;
    std::vector<WaveBuffer> m_headers;
};

// What the done callback saw of one handed-back buffer.
struct Returned {
    WaveBuffer* buffer = nullptr;
    std::uintptr_t user = 0;
    std::size_t bytes = 0;
    bool done = false;
    int peak = 0;  // largest sample magnitude of the recorded bytes
    Clock::time_point at;
};

// Collects the buffers handed back, as the capture engine's callback would
// post them to its thread.
class Returns {
public:
    explicit Returns(int bitsPerSample = 16) : m_bits(bitsPerSample) {}

    IWaveIn::DoneCallback callback() {
        return [this](WaveBuffer* b) {
            Returned r{b, b->user, b->bytesRecorded, b->done, Peak(*b), Clock::now()};
            std::lock_guard lock(m_mutex);
            m_returned.push_back(r);
            m_changed.notify_all();
        };
    }
    // Waits (bounded) until `count` buffers have come back in all.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_returned.size() >= count; });
    }
    std::vector<Returned> all() {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_returned.size();
    }
    Returned at(std::size_t i) {
        std::lock_guard lock(m_mutex);
        return m_returned.at(i);
    }

private:
    int Peak(const WaveBuffer& b) const {
        int peak = 0;
        if (m_bits == 8) {
            for (std::size_t i = 0; i < b.bytesRecorded; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(b.data[i]) - 128));
            return peak;
        }
        for (std::size_t i = 0; i + 1 < b.bytesRecorded; i += 2) {
            std::int16_t s;
            std::memcpy(&s, b.data + i, sizeof s);
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        return peak;
    }

    int m_bits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Returned> m_returned;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs a call of the wave-in layer that must return soon. A call that hangs
// would hold the test until CTest's time-out (with the adapter unplugged):
// the adapter is plugged in again and the program ends at once instead.
int Bounded(std::chrono::milliseconds limit, const std::function<int()>& call,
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

class PulseWaveInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        const auto index = MicIndex();
        ASSERT_TRUE(index) << "no KM-7T capture device on the virtual adapter";
        mic = *index;
    }

    std::uint32_t mic = 0;
};

TEST_F(PulseWaveInTest, OpenTakesOnlyAnExistingCaptureSourceAndAPcmFormatItCanDeliver) {
    PulseWaveIn wave;
    Returns returns;
    WaveBuffer b{};
    EXPECT_EQ(wave.AddBuffer(&b), IWaveIn::kNotOpen);
    EXPECT_EQ(wave.Start(), IWaveIn::kNotOpen);
    EXPECT_EQ(wave.Stop(), IWaveIn::kNotOpen);
    EXPECT_EQ(wave.Reset(), IWaveIn::kNotOpen);
    EXPECT_EQ(wave.Close(), IWaveIn::kNotOpen);

    EXPECT_EQ(wave.Open(mic + 1000, kLine, returns.callback()), IWaveIn::kNoDevice);
    EXPECT_FALSE(wave.error().empty());
    EXPECT_EQ(wave.Open(PA_INVALID_INDEX, kLine, returns.callback()), IWaveIn::kNoDevice);
    const auto monitor = SpeakerMonitorIndex();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(wave.Open(*monitor, kLine, returns.callback()), IWaveIn::kNoDevice)
        << "a sink's monitor records the computer's output, not the line";

    const WaveFormatRecord float44{3, 2, 44100, 352800, 8, 32, 0};
    EXPECT_EQ(wave.Open(mic, float44, returns.callback()), IWaveIn::kBadFormat);
    const WaveFormatRecord pcm24{1, 2, 8000, 48000, 6, 24, 0};
    EXPECT_EQ(wave.Open(mic, pcm24, returns.callback()), IWaveIn::kBadFormat);
    const WaveFormatRecord wrongBlockAlign{1, 2, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(wave.Open(mic, wrongBlockAlign, returns.callback()), IWaveIn::kBadFormat);
    EXPECT_FALSE(wave.IsOpen());

    // 8-bit samples are unsigned: the mic's silence is 0x80 in every byte.
    Returns returns8(8);
    const WaveFormatRecord mono8{1, 1, 8000, 8000, 1, 8, 0};
    ASSERT_EQ(wave.Open(mic, mono8, returns8.callback()), IWaveIn::kOk) << wave.error();
    EXPECT_TRUE(wave.IsOpen());
    EXPECT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kFailed) << "open already";
    Buffers buffers(1, 800);  // 100 ms
    ASSERT_EQ(wave.AddBuffer(&buffers[0]), IWaveIn::kOk);
    EXPECT_EQ(wave.AddBuffer(&buffers[0]), IWaveIn::kFailed) << "queued twice";
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    ASSERT_TRUE(returns8.WaitFor(1, 3s));
    const Returned r = returns8.at(0);
    EXPECT_EQ(r.bytes, 800u);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(std::count(buffers[0].data, buffers[0].data + 800, 0x80), 800);
    EXPECT_EQ(wave.Close(), IWaveIn::kOk);
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_EQ(wave.Close(), IWaveIn::kNotOpen);
}

TEST_F(PulseWaveInTest, FullBuffersComeBackInOrderInRealTimeAndStopAndResetHandBackTheRest) {
    PulseWaveIn wave;
    Returns returns;
    ASSERT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    Buffers buffers(3, kSecond);
    for (std::size_t i = 0; i < buffers.size(); ++i) ASSERT_EQ(wave.AddBuffer(&buffers[i]), 0);

    const Clock::time_point start = Clock::now();
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    // Five seconds, each buffer queued again as soon as it is back, as the
    // capture engine does after writing it.
    constexpr std::size_t kFull = 5;
    for (std::size_t i = 0; i < kFull; ++i) {
        ASSERT_TRUE(returns.WaitFor(i + 1, 3s)) << "buffer " << i << " did not come back";
        const Returned r = returns.at(i);
        EXPECT_EQ(r.user, i % 3) << "buffer " << i;
        EXPECT_EQ(r.bytes, kSecond) << "buffer " << i;
        EXPECT_TRUE(r.done);
        ASSERT_EQ(wave.AddBuffer(r.buffer), IWaveIn::kOk);
    }
    const std::vector<Returned> full = returns.all();
    // Nothing was captured before Start: the first second is fresh.
    EXPECT_GE(Seconds(full[0].at - start), 0.9);
    // One buffer a second: the data arrives at the line's pace, not in
    // bursts and not slower.
    for (std::size_t i = 1; i < kFull; ++i)
        EXPECT_NEAR(Seconds(full[i].at - full[i - 1].at), 1.0, 0.3) << "buffer " << i;
    EXPECT_NEAR(Seconds(full[kFull - 1].at - full[0].at), kFull - 1.0, 0.25);

    std::this_thread::sleep_for(500ms);
    const Clock::time_point stop = Clock::now();
    ASSERT_EQ(wave.Stop(), IWaveIn::kOk) << wave.error();
    ASSERT_EQ(returns.count(), kFull + 1) << "Stop hands back the buffer being filled";
    const Returned partial = returns.at(kFull);
    EXPECT_EQ(partial.user, kFull % 3);
    EXPECT_TRUE(partial.done);
    EXPECT_GT(partial.bytes, 0u);
    EXPECT_LT(partial.bytes, kSecond);
    EXPECT_EQ(partial.bytes % kLine.nBlockAlign, 0u) << "whole frames only";

    // No byte lost or repeated between buffers: everything the stream
    // delivered is in the buffers handed back, and that is the time
    // captured at 32000 bytes a second (less what was still on its way).
    const std::size_t handedBack = kFull * kSecond + partial.bytes;
    EXPECT_EQ(wave.droppedBytes(), 0u);
    EXPECT_EQ(wave.holeBytes(), 0u);
    EXPECT_EQ(wave.receivedBytes(), handedBack);
    EXPECT_NEAR(static_cast<double>(handedBack), Seconds(stop - start) * kSecond, 0.15 * kSecond);

    // Stopped: nothing more arrives. Reset hands back the two queued
    // buffers, empty, in queue order.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(returns.count(), kFull + 1);
    EXPECT_EQ(wave.receivedBytes(), handedBack);
    ASSERT_EQ(wave.Reset(), IWaveIn::kOk) << wave.error();
    ASSERT_EQ(returns.count(), kFull + 3);
    for (std::size_t i = kFull + 1; i < kFull + 3; ++i) {
        const Returned r = returns.at(i);
        EXPECT_EQ(r.user, i % 3);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_TRUE(r.done);
    }
    EXPECT_EQ(wave.Reset(), IWaveIn::kOk);
    EXPECT_EQ(wave.Stop(), IWaveIn::kOk);
    EXPECT_EQ(returns.count(), kFull + 3) << "nothing was queued any more";
    EXPECT_EQ(wave.Close(), IWaveIn::kOk);
}

// The line comes in pieces; a Stop between two of them must still deliver
// what the source took up to the Stop, or the end of a recording (its last
// words at a manual stop) would be lost. On a line paced as hardware is, the
// pieces arrive 100 ms apart; the Stop comes half a piece after one.
TEST_F(PulseWaveInTest, AStopBetweenTwoPiecesKeepsTheLineUpToTheStop) {
    struct RestoreLinePace {
        ~RestoreLinePace() { VirtualAdapter("line-pace", "20"); }
    } restorePace;
    ASSERT_EQ(VirtualAdapter("line-pace", "250"), 0);
    PulseWaveIn wave(5s, PulseWaveIn::kListeningFragment);
    Returns returns;
    // 1 ms buffers: a piece's arrival shows as a burst of them.
    constexpr std::size_t kMs = kSecond / 1000;
    Buffers buffers(6000, kMs);
    ASSERT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    for (std::size_t i = 0; i < buffers.size(); ++i) ASSERT_EQ(wave.AddBuffer(&buffers[i]), IWaveIn::kOk);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk);
    // Past the first pieces, then just after the arrival of one.
    ASSERT_TRUE(returns.WaitFor(300, 5s));
    const std::size_t before = returns.count();
    ASSERT_TRUE(returns.WaitFor(before + 1, 5s));
    std::this_thread::sleep_for(5ms);  // the rest of its burst
    const std::size_t arrived = returns.count();
    const Clock::time_point pieceAt = returns.at(arrived - 1).at;
    std::this_thread::sleep_until(pieceAt + PulseWaveIn::kListeningFragment / 2);
    const Clock::time_point stopAt = Clock::now();
    ASSERT_EQ(wave.Stop(), IWaveIn::kOk);
    const auto all = returns.all();
    std::size_t after = 0;
    for (std::size_t i = arrived; i < all.size(); ++i) after += all[i].bytes;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(stopAt - pieceAt);
    // A few milliseconds of leeway for the time the test's thread took to
    // see the piece.
    EXPECT_GE(after / kMs + 5, static_cast<std::size_t>(waited.count()))
        << "the Stop came " << waited.count() << " ms after a piece, and only " << after / kMs
        << " ms of the line after that piece arrived";
    EXPECT_EQ(wave.Close(), IWaveIn::kOk);
}

// The recorder's pre-roll listens with the long pieces, everything else with
// the short ones: both keep every byte in order and hand back what Stop
// leaves partly filled.
class PulseWaveInFragments : public PulseWaveInTest,
                             public ::testing::WithParamInterface<std::chrono::milliseconds> {};

INSTANTIATE_TEST_SUITE_P(Fragments, PulseWaveInFragments,
                         ::testing::Values(PulseWaveIn::kShortFragment,
                                           PulseWaveIn::kListeningFragment),
                         [](const auto& info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

TEST_P(PulseWaveInFragments, CaptureRunsOnlyBetweenStartAndStopAndFillsAcrossBufferBoundaries) {
    PulseWaveIn wave(5s, GetParam());
    Returns returns;
    ASSERT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    // Buffers of 250 ms less a frame: the stream's pieces straddle their ends.
    constexpr std::size_t kSize = kSecond / 4 - 4;
    Buffers buffers(4, kSize);
    for (std::size_t i = 0; i < buffers.size(); ++i) ASSERT_EQ(wave.AddBuffer(&buffers[i]), 0);

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(returns.count(), 0u);
    EXPECT_EQ(wave.receivedBytes(), 0u) << "captured before Start";

    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    ASSERT_TRUE(returns.WaitFor(2, 3s));
    ASSERT_EQ(wave.Stop(), IWaveIn::kOk) << wave.error();
    // Two full buffers and the one being filled.
    ASSERT_EQ(returns.count(), 3u);
    EXPECT_EQ(returns.at(0).bytes, kSize);
    EXPECT_EQ(returns.at(1).bytes, kSize);
    EXPECT_EQ(returns.at(2).user, 2u);
    const std::uint64_t atStop = wave.receivedBytes();
    EXPECT_EQ(atStop, 2 * kSize + returns.at(2).bytes);

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(wave.receivedBytes(), atStop) << "captured after Stop";
    EXPECT_EQ(returns.count(), 3u);

    // Started again, the queue goes on: the last buffer, then the first two
    // queued again; one more than the queue holds would be dropped.
    ASSERT_EQ(wave.AddBuffer(&buffers[0]), IWaveIn::kOk);
    ASSERT_EQ(wave.AddBuffer(&buffers[1]), IWaveIn::kOk);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    ASSERT_TRUE(returns.WaitFor(6, 3s));
    EXPECT_EQ(returns.at(3).user, 3u);
    EXPECT_EQ(returns.at(4).user, 0u);
    EXPECT_EQ(returns.at(5).user, 1u);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(returns.at(i).bytes, kSize);
    // With nothing queued the line's bytes are lost, and counted.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(wave.Stop(), IWaveIn::kOk) << wave.error();
    EXPECT_EQ(returns.count(), 6u) << "nothing was being filled";
    EXPECT_GT(wave.droppedBytes(), 0u);
    EXPECT_EQ(wave.receivedBytes(), 5 * kSize + returns.at(2).bytes + wave.droppedBytes());

    // Closing while capturing drops the queued buffers without a callback.
    ASSERT_EQ(wave.AddBuffer(&buffers[2]), IWaveIn::kOk);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(wave.Close(), IWaveIn::kOk);
    const std::size_t atClose = returns.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(returns.count(), atClose);
    EXPECT_FALSE(buffers[2].done);
}

TEST_F(PulseWaveInTest, AFedCallIsHeardInTheCapturedBuffers) {
    PulseWaveIn wave;
    Returns returns;
    ASSERT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    Buffers buffers(3, kSecond);
    for (std::size_t i = 0; i < buffers.size(); ++i) ASSERT_EQ(wave.AddBuffer(&buffers[i]), 0);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();

    std::atomic<bool> played{false};
    int fed = -1;
    std::thread feed([&] {
        fed = VirtualAdapter("feed", "'Hello, this is a test call.'");
        played = true;
    });
    // Keep capturing until the call has been played, and a second more.
    const Clock::time_point deadline = Clock::now() + 20s;
    std::size_t seen = 0;
    std::size_t afterPlayed = 0;
    while (Clock::now() < deadline && afterPlayed < 2) {
        if (!returns.WaitFor(seen + 1, 3s)) break;
        ASSERT_EQ(wave.AddBuffer(returns.at(seen).buffer), IWaveIn::kOk);
        ++seen;
        if (played) ++afterPlayed;
    }
    feed.join();
    EXPECT_EQ(fed, 0);
    EXPECT_EQ(afterPlayed, 2u) << "capture did not go on while the call was played";
    int peak = 0;
    for (const Returned& r : returns.all()) {
        EXPECT_EQ(r.bytes, kSecond);
        peak = std::max(peak, r.peak);
    }
    EXPECT_GT(peak, 1000) << "the call was not heard";
    EXPECT_EQ(wave.droppedBytes(), 0u);
    EXPECT_EQ(wave.Reset(), IWaveIn::kOk);
    EXPECT_EQ(wave.Close(), IWaveIn::kOk);
}

TEST_F(PulseWaveInTest, AnUnpluggedAdapterEndsTheStreamAndStopResetCloseStillReturn) {
    PulseWaveIn wave;
    Returns returns;
    ASSERT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    Buffers buffers(3, kSecond);
    for (std::size_t i = 0; i < buffers.size(); ++i) ASSERT_EQ(wave.AddBuffer(&buffers[i]), 0);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    ASSERT_TRUE(returns.WaitFor(1, 3s));
    std::this_thread::sleep_for(300ms);  // the second buffer is being filled

    RestoreAdapter restore;
    ASSERT_EQ(VirtualAdapter("remove"), 0);
    const Clock::time_point removed = Clock::now();
    while (!wave.streamFailed() && Clock::now() - removed < 5s) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(wave.streamFailed()) << "the stream was moved to another source";
    EXPECT_NE(wave.error().find("killed"), std::string::npos) << wave.error();

    EXPECT_EQ(Bounded(3s, [&] { return wave.Stop(); }, "Stop"), IWaveIn::kOk);
    ASSERT_EQ(returns.count(), 2u);
    EXPECT_EQ(returns.at(1).user, 1u);
    EXPECT_GT(returns.at(1).bytes, 0u);
    EXPECT_LT(returns.at(1).bytes, kSecond);
    EXPECT_EQ(Bounded(3s, [&] { return wave.Start(); }, "Start"), IWaveIn::kFailed);
    EXPECT_EQ(Bounded(3s, [&] { return wave.Reset(); }, "Reset"), IWaveIn::kOk);
    ASSERT_EQ(returns.count(), 3u);
    EXPECT_EQ(returns.at(2).user, 2u);
    EXPECT_EQ(Bounded(3s, [&] { return wave.Close(); }, "Close"), IWaveIn::kOk);
    EXPECT_FALSE(wave.IsOpen());

    // The unplugged mic's index is gone; plugged in again it has a new one,
    // on which capture works again.
    EXPECT_EQ(wave.Open(mic, kLine, returns.callback()), IWaveIn::kNoDevice);
    ASSERT_EQ(VirtualAdapter("restore"), 0);
    const auto again = MicIndex();
    ASSERT_TRUE(again);
    EXPECT_NE(*again, mic);
    ASSERT_EQ(wave.Open(*again, kLine, returns.callback()), IWaveIn::kOk) << wave.error();
    ASSERT_EQ(wave.AddBuffer(&buffers[0]), IWaveIn::kOk);
    ASSERT_EQ(wave.Start(), IWaveIn::kOk) << wave.error();
    ASSERT_TRUE(returns.WaitFor(4, 3s));
    EXPECT_EQ(returns.at(3).bytes, kSecond);
    EXPECT_EQ(wave.Close(), IWaveIn::kOk);
}

}  // namespace
}  // namespace km7t
