// The wave-out layer on the virtual adapter when things go wrong: the
// speaker unplugged during a playback, the sound server killed, and blocks
// larger than the server keeps of a stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SpeakerMonitor.h"
#include "TestSupport.h"
#include "VirtualAdapter.h"
#include "WaveOutPulseSupport.h"
#include "platform/PulseWaveOut.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using namespace test;  // the pattern, the monitor recorder, the adapter's script

TEST_F(PulseWaveOutTest, AnUnpluggedSpeakerFailsThePlaybackOnceAndTheSoundDoesNotMove) {
    // The other sink, where a moved stream would go (it becomes the default).
    MonitorRecorder elsewhere;
    ASSERT_TRUE(elsewhere.Start("km7t_feed.monitor"));
    PulseWaveOut out;
    Returns returns;
    std::atomic<int> failures{0};
    std::atomic<bool> failedOnOtherThread{false};
    const std::thread::id self = std::this_thread::get_id();
    ASSERT_EQ(out.Open(
                  speaker, kLine, [&](WaveBuffer* b) { returns.Add(*b, 0); },
                  [&] {
                      ++failures;
                      failedOnOtherThread = std::this_thread::get_id() != self;
                  }),
              IWaveOut::kOk)
        << out.error();
    Blocks blocks(3, kSecond);
    for (std::size_t i = 0; i < 3; ++i) {
        FillPattern(blocks[i], i * kFramesPerSecond);
        ASSERT_EQ(out.Write(&blocks[i]), IWaveOut::kOk) << out.error();
    }
    ASSERT_TRUE(returns.WaitFor(1, 3s));

    RestoreAdapter restore;
    ASSERT_EQ(VirtualAdapter("remove-speaker"), 0);
    ASSERT_TRUE(WaitFor([&] { return failures.load() > 0; }, 5000ms))
        << "the stream did not fail: moved to another sink?";
    const std::size_t elsewhereAtFailure = elsewhere.bytes();
    EXPECT_TRUE(failedOnOtherThread.load());
    EXPECT_TRUE(out.Failed());
    EXPECT_NE(out.error().find("killed"), std::string::npos) << out.error();

    // Nothing comes back by itself, the failure is told once, and the two
    // blocks left are not heard anywhere else (1.5 s: longer than they play).
    ASSERT_TRUE(elsewhere.WaitForBytes(elsewhereAtFailure + kSecond * 3 / 2, 3000ms));
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(returns.count(), 1u);
    EXPECT_FALSE(FirstSound(elsewhere.data())) << "the sound moved to another sink";

    EXPECT_EQ(Bounded(3s, [&] { return out.Write(&blocks[0]); }, "Write"), IWaveOut::kFailed);
    EXPECT_EQ(Bounded(3s, [&] { return out.Reset(); }, "Reset"), IWaveOut::kOk);
    ASSERT_EQ(returns.count(), 3u) << "Reset hands back the blocks left";
    EXPECT_EQ(returns.all()[1].user, kFramesPerSecond);
    EXPECT_EQ(returns.all()[2].user, 2 * kFramesPerSecond);
    EXPECT_EQ(Bounded(3s, [&] { return out.Close(); }, "Close"), IWaveOut::kOk);
    EXPECT_EQ(failures.load(), 1);

    // Gone from the server; plugged in again it has a new index, where
    // playback works again.
    EXPECT_EQ(out.Open(speaker, kLine, nullptr, nullptr), IWaveOut::kNoDevice);
    ASSERT_EQ(VirtualAdapter("restore"), 0);
    const auto again = SpeakerIndex();
    ASSERT_TRUE(again);
    EXPECT_NE(*again, speaker);
    ASSERT_EQ(out.Open(*again, kLine, [&](WaveBuffer* b) { returns.Add(*b, 0); }, nullptr),
              IWaveOut::kOk)
        << out.error();
    WaveBuffer tenth{blocks[0].data, kSecond / 10};
    ASSERT_EQ(out.Write(&tenth), IWaveOut::kOk) << out.error();
    EXPECT_TRUE(returns.WaitFor(4, 3s));
    EXPECT_EQ(out.Close(), IWaveOut::kOk);
}

TEST_F(PulseWaveOutTest, BlocksLargerThanTheServersQueuePlayWhole) {
    // 192 kHz, 8 channels: 3 MB a second, so two one-second blocks are more
    // than the server keeps of a stream (4 MB); the rest has to follow as the
    // server plays, or it is lost. A constant level on every channel sounds
    // as a constant level on the monitor for as long as it plays. The
    // monitor resamples it to the line's rate, and the resampler rings for a
    // few frames at either edge (values of ±2 crossing zero, on PipeWire), so
    // the sound is where the level is above half of what it holds.
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.Start("km7t_speaker.monitor"));
    ASSERT_TRUE(monitor.WaitForBytes(kSecond / 10, 3000ms));
    const WaveFormatRecord wide{1, 8, 192000, 3072000, 16, 16, 0};
    PulseWaveOut out;
    Returns returns;
    ASSERT_EQ(out.Open(speaker, wide, [&](WaveBuffer* b) { returns.Add(*b, 0); }, nullptr),
              IWaveOut::kOk)
        << out.error();
    Blocks blocks(2, wide.nAvgBytesPerSec);
    const std::int16_t level = 8000;
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t b = 0; b < blocks[i].length; b += 2)
            std::memcpy(blocks[i].data + b, &level, sizeof level);
        blocks[i].user = i;
        ASSERT_EQ(out.Write(&blocks[i]), IWaveOut::kOk) << out.error();
    }
    ASSERT_TRUE(returns.WaitFor(2, 6s));
    EXPECT_EQ(returns.all()[0].user, 0u);
    EXPECT_EQ(returns.all()[1].user, 1u);
    ASSERT_TRUE(monitor.WaitForBytes(monitor.bytes() + kSecond / 4, 3000ms));
    const std::vector<std::uint8_t> heard = monitor.data();
    const std::size_t frames = heard.size() / kFrame;
    const auto first = FirstSound(heard);
    ASSERT_TRUE(first) << "nothing was heard";
    ASSERT_LT(*first + kFramesPerSecond, frames);
    const int held = std::abs(SampleAt(heard, *first + kFramesPerSecond, 0));
    ASSERT_GT(held, 1000) << "the level a second into the sound";
    const auto loud = [&](std::size_t f) { return std::abs(SampleAt(heard, f, 0)) * 2 > held; };
    std::size_t start = *first;
    while (start < frames && !loud(start)) ++start;
    std::size_t end = start;
    while (end < frames && loud(end)) ++end;
    EXPECT_NEAR(static_cast<double>(end - start) / kFramesPerSecond, 2.0, 0.05)
        << "the sound broke off";
    std::size_t after = end;
    while (after < frames && !loud(after)) ++after;
    EXPECT_EQ(after, frames) << "the sound broke off and came back at frame " << after;
    EXPECT_EQ(out.Close(), IWaveOut::kOk);
}

// Starts the daemon again however the test ends, should it be down.
struct RestartServer {
    ~RestartServer() {
        if (VirtualAdapter("env", ">/dev/null 2>&1") != 0) VirtualAdapter("start", ">/dev/null");
    }
};

TEST_F(PulseWaveOutTest, AKilledServerFailsThePlaybackOnce) {
    PulseWaveOut out;
    Returns returns;
    std::atomic<int> failures{0};
    ASSERT_EQ(out.Open(
                  speaker, kLine, [&](WaveBuffer* b) { returns.Add(*b, 0); },
                  [&] { ++failures; }),
              IWaveOut::kOk)
        << out.error();
    Blocks blocks(2, kSecond);
    ASSERT_EQ(out.Write(&blocks[0]), IWaveOut::kOk) << out.error();
    ASSERT_EQ(out.Write(&blocks[1]), IWaveOut::kOk) << out.error();

    RestartServer restart;
    const char* dir = std::getenv("KM7T_VA_DIR");
    ASSERT_EQ(std::system((std::string("kill -KILL \"$(cat '") + dir + "/pid')\"").c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return failures.load() > 0; }, 5000ms))
        << "the playback did not notice that its server ended";
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(Bounded(3s, [&] { return out.Write(&blocks[0]); }, "Write"), IWaveOut::kFailed);
    EXPECT_EQ(Bounded(3s, [&] { return out.Reset(); }, "Reset"), IWaveOut::kOk);
    EXPECT_EQ(returns.count(), 2u);
    EXPECT_EQ(Bounded(3s, [&] { return out.Close(); }, "Close"), IWaveOut::kOk);
    EXPECT_EQ(failures.load(), 1);
}

}  // namespace
}  // namespace km7t
