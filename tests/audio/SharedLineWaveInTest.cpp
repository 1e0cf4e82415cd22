// The pre-roll on the device library's line: the voice watch's stream,
// shared, instead of a stream of the recorder's own. The line arrives in the
// library's pieces; a recording must begin with the kept seconds and go on
// without a sample lost or repeated, also across a Stop that falls inside a
// piece.
#include "audio/SharedLineWaveIn.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/PreRollWaveIn.h"
#include "fakes/FakeDevices.h"
#include "fakes/FakeWaveIn.h"

namespace km7t {
namespace {

constexpr std::size_t kSecond = 32000;  // 8 kHz, stereo, 16-bit
constexpr std::uint32_t kFrames = 8000;  // frames a second
const WaveFormatRecord kFormat{1, 2, 8000, kSecond, 4, 16, 0};
constexpr std::uint32_t kMic = 5;
constexpr KM7T_LINE_INFO kLine{kMic, 8000, 2, 16};

// Sample n of the line (both channels numbered through): never repeats
// within a minute, so a loss, repeat or swap shows.
std::int16_t LineSample(std::size_t n) {
    return static_cast<std::int16_t>((n * 7 + n / 251) & 0x7FFF);
}

struct OpenCase {
    const char* name;
    bool shared;
    KM7T_LINE_INFO line;
    WaveFormatRecord format;
    int result;
};

// Only the library's own device and format can be served; anything else is
// refused, so that the pre-roll takes a stream of its own, and the tap is
// taken back at once.
TEST(SharedLineWaveIn, OpensOnlyOnTheLibrarysOwnDeviceAndFormat) {
    const OpenCase cases[] = {
        {"library without a shared line", false, kLine, kFormat, IWaveIn::kNoDevice},
        {"another source", true, {kMic + 1, 8000, 2, 16}, kFormat, IWaveIn::kNoDevice},
        {"mono", true, kLine, {1, 1, 8000, 16000, 2, 16, 0}, IWaveIn::kBadFormat},
        {"16 kHz", true, kLine, {1, 2, 16000, 64000, 4, 16, 0}, IWaveIn::kBadFormat},
        {"8-bit", true, kLine, {1, 2, 8000, 16000, 2, 8, 0}, IWaveIn::kBadFormat},
        {"the line itself", true, kLine, kFormat, IWaveIn::kOk},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedLibrary library;
        if (c.shared) library.line = c.line;
        SharedLineWaveIn wave(library);
        EXPECT_EQ(wave.Open(kMic, c.format, [](WaveBuffer*) {}), c.result);
        EXPECT_EQ(wave.IsOpen(), c.result == IWaveIn::kOk);
        EXPECT_EQ(library.tap != nullptr, c.result == IWaveIn::kOk);
        if (c.result == IWaveIn::kOk) {
            EXPECT_EQ(wave.Close(), IWaveIn::kOk);
            EXPECT_EQ(library.tap, nullptr) << "no piece arrives after Close";
        }
    }
}

class PreRollOnSharedLine : public ::testing::Test {
protected:
    void SetUp() override { library.line = kLine; }

    // Plays `frames` more of the line in the library's pieces of 100 ms.
    void Play(std::uint32_t frames, std::uint32_t piece = kFrames / 10) {
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, piece);
            std::vector<std::int16_t> samples(std::size_t{n} * 2);
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = LineSample(m_played + i);
            m_played += samples.size();
            library.PlayLine(samples.data(), n);
            frames -= n;
        }
    }

    // The caller: three one-second buffers, queued again as they come back.
    void OpenAndStart() {
        ASSERT_EQ(waveIn.Open(kMic, kFormat, [this](WaveBuffer* b) { done.push_back(b); }),
                  IWaveIn::kOk);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            memory[i].assign(kSecond, 0);
            buffers[i] = WaveBuffer{memory[i].data(), kSecond, 0, i, false};
            ASSERT_EQ(waveIn.AddBuffer(&buffers[i]), IWaveIn::kOk);
        }
        ASSERT_EQ(waveIn.Start(), IWaveIn::kOk);
    }

    void Collect(bool requeue = true) {
        while (!done.empty()) {
            WaveBuffer* b = done.front();
            done.erase(done.begin());
            const auto* s = reinterpret_cast<const std::int16_t*>(b->data);
            recorded.insert(recorded.end(), s, s + b->bytesRecorded / 2);
            if (requeue) waveIn.AddBuffer(b);
        }
    }

    void StopAndCollect() {
        ASSERT_EQ(waveIn.Stop(), IWaveIn::kOk);
        ASSERT_EQ(waveIn.Reset(), IWaveIn::kOk);
        Collect(false);
        ASSERT_EQ(waveIn.Close(), IWaveIn::kOk);
    }

    // The recorded samples are the line from sample `from` on.
    ::testing::AssertionResult RecordedFrom(std::size_t from) const {
        for (std::size_t i = 0; i < recorded.size(); ++i)
            if (recorded[i] != LineSample(from + i))
                return ::testing::AssertionFailure() << "sample " << i << " of " << recorded.size();
        return ::testing::AssertionSuccess();
    }

    test::ScriptedLibrary library;
    test::FakeWaveIn device;
    SharedLineWaveIn line{library};
    PreRollWaveIn waveIn{device, &line};
    std::array<std::vector<std::uint8_t>, 3> memory;
    std::array<WaveBuffer, 3> buffers{};
    std::vector<WaveBuffer*> done;
    std::vector<std::int16_t> recorded;
    std::size_t m_played = 0;
};

// Two recordings in a row, each stopped inside a piece: the piece that holds
// the Stop arrives while the Stop waits for it (the library reads up to the
// moment), and the second recording begins exactly where the first ended.
TEST_F(PreRollOnSharedLine, RecordingsTakeTheLineWithoutAGapOrARepeat) {
    ASSERT_EQ(waveIn.Listen(kMic, kFormat, 2), IWaveIn::kOk);
    EXPECT_TRUE(waveIn.listeningOnSharedLine());
    EXPECT_FALSE(device.IsOpen()) << "no stream of the recorder's own";
    Play(5 * kFrames);
    OpenAndStart();
    EXPECT_EQ(waveIn.LeadBytes(), 2 * kSecond);
    Play(kFrames + 250);  // ends inside a piece
    Collect();
    library.whileReadingUpToNow = [this] { Play(330, 330); };
    StopAndCollect();
    EXPECT_EQ(library.readsUpToNow, 1);
    EXPECT_EQ(recorded.size(), (3 * kFrames + 250 + 330) * 2) << "two seconds before, all after";
    EXPECT_TRUE(RecordedFrom(3 * kFrames * 2));

    const std::size_t end = m_played;
    recorded.clear();
    library.whileReadingUpToNow = nullptr;
    Play(2400);  // 300 ms between the recordings
    OpenAndStart();
    Play(kFrames / 2);
    StopAndCollect();
    EXPECT_EQ(recorded.size(), (2400 + kFrames / 2) * 2);
    EXPECT_TRUE(RecordedFrom(end));
    EXPECT_EQ(waveIn.droppedBytes(), 0u);
}

// The line ends (the adapter removed, the library closed): the next
// recording does not wait on it but opens the recorder's own stream, as it
// does where the library shares no line at all.
TEST_F(PreRollOnSharedLine, AnEndedLineGivesWayToTheRecordersOwnStream) {
    ASSERT_EQ(waveIn.Listen(kMic, kFormat, 2), IWaveIn::kOk);
    Play(kFrames);
    library.PlayLine(nullptr, 0);
    EXPECT_TRUE(waveIn.Failed());
    library.line.reset();
    ASSERT_EQ(waveIn.Open(kMic, kFormat, [](WaveBuffer*) {}), IWaveIn::kOk);
    EXPECT_TRUE(waveIn.listening());
    EXPECT_FALSE(waveIn.listeningOnSharedLine());
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.openedId, kMic);
}

}  // namespace
}  // namespace km7t
