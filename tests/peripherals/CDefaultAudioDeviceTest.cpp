// The default audio device over a table of sinks that answers as the sound
// server does; the same operations against a real server are in
// CDefaultAudioDevicePulseTest.cpp.
#include "peripherals/CDefaultAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fakes/FakeAudioEndpoints.h"

namespace km7t {
namespace {

using test::TableAudioEndpoints;
using Entries = std::vector<AudioEndpointEntry>;

// Volumes are whole units with N as full scale, so the tables below can give halves and quarters
// of N and compare them exactly.
constexpr std::uint32_t N = kNormalVolume;

// Three shapes of sink: a stereo one at full volume, a stereo one at half volume with an empty
// description, and a one-channel one. It returns by value, so each test or table row changes its
// own copy.
TableAudioEndpoints ThreeSinks() {
    TableAudioEndpoints table;
    table.sinks = {{"km7t_speaker", "Speaker (KM-7T_00123)", {N, N}},
                   {"builtin", "", {N / 2, N / 2}},
                   {"mono", "Mono output", {N}}};
    table.defaultSink = "km7t_speaker";
    return table;
}

TEST(CDefaultAudioDevice, ListsEverySinkInOrderWithItsDescriptionAndFlagsTheDefault) {
    TableAudioEndpoints table = ThreeSinks();
    table.defaultSink = "builtin";
    CDefaultAudioDevice device(table);
    EXPECT_EQ(device.Entries(), (Entries{{"km7t_speaker", "Speaker (KM-7T_00123)", false},
                                         {"builtin", "", true},
                                         {"mono", "Mono output", false}}));
    // Both strings start as "?" because the description of "builtin" is empty: an empty name
    // afterwards shows that it was written, and that the id is not put in its place.
    std::string id = "?", name = "?";
    EXPECT_EQ(device.GetDefaultEndpointInfo(id, name), 0);
    EXPECT_EQ(id, "builtin");
    EXPECT_EQ(name, "");

    // The list is the one of the construction; a later change is not in it.
    table.sinks.pop_back();
    ASSERT_EQ(device.SetDefaultAudioEndpoint("km7t_speaker"), 0);
    EXPECT_EQ(device.Entries().size(), 3U);
    // Even a change made through the device itself does not move the flag. "builtin", at index 1,
    // stays flagged although the table's default is now km7t_speaker.
    EXPECT_TRUE(device.Entries()[1].isDefault);
}

TEST(CDefaultAudioDevice, AListingWithoutADefaultSinkFlagsNothingAndLeavesTheInfoAlone) {
    struct Case {
        const char* what;
        // Runs on the table before the device is constructed, since the construction takes the
        // listing.
        std::function<void(TableAudioEndpoints&)> change;
        std::size_t entries;
    };
    const Case cases[] = {
        {"no server", [](auto& t) { t.reachable = false; }, 0},
        {"no sinks",
         [](auto& t) {
             t.sinks.clear();
             t.defaultSink.clear();
         },
         0},
        {"no default sink", [](auto& t) { t.defaultSink.clear(); }, 3},
        {"a default not listed", [](auto& t) { t.defaultSink = "gone"; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableAudioEndpoints table = ThreeSinks();
        c.change(table);
        CDefaultAudioDevice device(table);
        EXPECT_EQ(device.Entries().size(), c.entries);
        for (const AudioEndpointEntry& e : device.Entries()) EXPECT_FALSE(e.isDefault) << e.id;
        std::string id = "before", name = "before";
        // The call gives 0 here too, so the return value does not tell whether a default was
        // found. A caller has to preset the strings and see whether they changed.
        EXPECT_EQ(device.GetDefaultEndpointInfo(id, name), 0);
        EXPECT_EQ(id, "before");
        EXPECT_EQ(name, "before");
    }
}

TEST(CDefaultAudioDevice, SetsTheDefaultToAListedSinkOnly) {
    TableAudioEndpoints table = ThreeSinks();
    CDefaultAudioDevice device(table);
    // "mono" differs from the default the table starts with, so the checks below tell a kept
    // default from one that was put back to km7t_speaker.
    EXPECT_EQ(device.SetDefaultAudioEndpoint("mono"), 0);
    EXPECT_EQ(table.defaultSink, "mono");
    for (const std::string refused : {"no_such_sink", ""}) {
        EXPECT_LT(device.SetDefaultAudioEndpoint(refused), 0) << refused;
        EXPECT_EQ(table.defaultSink, "mono");
    }
    // The server goes away after the listing. "builtin" is still among the device's entries, yet
    // the call is refused, so being in that list is not enough.
    table.reachable = false;
    EXPECT_LT(device.SetDefaultAudioEndpoint("builtin"), 0);
    EXPECT_EQ(table.defaultSink, "mono");
}

TEST(CDefaultAudioDevice, TheScalarIsTheFractionOfTheNormalVolumeAndWholePercentagesReadBack) {
    TableAudioEndpoints table = ThreeSinks();
    CDefaultAudioDevice device(table);
    ASSERT_EQ(device.SetEndpointChannelVolume(0, 0.5F), 0);
    EXPECT_EQ(table.Find("km7t_speaker")->volumes, (ChannelVolumes{N / 2, N}));
    ASSERT_EQ(device.SetEndpointChannelVolume(1, 0.0F), 0);
    EXPECT_EQ(table.Find("km7t_speaker")->volumes, (ChannelVolumes{N / 2, 0}));

    // The playback window shows scalar × 100, truncated: what a slider set
    // must come back as the same value, on a channel and as the master.
    for (int percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(percent);
        float scalar = -1.0F;
        // Units must not simply be cut or rounded to the nearest. For 29 %, 0.29 × 65536 is
        // 19005.44; 19005 units read back as 0.28999 and show as 28, while 19006 read back as
        // 0.29001 and show as 29.
        ASSERT_EQ(device.SetEndpointChannelVolume(1, percent / 100.0F), 0);
        ASSERT_EQ(device.GetEndpointChannelVolume(1, scalar), 0);
        EXPECT_EQ(static_cast<int>(scalar * 100), percent);
        EXPECT_LE(scalar, 1.0F);

        // The first round sets the master to 0 and silences both channels. Channel 0 then stays at
        // 0, because scaling keeps a silent channel silent, so in later rounds the master is
        // channel 1 alone.
        ASSERT_EQ(device.SetEndpointMasterVolume(percent / 100.0F), 0);
        ASSERT_EQ(device.GetEndpointMasterVolume(scalar), 0);
        EXPECT_EQ(static_cast<int>(scalar * 100), percent);
    }
}

// Setting the master scales each channel by the new value over the loudest one. With {N / 4, N /
// 2} and 1.0 the factor is 2, giving {N / 2, N}. The factor must come from the real volume, not
// the one capped at 1.0: {N * 3 / 2, N * 3 / 4} set to 1.0 has to shrink by 2/3 to {N, N / 2},
// where a capped peak would give a factor of 1 and change nothing.
TEST(CDefaultAudioDevice, TheMasterIsTheLoudestChannelAndSettingItKeepsTheBalance) {
    struct Case {
        ChannelVolumes before;
        float master;  // read before the set
        float set;
        ChannelVolumes after;
    };
    const Case cases[] = {
        {{N, N / 2}, 1.0F, 0.5F, {N / 2, N / 4}},
        {{N / 4, N / 2}, 0.5F, 1.0F, {N / 2, N}},
        {{0, 0}, 0.0F, 0.25F, {N / 4, N / 4}},             // silent: both take the value
        {{N / 2, 0}, 0.5F, 0.25F, {N / 4, 0}},             // a silent channel stays silent
        {{N * 3 / 2, N * 3 / 4}, 1.0F, 1.0F, {N, N / 2}},  // above normal reads as 1.0
        {{N / 2}, 0.5F, 0.75F, {N * 3 / 4}},               // mono
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before));
        TableAudioEndpoints table = ThreeSinks();
        // Replaces the volumes of the default sink, and with them its channel count: the last row
        // makes it a one-channel sink.
        table.sinks[0].volumes = c.before;
        CDefaultAudioDevice device(table);
        float master = -1.0F;
        ASSERT_EQ(device.GetEndpointMasterVolume(master), 0);
        EXPECT_FLOAT_EQ(master, c.master);
        ASSERT_EQ(device.SetEndpointMasterVolume(c.set), 0);
        EXPECT_EQ(table.sinks[0].volumes, c.after);
        ASSERT_EQ(device.GetEndpointMasterVolume(master), 0);
        EXPECT_FLOAT_EQ(master, c.set);
    }
}

TEST(CDefaultAudioDevice, TheVolumesActOnTheDefaultSinkOfTheMoment) {
    TableAudioEndpoints table = ThreeSinks();
    CDefaultAudioDevice device(table);
    // Changed after the construction, so the device's own entries still flag km7t_speaker. The 0.5
    // read below can only come from "builtin", as both speaker channels are at full volume.
    table.defaultSink = "builtin";  // another program changed it
    float scalar = -1.0F;
    ASSERT_EQ(device.GetEndpointChannelVolume(0, scalar), 0);
    EXPECT_FLOAT_EQ(scalar, 0.5F);
    ASSERT_EQ(device.SetEndpointChannelVolume(1, 0.25F), 0);
    EXPECT_EQ(table.Find("builtin")->volumes, (ChannelVolumes{N / 2, N / 4}));
    EXPECT_EQ(table.Find("km7t_speaker")->volumes, (ChannelVolumes{N, N}));
}

TEST(CDefaultAudioDevice, RefusedVolumeCallsGiveMinusOneAndChangeNothing) {
    // NaN compares false with both bounds, so a check of the form "below 0 or above 1" would let
    // it through. It needs a row of its own for the channel and for the master.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(TableAudioEndpoints&)> change;
        std::function<int(CDefaultAudioDevice&, float&)> call;
    };
    const auto none = [](TableAudioEndpoints&) {};
    const Case cases[] = {
        {"channel -1", none, [](auto& d, float& s) { return d.GetEndpointChannelVolume(-1, s); }},
        {"channel 2 of two", none,
         [](auto& d, float& s) { return d.GetEndpointChannelVolume(2, s); }},
        {"set channel -1", none,
         [](auto& d, float&) { return d.SetEndpointChannelVolume(-1, 0.5F); }},
        {"set channel 2 of two", none,
         [](auto& d, float&) { return d.SetEndpointChannelVolume(2, 0.5F); }},
        {"channel 1 of a mono sink", [](auto& t) { t.defaultSink = "mono"; },
         [](auto& d, float& s) { return d.GetEndpointChannelVolume(1, s); }},
        {"set channel 1 of a mono sink", [](auto& t) { t.defaultSink = "mono"; },
         [](auto& d, float&) { return d.SetEndpointChannelVolume(1, 0.5F); }},
        {"channel scalar below 0", none,
         [](auto& d, float&) { return d.SetEndpointChannelVolume(0, -0.01F); }},
        {"channel scalar above 1", none,
         [](auto& d, float&) { return d.SetEndpointChannelVolume(0, 1.01F); }},
        {"channel scalar NaN", none,
         [nan](auto& d, float&) { return d.SetEndpointChannelVolume(0, nan); }},
        {"master below 0", none, [](auto& d, float&) { return d.SetEndpointMasterVolume(-0.01F); }},
        {"master above 1", none, [](auto& d, float&) { return d.SetEndpointMasterVolume(1.01F); }},
        {"master NaN", none, [nan](auto& d, float&) { return d.SetEndpointMasterVolume(nan); }},
    };
    // Every volume function without a default sink, and without a server.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The arguments are valid for the two-channel sink that is the default in ThreeSinks, so the
    // missing default or server is the only reason left for a refusal.
    const std::function<int(CDefaultAudioDevice&, float&)> each[] = {
        [](auto& d, float& s) { return d.GetEndpointMasterVolume(s); },
        [](auto& d, float&) { return d.SetEndpointMasterVolume(0.5F); },
        [](auto& d, float& s) { return d.GetEndpointChannelVolume(0, s); },
        [](auto& d, float&) { return d.SetEndpointChannelVolume(0, 0.5F); },
    };
    for (const auto& call : each) {
        all.push_back({"no default sink", [](auto& t) { t.defaultSink.clear(); }, call});
        all.push_back({"no server", [](auto& t) { t.reachable = false; }, call});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        TableAudioEndpoints table = ThreeSinks();
        c.change(table);
        CDefaultAudioDevice device(table);
        // No sink in the table has this volume, so a getter that wrote its output before failing
        // would show.
        float scalar = 0.123F;
        EXPECT_EQ(c.call(device, scalar), -1);
        EXPECT_EQ(scalar, 0.123F);
        EXPECT_EQ(table.volumesSet, 0);
    }
}

}  // namespace
}  // namespace km7t
