// Whole calls at every line level: real speech fed into the virtual adapter
// at the levels a telephone line has, loud to quiet, is detected and recorded
// from before its first word to after its last, with the default detector,
// volumes and pre-roll; hum, noise and clicks never start a recording; and a
// recording ended by another program or a signal keeps all its speech.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecorderRun.h"
#include "SpeechMatch.h"

namespace km7t::e2etest {
namespace {

constexpr const char* kStartLine = "音声検知による自動録音処理開始";
constexpr const char* kCall = "'Hello, this is the recorder test. The call goes on for a while.'";
constexpr int kRate = 8000;

int Peak(const std::vector<std::int16_t>& s) {
    int peak = 0;
    for (const std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// The speech of a fed call: from its first to its last sample that is not 0
// (the call is made without dither, so its silence is exact zeros).
struct Speech {
    std::size_t first = 0;
    std::size_t last = 0;
};
Speech SpeechOf(const std::vector<std::int16_t>& call) {
    Speech s;
    const auto nonZero = [](std::int16_t v) { return v != 0; };
    const auto a = std::find_if(call.begin(), call.end(), nonZero);
    const auto b = std::find_if(call.rbegin(), call.rend(), nonZero);
    if (a == call.end()) return s;
    s.first = static_cast<std::size_t>(a - call.begin()) & ~std::size_t{1};  // a whole frame
    s.last = static_cast<std::size_t>(call.rend() - b) - 1;
    return s;
}

class SpeechRun : public RecorderRun {
protected:
    // Mode 0 with a short silence interval and the PCM format, so the file
    // can be compared sample for sample; everything of the detector, the
    // volumes and the pre-roll at its defaults unless `extra` says more.
    Child& Start(const std::string& recCond = "RecStopInterval=1\r\n",
                 const std::string& extra = "") {
        WriteIni("[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=1\r\nRecTimesMax=60\r\n" + recCond +
                 "RecFormat=0\r\n[RecFileInfo]\r\nRecFilePreRemark=lv\r\n" + extra);
        Child& recorder = StartRecorder();
        EXPECT_TRUE(ReachesIdle(recorder));
        return recorder;
    }

    int Starts() const {
        int n = 0;
        for (const LogLine& l : Log()) n += l.message == kStartLine ? 1 : 0;
        return n;
    }

    // Feeds the call at `level` dBFS peak and keeps what was fed.
    std::vector<std::int16_t> Feed(int level) {
        const fs::path saved = m_root / ("call" + std::to_string(-level) + ".wav");
        EXPECT_EQ(VirtualAdapter("feed", "--level " + std::to_string(level) + " --save '" +
                                             saved.string() + "' " + kCall),
                  0);
        return WavSamples(test::ReadBytes(saved));
    }

    // The recording delivered into the work folder (waits for it).
    std::vector<std::int16_t> Delivered() {
        fs::path file;
        const bool found = WaitUntil(
            [&] {
                for (const auto& e : fs::directory_iterator(work))
                    if (e.path().filename().string().ends_with("_STEREO_lv.wav")) file = e.path();
                return !file.empty() && fs::is_empty(work / "rectmp");
            },
            30s);
        EXPECT_TRUE(found) << "no recording delivered; log:" << Dump(Log());
        return found ? WavSamples(test::ReadBytes(file)) : std::vector<std::int16_t>{};
    }

    // The fed speech stands in the recording whole and in order.
    ::testing::AssertionResult HoldsAllSpeech(const std::vector<std::int16_t>& recording,
                                              const std::vector<std::int16_t>& call) {
        const Speech speech = SpeechOf(call);
        const auto at = FindSpeech(recording, call, speech.first);
        if (!at)
            return ::testing::AssertionFailure()
                   << "the first word is missing (recording of " << recording.size() / 2 << " frames)";
        const std::size_t length = speech.last + 1 - speech.first;
        if (*at + length > recording.size())
            return ::testing::AssertionFailure()
                   << "the recording ends " << (*at + length - recording.size()) / 2
                   << " frames before the last word does";
        std::string why;
        if (!SpeechMatches(recording, *at, call, speech.first, length, why))
            return ::testing::AssertionFailure() << why;
        std::cout << "recording starts " << *at / 2 * 1000 / kRate << " ms before the first word\n";
        return ::testing::AssertionSuccess();
    }
};

struct LevelCase {
    const char* name;
    int level;  // peak dBFS of the fed speech
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class SpeechLevel : public SpeechRun, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SpeechLevel, IsRecordedFromBeforeTheFirstWordToAfterTheLast) {
    Child& recorder = Start();
    const std::vector<std::int16_t> call = Feed(GetParam().level);
    ASSERT_FALSE(call.empty());
    const std::vector<std::int16_t> recording = Delivered();
    EXPECT_EQ(Starts(), 1);
    EXPECT_TRUE(HoldsAllSpeech(recording, call));
    EXPECT_TRUE(test::HasLine(Log(), "録音開始前の音声の保持を開始しました。（2 秒）"));
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
}

INSTANTIATE_TEST_SUITE_P(e2e, SpeechLevel,
                         ::testing::Values(LevelCase{"Peak1", -1}, LevelCase{"Peak10", -10},
                                           LevelCase{"Peak20", -20}, LevelCase{"Peak30", -30},
                                           LevelCase{"Peak35", -35}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a line carries besides speech: a hum, a noise floor, clicks.
struct NoiseCase {
    const char* name;
    const char* synth;  // sox arguments after the output file
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

class LineNoise : public SpeechRun, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(LineNoise, NeverStartsARecording) {
    Child& recorder = Start();
    const fs::path file = m_root / "noise.wav";
    const std::string make = "sox -q -D -n -r 8000 -c 2 -b 16 -e signed-integer '" + file.string() +
                             "' " + GetParam().synth;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_EQ(VirtualAdapter("play", "'" + file.string() + "'"), 0);
    // Played in real time: detection would have been well within its
    // 200 ms by the end; a voice start is logged at once.
    EXPECT_EQ(Starts(), 0) << Dump(Log());
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    e2e, LineNoise,
    ::testing::Values(NoiseCase{"PinkNoise50", "synth 4 pinknoise gain -n -50"},
                      NoiseCase{"Hum50HzAt45", "synth 4 sine 50 gain -n -45"},
                      // One second of 1 ms full-scale clicks, 20 a second.
                      NoiseCase{"ClickTrain", "synth 0.05 square 1000 trim 0 0.001 gain -n -1 "
                                              "pad 0 0.049 repeat 19 pad 0 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recording volumes change what the file holds, never what the detector
// hears: at 0 the call is still detected (and recorded silent), at 100 it is
// recorded louder than the line.
TEST_F(SpeechRun, RecordingVolumesChangeTheLevelButNotTheDetection) {
    struct Case {
        const char* volumes;
        int level;
    };
    const Case cases[] = {{"RecVolMaster=0\r\nRecVolRecv=30\r\nRecVolSend=30\r\n", -30},
                          {"RecVolMaster=100\r\nRecVolRecv=100\r\nRecVolSend=100\r\n", -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volumes);
        for (const auto& e : fs::directory_iterator(work)) fs::remove(e.path());
        Child& recorder = Start("RecStopInterval=1\r\n", std::string("[DevInfoVolume]\r\n") + c.volumes);
        const std::vector<std::int16_t> call = Feed(c.level);
        const std::vector<std::int16_t> recording = Delivered();
        EXPECT_EQ(Starts(), 1) << "detected whatever the volume";
        if (std::string(c.volumes).starts_with("RecVolMaster=0"))
            EXPECT_EQ(Peak(recording), 0);
        else
            EXPECT_GT(Peak(recording), Peak(call) * 8) << "+20.9 dB over the line";
        EXPECT_EQ(Ctl("quit"), 0);
        EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
        fs::remove_all(home / "log");
    }
}

// The ending command of another program and SIGTERM end a recording at
// once; its file stays in the temporary folder with every word captured so
// far (the silence cut is for recordings the silence timer ends).
TEST_F(SpeechRun, EndingTheRecorderMidCallKeepsAllCapturedSpeech) {
    for (const bool byQuit : {true, false}) {
        SCOPED_TRACE(byQuit ? "km7tctl quit" : "SIGTERM");
        fs::remove_all(work / "rectmp");
        fs::remove_all(home / "log");
        Child& recorder = Start("RecStopInterval=3\r\n");
        std::vector<std::int16_t> call;
        std::thread feeder([&] { call = Feed(-10); });
        const bool recording = WaitUntil([&] {
            const BlockView block;
            return block.get() && LoadWord(block.get()->nRecordingState) == 2;
        });
        // Two seconds of the call into the recording.
        std::this_thread::sleep_for(2s);
        if (byQuit)
            EXPECT_EQ(Ctl("quit"), 0);
        else
            ::kill(recorder.pid(), SIGTERM);
        EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
        feeder.join();
        ASSERT_TRUE(recording) << Dump(Log());
        std::vector<std::int16_t> kept;
        for (const auto& e : fs::directory_iterator(work / "rectmp"))
            if (e.path().extension() == ".wav") kept = WavSamples(test::ReadBytes(e.path()));
        ASSERT_FALSE(kept.empty()) << "no file left in the temporary folder";
        const Speech speech = SpeechOf(call);
        const auto at = FindSpeech(kept, call, speech.first);
        ASSERT_TRUE(at) << "the first word is missing";
        // Everything from the first word to the end of the file is the call,
        // and the file ends no earlier than the capture did: at least 1.5 s
        // of speech after the recording began, none of it cut.
        const std::size_t tail = kept.size() - *at;
        std::string why;
        EXPECT_TRUE(SpeechMatches(kept, *at, call, speech.first,
                                  std::min(tail, call.size() - speech.first), why))
            << why;
        EXPECT_GT(tail / 2, static_cast<std::size_t>(kRate * 2.5)) << "speech was cut off";
    }
}

}  // namespace
}  // namespace km7t::e2etest
