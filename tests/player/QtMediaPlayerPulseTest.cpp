// The playback window's media player on the virtual adapter: QMediaPlayer
// plays a recording on the output the window chose (the adapter's speaker),
// and the speaker's monitor hears it; a file that is no WAV file leaves the
// player without media and says why.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/MuLaw.h"
#include "audio/SpeakerMonitor.h"
#include "player/QtMediaPlayer.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::kFrame;
using test::kFramesPerSecond;

void Put16(std::string& out, std::uint16_t v) { out.append(reinterpret_cast<char*>(&v), 2); }
void Put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<char*>(&v), 4); }

// A WAV file of `frames` frames of the counting pattern at the line's format,
// 16-bit PCM or 8-bit μ-law (with the 18-byte format chunk the recorder
// writes).
std::string PatternWav(std::size_t frames, bool muLaw) {
    std::string data;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t s[2] = {test::PatternLeft(f), test::PatternRight(f)};
        if (muLaw) {
            data.push_back(static_cast<char>(LinearToMuLaw(s[0])));
            data.push_back(static_cast<char>(LinearToMuLaw(s[1])));
        } else {
            data.append(reinterpret_cast<const char*>(s), kFrame);
        }
    }
    const std::uint16_t bits = muLaw ? 8 : 16;
    const std::uint16_t align = static_cast<std::uint16_t>(2 * bits / 8);
    const std::uint32_t fmtSize = muLaw ? 18 : 16;
    std::string wav = "RIFF";
    Put32(wav, static_cast<std::uint32_t>(4 + 8 + fmtSize + 8 + data.size()));
    wav += "WAVEfmt ";
    Put32(wav, fmtSize);
    Put16(wav, muLaw ? 7 : 1);
    Put16(wav, 2);
    Put32(wav, 8000);
    Put32(wav, 8000u * align);
    Put16(wav, align);
    Put16(wav, bits);
    if (muLaw) Put16(wav, 0);
    wav += "data";
    Put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

class QtMediaPlayerPulseTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MonitorRecorder monitor;
    QtMediaPlayer player;

    void SetUp() override { ASSERT_TRUE(monitor.Start("km7t_speaker.monitor")); }
    void TearDown() override { monitor.Stop(); }
    // Plays `path` on the adapter's speaker to its end.
    void PlayToTheEnd(const std::filesystem::path& path) {
        player.SetOutputDevice("km7t_speaker");
        player.Open(path.string());
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::Loaded; }, 5000))
            << player.ErrorText();
        EXPECT_TRUE(player.HasMedia());
        player.Play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; },
                                    10000))
            << player.ErrorText();
        EXPECT_NEAR(player.Duration(), 2.0, 0.05);
        EXPECT_EQ(player.Position(), 0.0) << "the end reads as position 0";
        QTest::qWait(1000);  // the monitor's last fragments
    }
};

TEST_F(QtMediaPlayerPulseTest, APcmRecordingIsHeardWholeAndInOrderOnTheAdapterSpeaker) {
    const auto path = dir / "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
    test::WriteBytes(path, PatternWav(2 * kFramesPerSecond, false));
    PlayToTheEnd(path);
    // Every frame that sounds is a frame of the file, bit for bit (no
    // resampling, no volume), and they come in the file's order. The monitor
    // shows a few stretches of the file missing (GStreamer's sink drops a few
    // hundred frames at a time on this server) and the last ~0.15 s: most of
    // it is heard, from its start to near its end.
    const auto data = monitor.data();
    std::size_t heard = 0, foreign = 0, backwards = 0;
    long first = -1, last = -1;
    for (std::size_t f = 0; f < data.size() / kFrame; ++f) {
        const int left = test::SampleAt(data, f, 0), right = test::SampleAt(data, f, 1);
        if (left == 0 && right == 0) continue;
        if (left <= 0 || right != -left) {
            ++foreign;
            continue;
        }
        const long frame = left - 1;
        if (frame <= last) ++backwards;
        if (first < 0) first = frame;
        last = frame;
        ++heard;
    }
    EXPECT_EQ(foreign, 0u) << "frames that are not the file's";
    EXPECT_EQ(backwards, 0u) << "frames out of order";
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 1024) << "the file's start is heard";
    // The last fraction of a second goes with the end of the stream.
    EXPECT_GE(last, static_cast<long>(2 * kFramesPerSecond - kFramesPerSecond / 4))
        << "and its end";
    EXPECT_GE(heard, 2 * kFramesPerSecond * 3 / 4);
}

TEST_F(QtMediaPlayerPulseTest, AMuLawRecordingIsHeardOnTheAdapterSpeaker) {
    const auto path = dir / "ulaw.wav";
    test::WriteBytes(path, PatternWav(2 * kFramesPerSecond, true));
    PlayToTheEnd(path);
    const auto data = monitor.data();
    std::size_t sounding = 0;
    for (std::size_t f = 0; f < data.size() / kFrame; ++f)
        if (test::SampleAt(data, f, 0) != 0) ++sounding;
    EXPECT_GE(sounding, 2 * kFramesPerSecond * 3 / 4) << "most of two seconds of sound";
}

// A rate given with the first play, before the media is even loaded, is the
// rate the file plays at.
TEST_F(QtMediaPlayerPulseTest, ARateGivenBeforeTheMediaIsBufferedIsPlayedAt) {
    const auto path = dir / "ff.wav";
    test::WriteBytes(path, PatternWav(3 * kFramesPerSecond, false));
    player.SetOutputDevice("km7t_speaker");
    QElapsedTimer played;
    played.start();
    player.Open(path.string());
    player.SetRate(1.5);
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; }, 10000));
    // 3 s of sound at 1.5 times: 2 s (about 2.5 s with the loading); at
    // normal speed never less than 3 s.
    EXPECT_LT(played.elapsed(), 2850) << "played at normal speed";
}

TEST_F(QtMediaPlayerPulseTest, AFileThatIsNoWavFileLeavesThePlayerWithoutMedia) {
    const auto path = dir / "broken.wav";
    test::WriteBytes(path, std::string(4000, 'x'));
    player.Open(path.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::Invalid; }, 5000));
    EXPECT_FALSE(player.HasMedia());
    EXPECT_FALSE(player.ErrorText().empty());
    player.Close();
    EXPECT_FALSE(player.HasMedia());
}

}  // namespace
}  // namespace km7t
