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

// The PCM files whose sound is compared sample for sample are played at a
// rate the server plays unchanged (SpeakerMonitor.h): the line's 8 kHz on
// PulseAudio, 48 kHz on PipeWire; the monitor records at that rate.
const test::ExactFormat kExact = test::Exact();

void Put16(std::string& out, std::uint16_t v) { out.append(reinterpret_cast<char*>(&v), 2); }
void Put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<char*>(&v), 4); }

// The pattern these files hold: frame n carries n in both channels, left
// n % 30000 + 1 and right -(n / 30000) - 1, so that it never repeats within
// a file at 48 kHz either and a swapped or mixed channel shows.
std::int16_t FrameLeft(std::size_t n) { return static_cast<std::int16_t>(n % 30000 + 1); }
std::int16_t FrameRight(std::size_t n) {
    return static_cast<std::int16_t>(-static_cast<int>(n / 30000) - 1);
}

// A WAV file of `frames` frames of the counting pattern, stereo at `rate`,
// 16-bit PCM or 8-bit μ-law (with the 18-byte format chunk the recorder
// writes).
std::string PatternWav(std::size_t frames, bool muLaw, std::uint32_t rate) {
    std::string data;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t s[2] = {FrameLeft(f), FrameRight(f)};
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
    Put32(wav, rate);
    Put32(wav, rate * align);
    Put16(wav, align);
    Put16(wav, bits);
    if (muLaw) Put16(wav, 0);
    wav += "data";
    Put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

// What the speaker's monitor heard of one run of the counting pattern.
struct Heard {
    std::size_t frames = 0;     // pattern frames heard
    std::size_t foreign = 0;    // sounding frames that are not the pattern's
    std::size_t backwards = 0;  // frames that come before one heard earlier
    std::size_t gaps = 0;       // places where frames were left out
    long first = -1, last = -1;
};
// Pattern frames before `from` are passed over until the first frame from
// `from` on is heard (what still played before a seek there).
Heard Listen(const std::vector<std::uint8_t>& data, long from = 0) {
    Heard heard;
    for (std::size_t f = 0; f < data.size() / kFrame; ++f) {
        const int left = test::SampleAt(data, f, 0), right = test::SampleAt(data, f, 1);
        if (left == 0 && right == 0) continue;
        if (left <= 0 || left > 30000 || right >= 0) {
            ++heard.foreign;
            continue;
        }
        const long frame = (-right - 1) * 30000L + (left - 1);
        if (heard.first < 0 && frame < from) continue;
        if (frame <= heard.last) ++heard.backwards;
        if (heard.last >= 0 && frame > heard.last + 1) ++heard.gaps;
        if (heard.first < 0) heard.first = frame;
        heard.last = frame;
        ++heard.frames;
    }
    return heard;
}

// At the end of the file Qt pauses the pipeline at once, and the sound the
// sink's stream still holds then is never played: the stream's lag behind
// the pipeline's clock (the system clock) at its start, which the sink
// leaves as it is while it stays below the 20 ms it corrects at (0 to 11 ms
// go in practice; the allowance is twice the threshold).
const std::size_t kSinkMayKeepAtTheEnd = kExact.FramesOf(40ms);

class QtMediaPlayerPulseTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MonitorRecorder monitor;
    QtMediaPlayer player;

    void SetUp() override {
        ASSERT_TRUE(monitor.Start("km7t_speaker.monitor", kExact.format.nSamplesPerSec));
    }
    void TearDown() override { monitor.Stop(); }
    // Opens `path` on the adapter's speaker and waits until it is loaded.
    void Load(const std::filesystem::path& path) {
        player.SetOutputDevice("km7t_speaker");
        player.Open(path.string());
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::Loaded; }, 5000))
            << player.ErrorText();
        EXPECT_TRUE(player.HasMedia());
    }
    // What the player and the speaker show, for a wait that ran out.
    std::string Where() const {
        static const char* const kStatus[] = {"no media", "loading", "loaded",
                                              "buffered", "end of media", "invalid"};
        return std::string("status ") + kStatus[static_cast<int>(player.Status())] +
               ", position " + std::to_string(player.Position()) + " s, the speaker " +
               (test::FirstSound(monitor.data()) ? "played sound" : "was silent") +
               (player.ErrorText().empty() ? std::string() : ", error: " + player.ErrorText());
    }
    // Plays the loaded file to its end.
    void PlayToTheEnd() {
        player.Play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; },
                                    10000))
            << player.ErrorText();
        EXPECT_NEAR(player.Duration(), 2.0, 0.05);
        EXPECT_EQ(player.Position(), 0.0) << "the end reads as position 0";
        QTest::qWait(1000);  // the monitor's last fragments
    }
    // Every frame that sounds is a frame of the file, bit for bit (no
    // resampling, no volume), in the file's order and without a gap, from
    // its start (but for what the monitor misses as a stream starts) to its
    // end (but for what the sink still holds when the player pauses there).
    // From frame `from` on when the play started there.
    static void ExpectWholeAndInOrder(const Heard& heard, std::size_t frames, long from = 0) {
        EXPECT_EQ(heard.foreign, 0u) << "frames that are not the file's";
        EXPECT_EQ(heard.backwards, 0u) << "frames out of order";
        ASSERT_GE(heard.first, 0) << "nothing heard";
        EXPECT_GE(heard.first, from) << "nothing before the start";
        EXPECT_LE(heard.first, from + static_cast<long>(kExact.monitorMayMissFrames))
            << "the start is heard";
        EXPECT_GE(heard.last, static_cast<long>(frames - 1 - kSinkMayKeepAtTheEnd))
            << "and its end";
        EXPECT_EQ(heard.frames, static_cast<std::size_t>(heard.last - heard.first + 1))
            << "frames left out between frame " << heard.first << " and " << heard.last;
    }
};

TEST_F(QtMediaPlayerPulseTest, APcmRecordingIsHeardWholeAndInOrderOnTheAdapterSpeaker) {
    const auto path = dir / "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    PlayToTheEnd();
    ExpectWholeAndInOrder(Listen(monitor.data()), 2 * kExact.framesPerSecond);
}

// The operator opens a recording and presses Play a while later: the time
// the file spent loaded costs nothing of it.
TEST_F(QtMediaPlayerPulseTest, ARecordingPlayedAWhileAfterItWasOpenedIsHeardWhole) {
    const auto path = dir / "later.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    QTest::qWait(1500);  // the operator has not pressed Play yet
    PlayToTheEnd();
    ExpectWholeAndInOrder(Listen(monitor.data()), 2 * kExact.framesPerSecond);
}

// Stop, a pause of the operator's, Play: the file is heard again from its
// start, whole.
TEST_F(QtMediaPlayerPulseTest, APlayAfterStopIsHeardWholeFromTheStart) {
    const auto path = dir / "again.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 0.3; }, 5000)) << Where();
    player.Stop();
    QTest::qWait(1000);
    const std::size_t before = monitor.data().size();
    PlayToTheEnd();
    const auto data = monitor.data();
    ExpectWholeAndInOrder(
        Listen(std::vector<std::uint8_t>(data.begin() + static_cast<long>(before), data.end())),
        2 * kExact.framesPerSecond);
}

// The operator drags the position slider to the middle while the file
// plays: from there on every frame is heard, in order, to the end.
TEST_F(QtMediaPlayerPulseTest, ASeekWhilePlayingIsHeardWholeFromThePositionChosen) {
    const auto path = dir / "seek.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 0.3; }, 5000)) << Where();
    const std::size_t before = monitor.data().size();
    player.SetPosition(1.0);
    EXPECT_GE(player.Position(), 1.0) << "the position reads as the one chosen at once";
    EXPECT_TRUE(player.HasMedia());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 1.2; }, 5000)) << Where();
    EXPECT_NEAR(player.Duration(), 2.0, 0.05) << "the duration is the whole file's";
    EXPECT_LT(player.Position(), 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; },
                                10000))
        << player.ErrorText();
    EXPECT_EQ(player.Position(), 0.0) << "the end reads as position 0";
    QTest::qWait(1000);  // the monitor's last fragments
    const auto data = monitor.data();
    ExpectWholeAndInOrder(
        Listen(std::vector<std::uint8_t>(data.begin() + static_cast<long>(before), data.end()),
               kExact.framesPerSecond),
        2 * kExact.framesPerSecond, kExact.framesPerSecond);
}

// The slider dragged to its very end while the file plays: the file ends
// there as at the end of a play, without an error.
TEST_F(QtMediaPlayerPulseTest, ASeekToTheEndWhilePlayingEndsThePlay) {
    const auto path = dir / "seekend.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 0.3; }, 5000)) << Where();
    player.SetPosition(player.Duration());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; }, 5000))
        << player.ErrorText();
    EXPECT_TRUE(player.HasMedia());
    EXPECT_EQ(player.Position(), 0.0) << "the end reads as position 0";
}

// A position chosen while stopped, then Play: the file is heard from there
// to its end.
TEST_F(QtMediaPlayerPulseTest, APlayFromAPositionChosenWhileStoppedIsHeardWholeFromThere) {
    const auto path = dir / "from.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    player.SetPosition(0.5);
    QTest::qWait(1000);  // the operator has not pressed Play yet
    PlayToTheEnd();
    ExpectWholeAndInOrder(Listen(monitor.data()), 2 * kExact.framesPerSecond, kExact.framesPerSecond / 2);
}

// Pause, a while of the operator's, Play: the file plays on from where it
// paused, in order and nothing heard twice. What the sink's stream still held
// when it was corked at the pause is never heard, as the resume plays a fresh
// load from the pipeline's position (17-29 ms measured; Qt's own resume lost
// as much, some of it 0.2 s later as the sink caught up with its clock).
const std::size_t kPauseMayLose = kExact.FramesOf(40ms);

TEST_F(QtMediaPlayerPulseTest, APauseAndResumeLosesOnlyWhatTheSinkHeldAtThePause) {
    const auto path = dir / "pause.wav";
    test::WriteBytes(path, PatternWav(2 * kExact.framesPerSecond, false, kExact.format.nSamplesPerSec));
    Load(path);
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 0.7; }, 5000)) << Where();
    player.Pause();
    QTest::qWait(1000);
    const double pausedAt = player.Position();
    EXPECT_GT(pausedAt, 0.7) << "a pause keeps the position";
    PlayToTheEnd();
    const Heard heard = Listen(monitor.data());
    EXPECT_EQ(heard.foreign, 0u) << "frames that are not the file's";
    EXPECT_EQ(heard.backwards, 0u) << "frames out of order or heard twice";
    ASSERT_GE(heard.first, 0) << "nothing heard";
    EXPECT_LE(heard.first, static_cast<long>(kExact.monitorMayMissFrames))
        << "the file's start is heard";
    EXPECT_GE(heard.last, static_cast<long>(2 * kExact.framesPerSecond - 1 - kSinkMayKeepAtTheEnd))
        << "and its end";
    EXPECT_LE(heard.gaps, 1u) << "frames left out elsewhere than at the pause";
    const auto lost = static_cast<std::size_t>(heard.last - heard.first + 1) - heard.frames;
    EXPECT_LE(lost, kPauseMayLose) << "frames lost at the pause";
}

TEST_F(QtMediaPlayerPulseTest, AMuLawRecordingIsHeardOnTheAdapterSpeaker) {
    const auto path = dir / "ulaw.wav";
    test::WriteBytes(path, PatternWav(2 * kFramesPerSecond, true, 8000));
    Load(path);
    PlayToTheEnd();
    const auto data = monitor.data();
    std::size_t sounding = 0;
    for (std::size_t f = 0; f < data.size() / kFrame; ++f)
        if (test::SampleAt(data, f, 0) != 0) ++sounding;
    EXPECT_GE(sounding, 2 * kExact.framesPerSecond * 3 / 4) << "most of two seconds of sound";
}

// A rate given with the first play, before the media is even loaded, and
// one given while the file plays (the window's fast forward, a second in)
// are the rate the file plays at to its end: what is left of six seconds of
// a recording at 1.5 times ends within two thirds of its length and a
// second of loading; at normal speed it takes at least its length.
TEST_F(QtMediaPlayerPulseTest, ARateGivenBeforeThePlayOrWhilePlayingIsPlayedAtToTheEnd) {
    const auto path = dir / "ff.wav";
    test::WriteBytes(path, PatternWav(6 * kFramesPerSecond, false, 8000));
    player.SetOutputDevice("km7t_speaker");
    for (const bool whilePlaying : {false, true}) {
        SCOPED_TRACE(whilePlaying ? "given while playing" : "given before the play");
        player.SetRate(1.0);
        player.Open(path.string());
        QElapsedTimer played;
        played.start();
        double left = 6.0;
        if (whilePlaying) {
            player.Play();
            ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 1.0; }, 5000)) << Where();
            left -= player.Position();
            played.restart();
        }
        player.SetRate(1.5);
        player.Play();
        EXPECT_GE(player.Position(), 6.0 - left) << "the play goes on from where it was";
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return player.Status() == MediaStatus::EndOfMedia; }, 10000))
            << player.ErrorText();
        EXPECT_LT(static_cast<double>(played.elapsed()) / 1000.0, left / 1.5 + 1.0)
            << "played at normal speed";
    }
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
