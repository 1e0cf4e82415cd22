// The listening capture device: recordings begin with the line from before
// their start, and the live stream follows without a byte lost or repeated.
#include "audio/PreRollWaveIn.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fakes/FakeWaveIn.h"

namespace km7t {
namespace {

constexpr std::size_t kSecond = 32000;  // 8 kHz, stereo, 16-bit
const WaveFormatRecord kFormat{1, 2, 8000, kSecond, 4, 16, 0};

// The line as a stream of bytes that never repeats within a minute: byte n
// of the stream holds a value derived from n, so any loss, repeat or swap
// shows.
std::uint8_t LineByte(std::size_t n) {
    return static_cast<std::uint8_t>((n * 7 + n / 251) & 0xFF);
}

class PreRollWaveInTest : public ::testing::Test {
protected:
    // Plays `bytes` more of the line into the device, in pieces of `chunk`.
    void Play(std::size_t bytes, std::size_t chunk = 640) {
        std::vector<std::uint8_t> data(bytes);
        for (std::size_t i = 0; i < bytes; ++i) data[i] = LineByte(m_played + i);
        for (std::size_t at = 0; at < bytes; at += chunk)
            device.Feed(data.data() + at, std::min(chunk, bytes - at));
        m_played += bytes;
    }

    // The caller: three one-second buffers; every buffer handed back is
    // kept and, as the capture engine does, queued again.
    void OpenAndStart() {
        ASSERT_EQ(waveIn.Open(5, kFormat, [this](WaveBuffer* b) { done.push_back(b); }),
                  IWaveIn::kOk);
        for (auto& m : memory) m.assign(kSecond, 0);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            buffers[i] = WaveBuffer{memory[i].data(), kSecond, 0, i, false};
            ASSERT_EQ(waveIn.AddBuffer(&buffers[i]), IWaveIn::kOk);
        }
        ASSERT_EQ(waveIn.Start(), IWaveIn::kOk);
    }

    // Collects what the buffers handed back hold, queuing each again.
    void Collect(bool requeue = true) {
        while (!done.empty()) {
            WaveBuffer* b = done.front();
            done.erase(done.begin());
            recorded.insert(recorded.end(), b->data, b->data + b->bytesRecorded);
            if (requeue) waveIn.AddBuffer(b);
        }
    }

    // The recorded bytes are the line from stream position `from` on.
    ::testing::AssertionResult RecordedFrom(std::size_t from) const {
        for (std::size_t i = 0; i < recorded.size(); ++i)
            if (recorded[i] != LineByte(from + i))
                return ::testing::AssertionFailure() << "byte " << i << " of " << recorded.size();
        return ::testing::AssertionSuccess();
    }

    test::FakeWaveIn device;
    PreRollWaveIn waveIn{device};
    std::array<std::vector<std::uint8_t>, 3> memory;
    std::array<WaveBuffer, 3> buffers{};
    std::vector<WaveBuffer*> done;
    std::vector<std::uint8_t> recorded;
    std::size_t m_played = 0;
};

TEST_F(PreRollWaveInTest, ARecordingBeginsWithTheLastSecondsAndGoesOnSeamlessly) {
    ASSERT_EQ(waveIn.Listen(5, kFormat, 2), IWaveIn::kOk);
    EXPECT_EQ(device.openedId, 5u);
    Play(5 * kSecond);  // five seconds of line while idle
    OpenAndStart();
    EXPECT_EQ(waveIn.LeadBytes(), 2 * kSecond);
    Play(kSecond + 1000, 333);  // odd pieces: frames split across calls
    Collect();
    ASSERT_EQ(waveIn.Stop(), IWaveIn::kOk);  // flushes the device's partial piece
    ASSERT_EQ(waveIn.Reset(), IWaveIn::kOk);
    Collect(false);
    EXPECT_EQ(recorded.size(), 3 * kSecond + 1000) << "two seconds before, everything after";
    EXPECT_TRUE(RecordedFrom(3 * kSecond));
    EXPECT_EQ(waveIn.droppedBytes(), 0u);
}

TEST_F(PreRollWaveInTest, TheNextRecordingTakesOnlyWhatCameAfterThePreviousOne) {
    ASSERT_EQ(waveIn.Listen(5, kFormat, 2), IWaveIn::kOk);
    Play(3 * kSecond);
    OpenAndStart();
    Play(kSecond);
    Collect();
    waveIn.Stop();
    waveIn.Reset();
    waveIn.Close();
    EXPECT_TRUE(device.IsOpen()) << "the device keeps listening";
    recorded.clear();
    done.clear();
    const std::size_t after = m_played;
    Play(9600);  // 300 ms between the two recordings
    OpenAndStart();
    EXPECT_EQ(waveIn.LeadBytes(), 9600u);
    Play(kSecond);
    Collect();
    waveIn.Stop();
    waveIn.Reset();
    Collect(false);
    EXPECT_EQ(recorded.size(), 9600 + kSecond);
    EXPECT_TRUE(RecordedFrom(after));
}

// Ten seconds of lead with three one-second buffers: the lead waits in the
// store and goes out as the buffers come back, the live stream behind it.
TEST_F(PreRollWaveInTest, ALeadLongerThanTheQueuedBuffersArrivesWholeAndInOrder) {
    ASSERT_EQ(waveIn.Listen(5, kFormat, PreRollWaveIn::kMaxSeconds), IWaveIn::kOk);
    Play(12 * kSecond);
    OpenAndStart();
    EXPECT_EQ(waveIn.LeadBytes(), 10 * kSecond);
    for (int i = 0; i < 4; ++i) {
        Play(kSecond / 2);
        Collect();
    }
    waveIn.Stop();
    waveIn.Reset();
    Collect(false);
    EXPECT_EQ(recorded.size(), 12 * kSecond);
    EXPECT_TRUE(RecordedFrom(2 * kSecond));
    EXPECT_EQ(waveIn.droppedBytes(), 0u);
}

TEST_F(PreRollWaveInTest, WithoutListeningTheCallerHasTheDeviceItself) {
    ASSERT_EQ(waveIn.Listen(5, kFormat, 0), IWaveIn::kOk);
    EXPECT_FALSE(device.IsOpen()) << "0 seconds: nothing is kept, nothing opened";
    OpenAndStart();
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(waveIn.LeadBytes(), 0u);
    Play(kSecond);
    Collect(false);
    EXPECT_EQ(recorded.size(), kSecond);
    EXPECT_TRUE(RecordedFrom(0));
    waveIn.Close();
    EXPECT_FALSE(device.IsOpen());
}

// A device that went away (the adapter unplugged and plugged in again) or
// another device id: the recording opens it afresh instead of waiting on a
// stream that delivers nothing.
TEST_F(PreRollWaveInTest, AFailedOrOtherDeviceIsOpenedAgain) {
    ASSERT_EQ(waveIn.Listen(5, kFormat, 2), IWaveIn::kOk);
    Play(kSecond);
    device.failed = true;
    const int closesBefore = device.closes;
    ASSERT_EQ(waveIn.Open(5, kFormat, [](WaveBuffer*) {}), IWaveIn::kOk);
    EXPECT_EQ(device.closes, closesBefore + 1);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(waveIn.listening());
    EXPECT_EQ(waveIn.Start(), IWaveIn::kFailed) << "still failed: the start says so";
    device.failed = false;
    waveIn.Close();
    ASSERT_EQ(waveIn.Open(9, kFormat, [](WaveBuffer*) {}), IWaveIn::kOk);
    EXPECT_EQ(device.openedId, 9u);
    EXPECT_TRUE(waveIn.listening());
}

}  // namespace
}  // namespace km7t
