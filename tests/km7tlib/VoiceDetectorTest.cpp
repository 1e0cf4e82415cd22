// The voice decision on synthetic line signals: which changes happen, in
// which order, at which 20 ms frame.
#include "VoiceDetector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <functional>
#include <string>
#include <vector>

#include "SignalBuilder.h"

namespace km7tlib {

// Failure messages show events as On@frame / Off@frame.
void PrintTo(const VoiceDetector::Event& e, std::ostream* os) {
    *os << (e.change == VoiceDetector::Change::VoiceOn ? "On@" : "Off@") << e.frame;
}

namespace {

using test::kChannels;
using test::kRate;
using test::Side;
using test::SignalBuilder;
using Change = VoiceDetector::Change;
using Event = VoiceDetector::Event;

constexpr int kFrameMs = 20;
constexpr int kFrameSamples = kRate * kFrameMs / 1000 * kChannels;

// On at -40 dBFS for 100 ms (5 frames), off below -46 dBFS for 800 ms (40 frames).
VoiceSettings Settings() {
    return {-40.0, -46.0, 100, 800};
}

Event On(std::uint64_t frame) {
    return {Change::VoiceOn, frame};
}
Event Off(std::uint64_t frame) {
    return {Change::VoiceOff, frame};
}

std::vector<Event> FeedInChunks(VoiceDetector& d, const std::vector<std::int16_t>& samples,
                                std::size_t chunk) {
    std::vector<Event> events;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t n = std::min(chunk, samples.size() - at);
        for (const Event& e : d.Feed(std::span(samples).subspan(at, n))) events.push_back(e);
    }
    return events;
}

struct SignalCase {
    std::string name;
    std::function<void(SignalBuilder&)> build;
    std::vector<Event> expected;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceDetectorSignals : public ::testing::TestWithParam<SignalCase> {};

// Every signal is fed whole, one frame at a time, and in chunks of 7 values
// (which split the stereo pairs and the frames): the decision must not depend
// on how the sound server cuts the stream.
TEST_P(VoiceDetectorSignals, ChangesAtExactFrames) {
    SignalBuilder signal;
    GetParam().build(signal);
    const auto& samples = signal.Samples();
    for (std::size_t chunk : {samples.size(), std::size_t{kFrameSamples}, std::size_t{7}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        VoiceDetector d(Settings(), kRate, kChannels, kFrameMs);
        EXPECT_THAT(FeedInChunks(d, samples, chunk),
                    ::testing::ElementsAreArray(GetParam().expected));
        EXPECT_EQ(d.FramesDone(), samples.size() / kFrameSamples);
        EXPECT_EQ(d.VoiceOn(), !GetParam().expected.empty() &&
                                   GetParam().expected.back().change == Change::VoiceOn);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Line, VoiceDetectorSignals,
    ::testing::Values(
        // A 500 ms burst is frames 0-24: on at its 5th frame; the silence
        // from frame 25 turns it off at its 40th frame, 64. The telephone-band
        // filter rings for a few milliseconds after an abrupt end, so a loud
        // signal (here -6 and -20 dBFS) reaches into the next frame: its
        // silence counts from frame 26.
        SignalCase{
            "LoudBurst", [](SignalBuilder& s) { s.Tone(500, -6).Silence(1000); }, {On(4), Off(65)}},
        SignalCase{"SpeechLevelBurst",
                   [](SignalBuilder& s) { s.Tone(500, -28).Silence(1000); },
                   {On(4), Off(64)}},
        SignalCase{"JustAboveOnThreshold",
                   [](SignalBuilder& s) { s.Tone(500, -39).Silence(1000); },
                   {On(4), Off(64)}},
        SignalCase{
            "JustBelowOnThreshold", [](SignalBuilder& s) { s.Tone(500, -41).Silence(1000); }, {}},
        SignalCase{"SilenceOnly", [](SignalBuilder& s) { s.Silence(2000); }, {}},
        SignalCase{"NoiseBelowOffThreshold", [](SignalBuilder& s) { s.Noise(2000, -55); }, {}},
        // Between the thresholds a silent line stays silent.
        SignalCase{"NoiseBetweenThresholds", [](SignalBuilder& s) { s.Noise(2000, -43); }, {}},
        SignalCase{"LoudNoiseIsVoice",
                   [](SignalBuilder& s) { s.Noise(500, -20).Silence(1000); },
                   {On(4), Off(65)}},
        // A loud click with its filter tail: 60 ms are four frames, one short
        // of the hold; 80 ms are five.
        SignalCase{
            "ClickShorterThanHold", [](SignalBuilder& s) { s.Tone(60, -6).Silence(1000); }, {}},
        SignalCase{"ClickAsLongAsHold",
                   [](SignalBuilder& s) { s.Tone(80, -6).Silence(1000); },
                   {On(4), Off(44)}},
        // Clicks of four frames (tail included) with one quiet frame between
        // never add up.
        SignalCase{"ClicksSeparatedByOneFrame",
                   [](SignalBuilder& s) {
                       for (int i = 0; i < 10; ++i) s.Tone(60, -6).Silence(40);
                   },
                   {}},
        SignalCase{"LevelFlappingAroundOnThreshold",
                   [](SignalBuilder& s) {
                       for (int i = 0; i < 20; ++i) s.Tone(20, -39).Tone(20, -41);
                   },
                   {}},
        // A 39-frame pause between two words (the first frame of it is the
        // filter's tail) keeps the voice on; the final silence counts from
        // frame 91.
        SignalCase{
            "PauseShorterThanSilenceHold",
            [](SignalBuilder& s) { s.Tone(500, -20).Silence(800).Tone(500, -20).Silence(1000); },
            {On(4), Off(130)}},
        SignalCase{
            "PauseAsLongAsSilenceHold",
            [](SignalBuilder& s) { s.Tone(500, -20).Silence(820).Tone(500, -20).Silence(1000); },
            {On(4), Off(65), On(70), Off(131)}},
        // Once on, a level between the thresholds is still voice (frames
        // 25-74); only real silence from frame 75 ends it.
        SignalCase{"HysteresisKeepsVoiceBetweenThresholds",
                   [](SignalBuilder& s) { s.Tone(500, -20).Tone(1000, -43).Silence(1000); },
                   {On(4), Off(114)}},
        SignalCase{"ReceiveSideOnly",
                   [](SignalBuilder& s) { s.Tone(500, -20, Side::Recv).Silence(1000); },
                   {On(4), Off(65)}},
        SignalCase{"SendSideOnly",
                   [](SignalBuilder& s) { s.Tone(500, -20, Side::Send).Silence(1000); },
                   {On(4), Off(65)}},
        SignalCase{"VoiceStillOnAtTheEnd",
                   [](SignalBuilder& s) { s.Silence(100).Tone(300, -20); },
                   {On(9)}}),
    [](const auto& info) { return info.param.name; });

// With the default settings: what a telephone line carries besides speech
// never starts a recording, quiet speech-band sound does. Levels are RMS.
TEST(VoiceDetector, DefaultsIgnoreHumAndNoiseButHearQuietSpeechBand) {
    struct Case {
        const char* name;
        std::function<void(SignalBuilder&)> build;
        bool voice;
    };
    const Case cases[] = {
        // A 50 Hz hum with -45 dBFS peaks, and its third harmonic as loud.
        {"Hum50Hz", [](SignalBuilder& s) { s.Tone(3000, -48, Side::Both, 50.0); }, false},
        {"Hum150Hz", [](SignalBuilder& s) { s.Tone(3000, -48, Side::Both, 150.0); }, false},
        // White noise with peaks around -50 dBFS.
        {"NoiseFloor", [](SignalBuilder& s) { s.Noise(3000, -62); }, false},
        {"QuietSpeechBand", [](SignalBuilder& s) { s.Tone(200, -52).Silence(1000); }, true},
        {"QuietSpeechBandLow", [](SignalBuilder& s) { s.Tone(200, -52, Side::Recv, 500.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalBuilder signal;
        c.build(signal);
        // The library's analysis frames.
        VoiceDetector d(VoiceSettings{}, kRate, kChannels, 10);
        const auto events = d.Feed(signal.Samples());
        EXPECT_EQ(!events.empty(), c.voice);
    }
}

// A second of loud 1 ms clicks, 20 a second, at every alignment to the
// frames: a click and the band filter's tail fill at most two 10 ms frames,
// one short of the default 30 ms hold.
TEST(VoiceDetector, DefaultsIgnoreAClickTrainAtAnyAlignment) {
    for (int offset = 0; offset < 20; ++offset) {
        SCOPED_TRACE(offset);
        SignalBuilder signal;
        signal.Silence(offset);
        for (int i = 0; i < 20; ++i) signal.Tone(1, -3).Silence(49);
        VoiceDetector d(VoiceSettings{}, kRate, kChannels, 10);
        EXPECT_TRUE(d.Feed(signal.Samples()).empty());
    }
}

TEST(VoiceDetector, PartialFrameWaitsForTheRest) {
    VoiceDetector d(Settings(), kRate, kChannels, kFrameMs);
    SignalBuilder s;
    s.Tone(100, -6);
    const auto& samples = s.Samples();
    const std::size_t lastFrameEnd = samples.size();
    EXPECT_THAT(d.Feed(std::span(samples).first(lastFrameEnd - 1)), ::testing::IsEmpty());
    EXPECT_EQ(d.FramesDone(), 4u);
    EXPECT_THAT(d.Feed(std::span(samples).last(1)), ::testing::ElementsAre(On(4)));
}

TEST(VoiceDetector, HoldTimesRoundUpToWholeFramesAndAtLeastOne) {
    struct Case {
        int onMs, offMs, onFrames, offFrames;
    };
    for (const Case c : {Case{0, 0, 1, 1}, Case{20, 20, 1, 1}, Case{21, 39, 2, 2},
                         Case{100, 800, 5, 40}, Case{60000, 1, 3000, 1}}) {
        VoiceDetector d({-40, -46, c.onMs, c.offMs}, kRate, kChannels, kFrameMs);
        EXPECT_EQ(d.OnHoldFrames(), c.onFrames) << c.onMs;
        EXPECT_EQ(d.OffHoldFrames(), c.offFrames) << c.offMs;
    }
}

TEST(VoiceDetector, WithoutHoldEachFrameDecides) {
    VoiceDetector d({-40, -46, 0, 0}, kRate, kChannels, kFrameMs);
    EXPECT_EQ(d.PushLevel(-20), Change::VoiceOn);
    EXPECT_EQ(d.PushLevel(-45), std::nullopt);  // between the thresholds
    EXPECT_EQ(d.PushLevel(-47), Change::VoiceOff);
    EXPECT_EQ(d.PushLevel(-41), std::nullopt);
    EXPECT_EQ(d.PushLevel(-40), Change::VoiceOn);  // the threshold itself is voice
}

TEST(VoiceDetector, ResetStartsOverInSilence) {
    VoiceDetector d(Settings(), kRate, kChannels, kFrameMs);
    SignalBuilder loud;
    loud.Tone(500, -6);
    d.Feed(loud.Samples());
    ASSERT_TRUE(d.VoiceOn());
    d.Feed(std::span(loud.Samples()).first(kFrameSamples / 2));  // half a frame waiting

    d.Reset();
    EXPECT_FALSE(d.VoiceOn());
    EXPECT_EQ(d.FramesDone(), 0u);
    // The half frame is gone: a fresh 100 ms burst turns on at frame 4 again.
    SignalBuilder burst;
    burst.Tone(100, -6);
    EXPECT_THAT(d.Feed(burst.Samples()), ::testing::ElementsAre(On(4)));
}

// A call, or a single click, followed by digital silence (a muted or idle
// USB line): the filters must come to rest at zero. Left decaying, they
// would sit in subnormal numbers for ever (each step raising the underflow
// flag) and cost the always-listening watch forty times its CPU.
TEST(VoiceDetector, DigitalSilenceAfterASoundBringsTheFiltersToRest) {
    struct Case {
        const char* name;
        std::function<void(SignalBuilder&)> sound;
    };
    const std::vector<Case> cases = {
        {"a call on both sides", [](SignalBuilder& b) { b.Tone(500, -6); }},
        {"a call on the receive side", [](SignalBuilder& b) { b.Tone(500, -6, Side::Recv); }},
        {"quiet noise", [](SignalBuilder& b) { b.Noise(500, -70); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceDetector d(Settings(), kRate, kChannels, kFrameMs);
        SignalBuilder sound;
        c.sound(sound);
        sound.Silence(1000);  // the decay
        d.Feed(sound.Samples());
        SignalBuilder silence;
        silence.Silence(1000);
        std::feclearexcept(FE_ALL_EXCEPT);
        d.Feed(silence.Samples());
        EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW)) << "the filters still decay in subnormals";
        EXPECT_FALSE(d.VoiceOn());
    }
    // A single sample of one unit after nothing.
    VoiceDetector d(Settings(), kRate, kChannels, kFrameMs);
    std::vector<std::int16_t> click(static_cast<std::size_t>(kRate * kChannels), 0);
    click[0] = 1;
    d.Feed(click);
    std::feclearexcept(FE_ALL_EXCEPT);
    d.Feed(std::vector<std::int16_t>(static_cast<std::size_t>(kRate * kChannels), 0));
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW)) << "the filters still decay in subnormals";
}

TEST(VoiceDetectorLevel, MeasuresTheLouderChannelAgainstFullScale) {
    const std::vector<std::int16_t> square = {32767, -32768, -32768, 32767};
    EXPECT_NEAR(VoiceDetector::LevelDbfs(square, 2), 0.0, 0.001);

    SignalBuilder sine;
    sine.Tone(20, 20.0 * std::log10(1.0 / std::numbers::sqrt2));  // full-scale sine
    EXPECT_NEAR(VoiceDetector::LevelDbfs(sine.Samples(), 2), -3.01, 0.01);

    SignalBuilder right;
    right.Tone(20, -30, Side::Send);
    EXPECT_NEAR(VoiceDetector::LevelDbfs(right.Samples(), 2), -30.0, 0.05);
    // Read as mono, the silent half lowers the average power by 3 dB.
    EXPECT_NEAR(VoiceDetector::LevelDbfs(right.Samples(), 1), -33.0, 0.05);

    const std::vector<std::int16_t> silence(320, 0);
    EXPECT_EQ(VoiceDetector::LevelDbfs(silence, 2), VoiceDetector::kFloorDbfs);
    EXPECT_EQ(VoiceDetector::LevelDbfs({}, 2), VoiceDetector::kFloorDbfs);
    const std::vector<std::int16_t> lsb = {1, 0};  // one step: about -90 dBFS, above the floor
    EXPECT_NEAR(VoiceDetector::LevelDbfs(lsb, 2), -90.3, 0.1);
}

}  // namespace
}  // namespace km7tlib
