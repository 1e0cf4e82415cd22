// Volume records onto a device's channel volumes and back.
#include "VolumeMapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace km7tlib {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint32_t N = kVolumeNorm;

// The recording scale: 0 is silence, 30 and 30 the line as it is, monotone,
// +6 dB per doubling of either value.
TEST(VolumeMapping, RecordingGainIsUnityAtThirtyAndThirty) {
    struct Case {
        int master, side;
        double gain;
    };
    const Case cases[] = {{30, 30, 1.0},  {0, 30, 0.0},      {30, 0, 0.0},   {60, 30, 2.0},
                          {15, 30, 0.5},  {100, 100, 100.0 * 100.0 / 900.0}, {150, -5, 0.0},
                          {200, 30, 100.0 / 30.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(RecordingGain(c.master, c.side), c.gain);
    for (int p = 1; p <= 100; ++p) EXPECT_GT(RecordingGain(p, 30), RecordingGain(p - 1, 30));
}

TEST(VolumeMapping, ChannelScalesTheAmplitudeByMasterTimesSide) {
    struct Case {
        int master, side;
        std::uint32_t expected;
    };
    // The server's scale is cubic: volume = N * cbrt(amplitude).
    for (const Case c : {Case{100, 100, N}, Case{50, 100, 52016}, Case{50, 50, 41285},
                         Case{30, 30, 29369},  // the defaults: 0.09, about -21 dB
                         Case{0, 100, 0}, Case{100, 0, 0}, Case{33, 77, 41510},
                         Case{1, 1, 3042}, Case{150, 100, N}, Case{-5, 100, 0},
                         Case{100, 101, N}}) {
        EXPECT_EQ(ChannelVolume(c.master, c.side), c.expected) << c.master << " " << c.side;
    }
}

TEST(VolumeMapping, ReceiveIsChannelZeroSendChannelOneOthersTheLouder) {
    const VolumePercent v{80, 50, 100};
    const std::uint32_t recv = ChannelVolume(80, 50), send = ChannelVolume(80, 100);
    EXPECT_THAT(ToChannelVolumes(v, 2), ElementsAre(recv, send));
    EXPECT_THAT(ToChannelVolumes(v, 1), ElementsAre(send));
    EXPECT_THAT(ToChannelVolumes(v, 4), ElementsAre(recv, send, send, send));
    EXPECT_THAT(ToChannelVolumes({80, 100, 50}, 1), ElementsAre(send));  // receive is louder now
}

TEST(VolumeMapping, ReadBackMasterIsTheLouderSideAndSidesAreInProportion) {
    struct Case {
        std::vector<std::uint32_t> channels;
        VolumePercent expected;
    };
    const Case cases[] = {
        {{N, N}, {100, 100, 100}},
        {{52016, N}, {100, 50, 100}},
        {{48287, 60838}, {80, 50, 100}},  // what {80, 50, 100} sets
        {{41285, 32768}, {25, 100, 50}},
        {{52016}, {50, 100, 100}},             // mono: both sides from the one channel
        {{N, 52016, 0, 0}, {100, 100, 50}},    // channels past the second are not read
        {{0, 0}, {0, 100, 100}},               // silent: sides undefined, read as 100
        {{2 * N, N}, {100, 100, 13}},          // above normal: master capped
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromChannelVolumes(c.channels), c.expected)
            << ::testing::PrintToString(c.channels);
    }
}

// When one side is at 100 the record survives the trip through the server.
TEST(VolumeMapping, RecordsWithOneFullSideRoundTrip) {
    for (int master : {0, 1, 37, 50, 99, 100}) {
        for (int side : {0, 1, 49, 50, 51, 100}) {
            if (master == 0) continue;  // master 0 loses the sides (see above)
            for (const VolumePercent v :
                 {VolumePercent{master, 100, side}, VolumePercent{master, side, 100}}) {
                EXPECT_EQ(FromChannelVolumes(ToChannelVolumes(v, 2)), v)
                    << v.master << " " << v.recv << " " << v.send;
            }
        }
    }
}

}  // namespace
}  // namespace km7tlib
