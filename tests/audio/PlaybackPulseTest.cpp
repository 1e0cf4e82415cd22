// Playback end to end on the virtual adapter's private sound server: the
// control object built on its real collaborators (the sound server's device list,
// the wave-out layer on libpulse, KM7TLib for the receive line, its daily
// log and shared block), a play thread (PlaybackRun) reporting to a window of
// this thread, and WAV files holding the counting pattern. What the speaker
// played is recorded on its monitor (SpeakerMonitor.h), so every check of
// time is made against the sound itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogReader.h"
#include "PumpMessages.h"
#include "SpeakerMonitor.h"
#include "TestSupport.h"
#include "VirtualAdapter.h"
#include "audio/CKM7Tcontrol.h"
#include "audio/Km7tLibrary.h"
#include "audio/PlaybackRun.h"
#include "platform/PulseWaveOut.h"
#include "platform/RecorderMessages.h"
#include "platform/SoundDevices.h"
#include "settings/WavHeader.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using namespace test;  // the pattern, the monitor recorder, the adapter's script

// The files are played at a rate the server plays unchanged, so that the
// speaker's monitor shows them sample for sample (SpeakerMonitor.h): the
// line's 8 kHz on PulseAudio, 48 kHz on PipeWire. The engine plays any PCM
// rate in one-second blocks.
const ExactFormat kExact = Exact();

constexpr const char* kAdapter = "KM-7T_00123";
const std::string kThreadEnded = " ::再生スレッド終了しました。";
const std::string kDeviceMessage = "再生デバイスで、エラーが発生しました。";

// How long after the sink has played a byte its monitor may still hold it
// back (the monitor's own fragments and scheduling).
constexpr double kMonitorSlack = 0.05;

double SecondsOf(std::int64_t bytes) {
    return static_cast<double>(bytes) / kExact.second;
}

// The counting pattern's first `frames` frames as 16-bit stereo bytes.
std::string PatternBytes(std::size_t frames) {
    std::string bytes(frames * kFrame, '\0');
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t samples[2] = {PatternLeft(f), PatternRight(f)};
        std::memcpy(bytes.data() + f * kFrame, samples, kFrame);
    }
    return bytes;
}

void PutLe(std::string& s, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The header shapes a played file may have: the recorder's own (46 bytes,
// an 18-byte format chunk) and the plain 44-byte one other programs write.
enum class Shape { kRecorder, kPlain };

std::string WavBytes(Shape shape, const std::string& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    if (shape == Shape::kRecorder) {
        const auto header = WavHeader(kExact.format, length);
        return std::string(header.begin(), header.end()) + data;
    }
    std::string s = "RIFF";
    PutLe(s, 36 + length, 4);
    s += "WAVEfmt ";
    PutLe(s, 16, 4);
    PutLe(s, kExact.format.wFormatTag, 2);
    PutLe(s, kExact.format.nChannels, 2);
    PutLe(s, kExact.format.nSamplesPerSec, 4);
    PutLe(s, kExact.format.nAvgBytesPerSec, 4);
    PutLe(s, kExact.format.nBlockAlign, 2);
    PutLe(s, kExact.format.wBitsPerSample, 2);
    s += "data";
    PutLe(s, length, 4);
    return s + data;
}

// The receive line KM7TLib shows on the server ("0", "1"; "" for none).
std::string RecvLine() {
    const char* script = std::getenv("KM7T_VIRTUAL_ADAPTER");
    const char* dir = std::getenv("KM7T_VA_DIR");
    if (!script || !dir) return "";
    const std::string command = std::string("'") + script + "' recv-line '" + dir + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[64];
        while (std::fgets(chunk, sizeof chunk, p)) out += chunk;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PlaybackPulseTest : public ::testing::Test {
protected:
    TempDir dir;
    FolderPaths paths{dir.path(),   dir / "QVMKM7TRecorderEx.ini", dir / "log",
                      dir / "KM7T", dir / "KM7T" / "rectmp",       dir / "KM7T" / "monitor"};
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedMessageBox boxes;
    Km7tLibrary library;
    PulseSoundDevices devices;
    DataProtector protector{dir / "key" / "protect.key"};
    PulseWaveOut waveOut;
    std::string blockName = "/km7t-playback-test-" + std::to_string(::getpid());
    std::unique_ptr<CKM7Tcontrol> control;
    PlaybackEngine* engine = nullptr;
    std::unique_ptr<PlaybackRun> run;
    MonitorRecorder speaker;  // what the adapter's speaker played

    // CMD_PlayerFinishedCMD as the window heard it, and how far the speaker's
    // monitor had got when it came.
    int finished = 0;
    std::size_t finishedAtByte = 0;
    ScopedWindow window{CurrentThreadId(), [this](const Message& m) {
                            if (m.message == WM_KM7T_EVENT && m.wParam == 0 &&
                                m.lParam == static_cast<LPARAM>(CMD_PlayerFinishedCMD)) {
                                if (finished++ == 0) finishedAtByte = speaker.bytes();
                            }
                            return LRESULT{0};
                        }};

    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        control = std::make_unique<CKM7Tcontrol>(
            CKM7Tcontrol::Parts{paths, clock, sleeper, boxes, library, devices, protector, nullptr,
                                blockName.c_str(), &waveOut});
        ASSERT_EQ(control->OpenLog(), 0);
        ASSERT_NE(control->AttachBlock(), nullptr);
        engine = control->playback();
        ASSERT_NE(engine, nullptr) << "the control object was given an output device";
        run = std::make_unique<PlaybackRun>(PlaybackRun::Parts{*engine, boxes, *control});
        char serial[64] = "00123";
        ASSERT_EQ(library.Init(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, kAdapter, serial), 0)
            << "KM7TLib does not find the virtual adapter";
        ASSERT_TRUE(speaker.Start("km7t_speaker.monitor", kExact.format.nSamplesPerSec));
        ASSERT_TRUE(speaker.WaitForBytes(kExact.second / 10, 3000ms)) << "the monitor records nothing";
    }
    void TearDown() override {
        // A play thread still going is asked to stop; one that does not end
        // ends the program at once (with the adapter plugged in again)
        // instead of holding CTest to its time-out.
        if (run && run->Running()) {
            run->RequestStop();
            if (run->Wait(sleeper, 5000ms) == WorkerThread::WaitResult::kTimeout) {
                std::fprintf(stderr, "the play thread did not end within 5 s of a stop\n");
                VirtualAdapter("restore");
                std::abort();
            }
        }
        run.reset();
        library.UnInit();
        control.reset();
        ::shm_unlink(blockName.c_str());
    }

    std::string WriteWav(Shape shape, std::size_t frames, const std::string& name = "play.wav") {
        const auto path = dir / name;
        WriteBytes(path, WavBytes(shape, PatternBytes(frames)));
        return path.string();
    }
    // Pumps this thread's messages until the run's end has been heard.
    bool Finished(std::chrono::milliseconds limit) {
        return WaitFor(
            [this] {
                PumpMessages();
                return finished > 0;
            },
            limit);
    }
    // Waits until the speaker has begun to play the pattern (after monitor
    // frame `from`); where it began.
    std::optional<HeardRun> Started(std::size_t from = 0) {
        std::optional<HeardRun> heard;
        WaitFor(
            [&] {
                PumpMessages();
                heard = FindRun(speaker.data(), 0, from);
                return heard.has_value();
            },
            3000ms);
        return heard;
    }
    // After the end was heard: a little more time for a second end message,
    // the play thread gone, the flag and the path cleared, the last status.
    void ExpectRunOver(int reason) {
        ASSERT_TRUE(speaker.WaitForBytes(speaker.bytes() + kExact.second / 2, 3000ms));
        PumpMessages();
        EXPECT_EQ(finished, 1) << "CMD_PlayerFinishedCMD once";
        EXPECT_EQ(run->Wait(sleeper, 5000ms), WorkerThread::WaitResult::kSignalled);
        EXPECT_FALSE(run->Running());
        EXPECT_TRUE(run->Release());
        EXPECT_EQ(engine->PlayingFlag.load(), 0);
        EXPECT_EQ(engine->playFilePath(), "");
        EXPECT_EQ(engine->endReason(), reason);
        EXPECT_FALSE(waveOut.IsOpen());
        const std::string status = GetEngineStatus(*control->block());
        EXPECT_TRUE(EndsWith(status, kThreadEnded)) << status;
    }
    std::vector<LogLine> Log() { return ReadLogFolder(paths.logDir); }
};

// Both header shapes, with the final block among the three first queued
// (2.5 s) and refilled from the file later (4.5 s): the pattern is heard
// complete and in order, the final block is padded with exact silence to its
// full second (the run ends only once that has played), the window hears the
// end once, and the receive line is on the playback side only meanwhile.
TEST_F(PlaybackPulseTest, AFileIsHeardWholeInOrderThenItsBlocksSilenceAndTheRunEndsOnce) {
    const struct {
        const char* name;
        Shape shape;
        std::chrono::milliseconds length;
        std::size_t blocks;  // one-second blocks played, the final one padded
    } cases[] = {
        {"recorder's header, final block refilled", Shape::kRecorder, 4500ms, 5},
        {"plain 44-byte header, final block queued first", Shape::kPlain, 2500ms, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finished = 0;
        const std::size_t frames = kExact.FramesOf(c.length);
        const std::string path = WriteWav(c.shape, frames);
        const std::size_t from = speaker.bytes() / kFrame;  // after the last case's sound

        ASSERT_EQ(engine->SwitchRecvLine(1), 0);
        EXPECT_EQ(RecvLine(), "1");
        ASSERT_EQ(run->Start(path, window.hwnd()), PlaybackRun::kOk);
        const auto start = Started(from);
        ASSERT_TRUE(start) << "the pattern was not heard on the speaker";
        ASSERT_TRUE(Finished(std::chrono::milliseconds(c.blocks * 1000 + 3000)))
            << "the run's end never reached the window";
        ASSERT_EQ(engine->SwitchRecvLine(0), 0);
        EXPECT_EQ(RecvLine(), "0");
        ASSERT_NO_FATAL_FAILURE(ExpectRunOver(PlaybackEngine::kEndPlayed));

        // Complete and in order, then nothing but silence: the padding is
        // zeros up to the block's end, and no pattern follows anywhere.
        const std::vector<std::uint8_t> heard = speaker.data();
        const auto played = FindRun(heard, 0, from);
        ASSERT_TRUE(played);
        EXPECT_LE(played->missing, kExact.monitorMayMissFrames);
        EXPECT_EQ(played->missing + played->frames, frames)
            << "the sound differs from the file "
            << SecondsOf(static_cast<std::int64_t>((played->missing + played->frames) * kFrame))
            << " s into it";
        const std::size_t patternEnd = played->at + frames;
        const std::size_t paddedEnd = played->at + c.blocks * kExact.framesPerSecond;
        ASSERT_GE(heard.size() / kFrame, paddedEnd) << "the monitor stops before the padding";
        const auto after = FirstSound(heard, patternEnd);
        EXPECT_FALSE(after) << "sound "
                            << SecondsOf(static_cast<std::int64_t>((*after - patternEnd) * kFrame))
                            << " s after the end of the file";

        // The end comes once the padded block has played, and soon after.
        const double endAfterPadding = SecondsOf(static_cast<std::int64_t>(finishedAtByte) -
                                                 static_cast<std::int64_t>(paddedEnd * kFrame));
        EXPECT_GE(endAfterPadding, -kMonitorSlack) << "the run ended before its padding played";
        EXPECT_LE(endAfterPadding, 0.5) << "the run ended late";
    }
    const std::vector<LogLine> log = Log();
    const std::vector<LogLine> lines = {{"受話ライン切替 PLAY側", 0}, {"受話ライン切替 TEL側", 0}};
    std::vector<LogLine> switches;
    for (const LogLine& l : log)
        if (l.message.rfind("受話ライン切替", 0) == 0) switches.push_back(l);
    EXPECT_EQ(switches, (std::vector<LogLine>{lines[0], lines[1], lines[0], lines[1]}))
        << Dump(log);
    EXPECT_TRUE(boxes.shown().empty());
}

// A stop about a second into a ten-second file (as the speaker shows it) is
// taken up at the next block boundary: at most 1.3 s more of the pattern is
// heard, then silence, and the window hears the end.
TEST_F(PlaybackPulseTest, AStopMidFileEndsTheRunWithinASecond) {
    const std::size_t frames = 10 * kExact.framesPerSecond;
    const std::string path = WriteWav(Shape::kRecorder, frames);
    ASSERT_EQ(engine->SwitchRecvLine(1), 0);
    ASSERT_EQ(run->Start(path, window.hwnd()), PlaybackRun::kOk);
    const auto start = Started();
    ASSERT_TRUE(start) << "the pattern was not heard on the speaker";
    const std::size_t startByte = start->at * kFrame;
    ASSERT_TRUE(speaker.WaitForBytes(startByte + kExact.second * 5 / 4, 3000ms));

    // The caller's stop: the flag, then the line back to the telephone.
    const std::size_t stopByte = speaker.bytes();
    run->RequestStop();
    ASSERT_EQ(engine->SwitchRecvLine(0), 0);
    EXPECT_EQ(RecvLine(), "0");
    ASSERT_TRUE(Finished(5000ms)) << "the stopped run's end never reached the window";
    ASSERT_NO_FATAL_FAILURE(ExpectRunOver(PlaybackEngine::kEndStopped));

    const std::vector<std::uint8_t> heard = speaker.data();
    const auto played = FindRun(heard, 0);
    ASSERT_TRUE(played);
    const std::size_t soundFrames = played->missing + played->frames;
    const auto soundEnd = static_cast<std::int64_t>(startByte + soundFrames * kFrame);
    EXPECT_GE(soundFrames, kExact.framesPerSecond * 5 / 4) << "the sound broke off before the stop";
    EXPECT_LE(SecondsOf(soundEnd - static_cast<std::int64_t>(stopByte)), 1.3)
        << "the sound went on after the stop";
    EXPECT_LE(
        SecondsOf(static_cast<std::int64_t>(finishedAtByte) - static_cast<std::int64_t>(stopByte)),
        1.3 + 0.2)
        << "the end reached the window late";
    // What was heard stops whole: in order up to the end, then silence.
    EXPECT_FALSE(FirstSound(heard, played->at + soundFrames)) << "sound after the stop";
    EXPECT_TRUE(boxes.shown().empty());
}

// The adapter's output unplugged mid-file ends the run: the play thread
// ends after its message box, the window hears it once, and nothing of the
// file is heard on the sink that became the default. Plugged in again (a new
// index), the next run plays on it.
TEST_F(PlaybackPulseTest, AnUnpluggedSpeakerEndsTheRunAndTheSoundDoesNotMove) {
    MonitorRecorder elsewhere;
    ASSERT_TRUE(elsewhere.Start("km7t_feed.monitor", kExact.format.nSamplesPerSec));
    const std::string path = WriteWav(Shape::kRecorder, 10 * kExact.framesPerSecond);
    ASSERT_EQ(engine->SwitchRecvLine(1), 0);
    ASSERT_EQ(run->Start(path, window.hwnd()), PlaybackRun::kOk);
    const auto start = Started();
    ASSERT_TRUE(start) << "the pattern was not heard on the speaker";
    ASSERT_TRUE(speaker.WaitForBytes(start->at * kFrame + kExact.second, 3000ms));

    RestoreAdapter restore;
    ASSERT_EQ(VirtualAdapter("remove-speaker"), 0);
    ASSERT_TRUE(Finished(5000ms)) << "the run did not end when its device went away";
    speaker.Stop();  // its source has gone with the sink
    ASSERT_TRUE(elsewhere.WaitForBytes(elsewhere.bytes() + kExact.second * 3 / 2, 3000ms));
    PumpMessages();
    EXPECT_EQ(finished, 1) << "CMD_PlayerFinishedCMD once";
    EXPECT_EQ(run->Wait(sleeper, 5000ms), WorkerThread::WaitResult::kSignalled);
    EXPECT_FALSE(run->Running());
    EXPECT_EQ(engine->PlayingFlag.load(), 0);
    EXPECT_EQ(engine->endReason(), PlaybackEngine::kEndDeviceFailed);
    EXPECT_FALSE(waveOut.IsOpen());
    EXPECT_TRUE(EndsWith(GetEngineStatus(*control->block()), kThreadEnded));
    EXPECT_FALSE(FirstSound(elsewhere.data())) << "the sound moved to another sink";

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kDeviceMessage);
    EXPECT_FALSE(shown[0].waited) << "the play thread never waits for the UI thread";
    const std::vector<LogLine> log = Log();
    bool logged = false;
    for (const LogLine& l : log)
        logged = logged || (l.message.rfind(kDeviceMessage, 0) == 0 && l.number == -2);
    EXPECT_TRUE(logged) << Dump(log);
    // The handset goes back to the telephone with the output gone.
    ASSERT_EQ(engine->SwitchRecvLine(0), 0);
    EXPECT_EQ(RecvLine(), "0");

    // Plugged in again: the next run finds the speaker by its new index.
    ASSERT_EQ(VirtualAdapter("restore"), 0);
    ASSERT_TRUE(run->Release());
    MonitorRecorder again;
    ASSERT_TRUE(again.Start("km7t_speaker.monitor", kExact.format.nSamplesPerSec));
    ASSERT_TRUE(again.WaitForBytes(kExact.second / 10, 3000ms));
    finished = 0;
    const std::string shortFile = WriteWav(Shape::kPlain, kExact.framesPerSecond / 2, "short.wav");
    ASSERT_EQ(run->Start(shortFile, window.hwnd()), PlaybackRun::kOk);
    ASSERT_TRUE(Finished(4000ms));
    ASSERT_TRUE(again.WaitForBytes(again.bytes() + kExact.second / 4, 3000ms));
    const auto replayed = FindRun(again.data(), 0);
    ASSERT_TRUE(replayed) << "nothing was heard on the speaker plugged in again";
    EXPECT_EQ(replayed->missing + replayed->frames, kExact.framesPerSecond / 2);
    EXPECT_EQ(engine->endReason(), PlaybackEngine::kEndPlayed);
}

}  // namespace
}  // namespace km7t
