// The wave-out layer on the virtual adapter's private sound server
// (tools/virtual-adapter, started by the CTest fixtures): a counting
// pattern played on its speaker "Speaker (KM-7T_00123)" is heard on the
// sink's monitor (SpeakerMonitor.h), which shows what was played and when.
// The speaker unplugged, a server killed and blocks larger than the server
// keeps: WaveOutPulseFaultsTest.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "SpeakerMonitor.h"
#include "TestSupport.h"
#include "WaveOutPulseSupport.h"
#include "platform/PulseWaveOut.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using namespace test;  // the pattern, the monitor recorder, the adapter's script

TEST_F(PulseWaveOutTest, OpenTakesOnlyAnExistingSinkAndAPcmFormatAndCloseDropsTheQueue) {
    MonitorRecorder monitor;  // the speaker's clock
    ASSERT_TRUE(monitor.Start("km7t_speaker.monitor"));
    PulseWaveOut out;
    Returns returns;
    const auto onDone = [&](WaveBuffer* b) { returns.Add(*b, 0); };
    std::atomic<int> failures{0};
    const auto onFailed = [&] { ++failures; };
    Blocks blocks(2, kSecond / 10);
    EXPECT_EQ(out.Write(&blocks[0]), IWaveOut::kNotOpen);
    EXPECT_EQ(out.Reset(), IWaveOut::kNotOpen);
    EXPECT_EQ(out.Close(), IWaveOut::kNotOpen);
    EXPECT_FALSE(out.IsOpen());

    EXPECT_EQ(out.Open(speaker + 1000, kLine, onDone, onFailed), IWaveOut::kNoDevice);
    EXPECT_FALSE(out.error().empty());
    EXPECT_EQ(out.Open(PA_INVALID_INDEX, kLine, onDone, onFailed), IWaveOut::kNoDevice);
    const WaveFormatRecord float44{3, 2, 44100, 352800, 8, 32, 0};
    EXPECT_EQ(out.Open(speaker, float44, onDone, onFailed), IWaveOut::kBadFormat);
    const WaveFormatRecord pcm24{1, 2, 8000, 48000, 6, 24, 0};
    EXPECT_EQ(out.Open(speaker, pcm24, onDone, onFailed), IWaveOut::kBadFormat);
    const WaveFormatRecord wrongBlockAlign{1, 2, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(out.Open(speaker, wrongBlockAlign, onDone, onFailed), IWaveOut::kBadFormat);
    EXPECT_FALSE(out.IsOpen());

    // 8-bit mono plays too (unsigned samples, silence 0x80).
    const WaveFormatRecord mono8{1, 1, 8000, 8000, 1, 8, 0};
    ASSERT_EQ(out.Open(speaker, mono8, onDone, onFailed), IWaveOut::kOk) << out.error();
    EXPECT_EQ(out.Open(speaker, kLine, onDone, onFailed), IWaveOut::kFailed) << "open already";
    std::fill(blocks[0].data, blocks[0].data + blocks[0].length, 0x80);
    ASSERT_EQ(out.Write(&blocks[0]), IWaveOut::kOk) << out.error();
    ASSERT_TRUE(returns.WaitFor(1, 3s)) << "a 100 ms block did not come back";
    EXPECT_TRUE(returns.all()[0].done);
    EXPECT_EQ(out.Close(), IWaveOut::kOk);

    // Whole frames only, and a block is queued once.
    ASSERT_EQ(out.Open(speaker, kLine, onDone, onFailed), IWaveOut::kOk) << out.error();
    WaveBuffer odd{blocks[1].data, 6};
    EXPECT_EQ(out.Write(&odd), IWaveOut::kFailed);
    FillPattern(blocks[0], 0);
    FillPattern(blocks[1], 800);
    ASSERT_EQ(out.Write(&blocks[0]), IWaveOut::kOk) << out.error();
    EXPECT_EQ(out.Write(&blocks[0]), IWaveOut::kFailed) << "queued twice";
    ASSERT_EQ(out.Write(&blocks[1]), IWaveOut::kOk) << out.error();
    EXPECT_FALSE(blocks[0].done);

    // Closed while both still play: dropped without a callback, then or later.
    const std::size_t before = returns.count();
    ASSERT_EQ(out.Close(), IWaveOut::kOk);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.Close(), IWaveOut::kNotOpen);
    // Half a second of the speaker's time: longer than both blocks would play.
    ASSERT_TRUE(monitor.WaitForBytes(monitor.bytes() + kSecond / 2, 3000ms));
    EXPECT_EQ(returns.count(), before);
    EXPECT_FALSE(blocks[0].done);
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(PulseWaveOutTest, BlocksPlayBackToBackInOrderAndComeBackOnlyOncePlayedWhileRefilled) {
    const ExactFormat x = Exact();  // heard sample for sample
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.Start("km7t_speaker.monitor", x.format.nSamplesPerSec));
    ASSERT_TRUE(monitor.WaitForBytes(x.second / 10, 3000ms)) << "the monitor records nothing";

    // Six seconds through three one-second blocks, each refilled with the next
    // second and queued again from inside the done callback, as the playback
    // engine does; the last three come back with nothing more written.
    constexpr std::size_t kSeconds = 6;
    PulseWaveOut out;
    Returns returns;
    Blocks blocks(3, x.second);
    std::size_t nextSecond = 3;  // only the callback touches it after the start
    std::vector<int> refills;
    std::atomic<int> failures{0};
    ASSERT_EQ(out.Open(
                  speaker, x.format,
                  [&](WaveBuffer* b) {
                      returns.Add(*b, monitor.bytes());
                      if (nextSecond < kSeconds) {
                          FillPattern(*b, nextSecond++ * x.framesPerSecond);
                          refills.push_back(out.Write(b));
                      }
                  },
                  [&] { ++failures; }),
              IWaveOut::kOk)
        << out.error();
    for (std::size_t i = 0; i < 3; ++i) {
        FillPattern(blocks[i], i * x.framesPerSecond);
        ASSERT_EQ(out.Write(&blocks[i]), IWaveOut::kOk) << out.error();
    }
    const SteadyClock::time_point written = SteadyClock::now();
    ASSERT_TRUE(returns.WaitFor(kSeconds, 10s))
        << "only " << returns.count() << " of " << kSeconds << " blocks came back";
    const SteadyClock::time_point allBack = SteadyClock::now();
    // The monitor a little further, so that it holds all that was played.
    ASSERT_TRUE(monitor.WaitForBytes(monitor.bytes() + x.second / 4, 3000ms));
    const std::vector<std::uint8_t> heard = monitor.data();
    EXPECT_EQ(refills, std::vector<int>(3, IWaveOut::kOk));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(out.Failed());

    // Heard complete and in order: the pattern's six seconds without a gap
    // or a repeat, then silence again.
    const auto run = FindRun(heard, 0);
    ASSERT_TRUE(run) << "the pattern was not heard on the speaker";
    EXPECT_LE(run->missing, x.monitorMayMissFrames);
    EXPECT_EQ(run->missing + run->frames, kSeconds * x.framesPerSecond)
        << "the sound differs from the blocks " << SecondsOf(x, (run->missing + run->frames) * kFrame)
        << " s into the playback";
    EXPECT_FALSE(FirstSound(heard, run->at + run->missing + run->frames))
        << "something was heard after the blocks";

    // Handed back in order, done, on libpulse's thread, each no earlier than
    // its last byte was heard and not much later; the time between its
    // first sound and each block's return is at least the sound's length.
    const std::vector<Returned> back = returns.all();
    const std::size_t startByte = run->at * kFrame;
    const SteadyClock::time_point firstHeard =
        monitor.ArrivalOf((run->at + run->missing + 1) * kFrame);
    EXPECT_LT(Seconds(firstHeard - written), 0.5) << "playback started late";
    for (std::size_t k = 0; k < kSeconds; ++k) {
        const Returned& r = back[k];
        EXPECT_EQ(r.user, k * x.framesPerSecond) << "block " << k;
        EXPECT_TRUE(r.done);
        EXPECT_NE(r.thread, std::this_thread::get_id());
        const std::size_t end = startByte + (k + 1) * x.second;
        // How far the monitor had got past the block's end when it came back.
        const double ahead =
            SecondsOf(x, static_cast<std::int64_t>(r.monitorBytes) - static_cast<std::int64_t>(end));
        EXPECT_GE(ahead, -kMonitorSlack) << "block " << k << " came back before it was played";
        EXPECT_GE(Seconds(r.at - firstHeard), (k + 1) - kMonitorSlack) << "block " << k;
        EXPECT_LT(Seconds(r.at - monitor.ArrivalOf(end)), 0.3)
            << "block " << k << " came back late";
    }
    EXPECT_LT(Seconds(allBack - written), kSeconds + 1.0);
    EXPECT_EQ(out.Close(), IWaveOut::kOk);
}

TEST_F(PulseWaveOutTest, ResetStopsAtOnceHandsBackEveryBlockAndPlaybackGoesOnAfterIt) {
    const ExactFormat x = Exact();  // heard sample for sample
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.Start("km7t_speaker.monitor", x.format.nSamplesPerSec));
    ASSERT_TRUE(monitor.WaitForBytes(x.second / 10, 3000ms)) << "the monitor records nothing";

    PulseWaveOut out;
    Returns returns;
    ASSERT_EQ(out.Open(
                  speaker, x.format, [&](WaveBuffer* b) { returns.Add(*b, monitor.bytes()); },
                  [] {}),
              IWaveOut::kOk)
        << out.error();
    Blocks blocks(3, x.second);
    for (std::size_t i = 0; i < 3; ++i) {
        FillPattern(blocks[i], i * x.framesPerSecond);
        ASSERT_EQ(out.Write(&blocks[i]), IWaveOut::kOk) << out.error();
    }
    // Half-way through the second block.
    ASSERT_TRUE(returns.WaitFor(1, 3s));
    const auto start = FindRun(monitor.data(), 0);
    ASSERT_TRUE(start);
    const std::size_t startByte = start->at * kFrame;
    ASSERT_TRUE(monitor.WaitForBytes(startByte + x.second * 3 / 2, 3000ms));

    const std::size_t heardAtReset = monitor.bytes();
    std::thread::id resetThread;
    ASSERT_EQ(Bounded(
                  3s,
                  [&] {
                      resetThread = std::this_thread::get_id();
                      return out.Reset();
                  },
                  "Reset"),
              IWaveOut::kOk)
        << out.error();
    const std::size_t heardAfterReset = monitor.bytes();
    // Both blocks still queued came back, in order, on the thread that
    // called Reset, before it returned.
    const std::vector<Returned> back = returns.all();
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(back[k].user, k * x.framesPerSecond);
        EXPECT_TRUE(back[k].done);
        EXPECT_EQ(back[k].thread, resetThread);
        EXPECT_LE(back[k].monitorBytes, heardAfterReset);
    }

    // The sound stopped: at most what the sink had taken already (its
    // latency, well under 0.2 s) is heard after the Reset, then silence.
    ASSERT_TRUE(monitor.WaitForBytes(heardAfterReset + x.second / 2, 3000ms));
    std::vector<std::uint8_t> heard = monitor.data();
    const auto run = FindRun(heard, 0);
    ASSERT_TRUE(run);
    const std::size_t played = run->missing + run->frames;
    const double afterReset = SecondsOf(x, static_cast<std::int64_t>(startByte + played * kFrame) -
                                        static_cast<std::int64_t>(heardAtReset));
    EXPECT_LT(afterReset, 0.2) << "the sound went on after Reset";
    EXPECT_GT(played, x.framesPerSecond) << "the second block had begun to play";
    EXPECT_FALSE(FirstSound(heard, run->at + played)) << "something was heard after the Reset";
    EXPECT_EQ(returns.count(), 3u) << "a block came back after Reset";

    // The device plays on: half a second more of the pattern (from frame
    // 40000 on), heard whole, and handed back once heard.
    WaveBuffer half{blocks[0].data, x.second / 2};
    FillPattern(half, 5 * x.framesPerSecond);
    ASSERT_EQ(out.Write(&half), IWaveOut::kOk) << out.error();
    ASSERT_TRUE(returns.WaitFor(4, 3s)) << "the block after the Reset did not come back";
    const Returned again = returns.all()[3];
    ASSERT_TRUE(monitor.WaitForBytes(monitor.bytes() + x.second / 4, 3000ms));
    heard = monitor.data();
    const auto second = FindRun(heard, 5 * x.framesPerSecond, run->at + played);
    ASSERT_TRUE(second) << "the block after the Reset was not heard";
    EXPECT_LE(second->missing, x.monitorMayMissFrames);
    EXPECT_EQ(second->missing + second->frames, x.framesPerSecond / 2);
    EXPECT_FALSE(FirstSound(heard, second->at + x.framesPerSecond / 2));
    const std::size_t end = second->at * kFrame + x.second / 2;
    EXPECT_GE(SecondsOf(x, static_cast<std::int64_t>(again.monitorBytes) -
                        static_cast<std::int64_t>(end)),
              -kMonitorSlack)
        << "the block after the Reset came back before it was played";
    EXPECT_LT(Seconds(again.at - monitor.ArrivalOf(end)), 0.3)
        << "the block after the Reset came back late";
    EXPECT_NE(again.thread, std::this_thread::get_id());

    // A Reset with nothing queued hands back nothing.
    EXPECT_EQ(out.Reset(), IWaveOut::kOk);
    EXPECT_EQ(returns.count(), 4u);
    EXPECT_EQ(out.Close(), IWaveOut::kOk);
}

}  // namespace
}  // namespace km7t
