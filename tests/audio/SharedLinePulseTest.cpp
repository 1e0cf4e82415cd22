// The pre-roll on the device library's own line, on the virtual adapter's
// real sound server with the real KM7TLib: a signal that never repeats is
// played into the telephone line while two recordings follow each other
// across it; put together they must hold it whole and in order, so a gap or
// a repeat at a recording's start (the kept seconds handing over to the live
// line) or at its Stop (inside one of the library's pieces) shows: sample
// for sample where the server hands the line through unchanged, every 20 ms
// in shape and level where it resamples it (PipeWire).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LineFeed.h"
#include "TestSupport.h"
#include "e2e/SpeechMatch.h"
#include "audio/Km7tLibrary.h"
#include "audio/PreRollWaveIn.h"
#include "audio/SharedLineWaveIn.h"
#include "platform/Messages.h"
#include "platform/PulseWaveIn.h"
#include "platform/SoundDevices.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};
constexpr std::size_t kSecond = 32000;

// One recording as the capture engine makes it: 250 ms buffers, each copied
// out and queued again as it comes back.
class Recording {
public:
    explicit Recording(PreRollWaveIn& waveIn) : m_waveIn(waveIn), m_memory(8 * kSecond / 4) {}

    void Start() {
        ASSERT_EQ(m_waveIn.Open(m_mic, kLine, [this](WaveBuffer* b) { OnDone(b); }), IWaveIn::kOk);
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            m_buffers[i] = WaveBuffer{m_memory.data() + i * kSecond / 4, kSecond / 4, 0, i, false};
            ASSERT_EQ(m_waveIn.AddBuffer(&m_buffers[i]), IWaveIn::kOk);
        }
        ASSERT_EQ(m_waveIn.Start(), IWaveIn::kOk);
    }
    void Stop() {
        m_stopping = true;
        EXPECT_EQ(m_waveIn.Stop(), IWaveIn::kOk);
        EXPECT_EQ(m_waveIn.Reset(), IWaveIn::kOk);
        EXPECT_EQ(m_waveIn.Close(), IWaveIn::kOk);
    }
    std::size_t bytes() {
        std::lock_guard lock(m_mutex);
        return m_data.size();
    }
    std::string data() {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    void setMic(std::uint32_t mic) { m_mic = mic; }

private:
    void OnDone(WaveBuffer* b) {
        {
            std::lock_guard lock(m_mutex);
            m_data.append(reinterpret_cast<const char*>(b->data), b->bytesRecorded);
        }
        if (!m_stopping) m_waveIn.AddBuffer(b);
    }

    PreRollWaveIn& m_waveIn;
    std::uint32_t m_mic = 0;
    std::vector<std::uint8_t> m_memory;
    std::array<WaveBuffer, 8> m_buffers{};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::string m_data;
};

std::int32_t LineLevel(IDeviceLibrary& library) {
    std::int32_t level = -9600;
    library.GetLineLevel(&level);
    return level;
}

TEST(SharedLinePulse, TwoRecordingsAcrossOneSignalHoldItWithoutAGapOrARepeat) {
    ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr) << "runs under the virtual adapter fixture";
    ASSERT_EQ(std::system("pactl set-source-volume km7t_mic 100%"), 0);
    Km7tLibrary library;
    char serial[64] = "00123";
    ASSERT_EQ(library.Init(CurrentThreadId(), WM_APP + 10, "KM-7T_00123", serial), 0);
    struct UnInit {
        Km7tLibrary& library;
        ~UnInit() { library.UnInit(); }
    } unInit{library};
    ASSERT_EQ(library.DevRemDetect(0), 0);
    ASSERT_EQ(library.VoiceDetect(0), 0);

    std::optional<std::uint32_t> mic;
    PulseSoundDevices devices;
    std::vector<SoundDevice> capture;
    ASSERT_TRUE(devices.Capture(capture));
    for (const SoundDevice& d : capture)
        if (!mic && d.productName.find("KM-7T") != std::string::npos) mic = d.index;
    ASSERT_TRUE(mic);

    PulseWaveIn own(5s, PulseWaveIn::kListeningFragment);
    SharedLineWaveIn line(library);
    PreRollWaveIn waveIn(own, &line);
    ASSERT_EQ(waveIn.Listen(*mic, kLine, 2), IWaveIn::kOk);
    ASSERT_TRUE(waveIn.listeningOnSharedLine()) << line.error();
    EXPECT_FALSE(own.IsOpen()) << "one stream on the server, the library's";

    // Three seconds that never repeat within themselves, loud enough for
    // the line level to show them.
    const std::vector<std::int16_t> signal = test::BandLimitedSignal(3 * 8000, 4711);
    test::TempDir dir;
    const auto feed = dir.path() / "signal.wav";
    ASSERT_TRUE(test::WriteLineFeed(feed, signal));
    const std::string play = "paplay --device=km7t_feed '" + feed.string() + "'";
    auto player = std::async(std::launch::async, [&] { return std::system(play.c_str()); });

    // The first recording starts once the signal is on the line (its
    // beginning is then in the kept seconds) and stops half a second later,
    // in the middle of the signal; the second starts at once and runs until
    // the signal is over.
    ASSERT_TRUE(WaitFor([&] { return LineLevel(library) > -3000; }, 5000ms));
    Recording first(waveIn);
    first.setMic(*mic);
    first.Start();
    ASSERT_TRUE(WaitFor([&] { return first.bytes() >= kSecond / 2 + waveIn.LeadBytes(); }, 5000ms));
    first.Stop();
    Recording second(waveIn);
    second.setMic(*mic);
    second.Start();
    ASSERT_EQ(player.get(), 0);
    ASSERT_TRUE(WaitFor([&] { return LineLevel(library) < -6000; }, 5000ms));
    const std::size_t now = second.bytes();
    ASSERT_TRUE(WaitFor([&] { return second.bytes() >= now + kSecond / 2; }, 5000ms));
    second.Stop();

    if (e2etest::SamplesPassUnchanged()) {
        const std::string fed(reinterpret_cast<const char*>(signal.data()), signal.size() * 2);
        const std::string a = first.data();
        ASSERT_NE(a.find(fed.substr(0, 400)), std::string::npos)
            << "the first holds the signal's start";
        ASSERT_EQ(a.find(fed.substr(fed.size() - 400)), std::string::npos) << "but not its end";
        const std::string both = a + second.data();
        const auto at = both.find(fed.substr(0, 400));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(at % 4, 0u) << "on a frame boundary";
        EXPECT_EQ(both.substr(at, fed.size()), fed) << "every sample once, in order";
        return;
    }
    // Resampled: found by its shape, then every 20 ms of it in place; a lost
    // or doubled piece at either hand-over moves the rest out of place. In
    // place, the pieces come back at 0.94 to 0.97 (the resamplers leave the
    // line a fraction of a sample off); one frame off, this signal's own
    // correlation is 0.67, so 0.9 tells the two apart.
    const auto samples = [](const std::string& bytes) {
        std::vector<std::int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    };
    const std::vector<std::int16_t> a = samples(first.data());
    ASSERT_TRUE(e2etest::FindSpeech(a, signal, 0)) << "the first holds the signal's start";
    ASSERT_FALSE(e2etest::FindSpeech(a, signal, signal.size() - 3200)) << "but not its end";
    const std::vector<std::int16_t> both = samples(first.data() + second.data());
    const auto at = e2etest::FindSpeech(both, signal, 0);
    ASSERT_TRUE(at);
    constexpr e2etest::ShapeTolerance kResampled{320, 0.9, 1.122};
    std::string why;
    EXPECT_TRUE(e2etest::ShapeMatches(both, *at, signal, 0, signal.size(), kResampled, why))
        << why;
}

}  // namespace
}  // namespace km7t
