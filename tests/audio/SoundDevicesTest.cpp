/*
 * Checks how the sound server's records become SoundDevice values. Most tests fill a
 * pa_source_info or pa_sink_info by hand and pass it to CaptureDeviceOf or PlaybackDeviceOf, so
 * they need no running server; one carries the result on through FactsOf into JudgeAdapterDevice.
 * The last test drives PulseSoundDevices itself against a socket path that does not exist.
 */
#include "platform/SoundDevices.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace km7t {
namespace {

// The record only borrows the two strings, so they must outlive its use. Fields not set here stay
// zero, which leaves proplist null until a test attaches one.
pa_source_info Source(std::uint32_t index, const char* name, const char* description,
                      std::uint32_t monitorOf, std::uint8_t channels) {
    pa_source_info info{};
    info.index = index;
    info.name = name;
    info.description = description;
    info.monitor_of_sink = monitorOf;
    info.sample_spec = pa_sample_spec{PA_SAMPLE_S16LE, 8000, channels};
    return info;
}

TEST(SoundDevicesTest, SourcesBecomeCaptureDevicesExceptMonitors) {
    const auto mic =
        CaptureDeviceOf(Source(5, "km7t_mic", "Mic (KM-7T_00123)", PA_INVALID_INDEX, 2));
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(*mic, (SoundDevice{5, "km7t_mic", "Mic (KM-7T_00123)", 2, kServerWaveFormats,
                                 "Mic (KM-7T_00123)", {}}));

    // The monitored sink has index 0, a valid index: only PA_INVALID_INDEX marks a source as no
    // monitor, so a check for non-zero would let this one through.
    EXPECT_FALSE(CaptureDeviceOf(
        Source(0, "km7t_speaker.monitor", "Monitor of Speaker (KM-7T_00123)", 0, 2)));

    // Without a description the name stands in for it.
    const auto bare = CaptureDeviceOf(Source(6, "alsa_input.usb-x", nullptr, PA_INVALID_INDEX, 1));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->productName, "alsa_input.usb-x");
    EXPECT_EQ(bare->channels, 1);
}

TEST(SoundDevicesTest, SinksBecomePlaybackDevices) {
    pa_sink_info sink{};
    sink.index = 3;
    sink.name = "km7t_speaker";
    sink.description = "Speaker (KM-7T_00123)";
    // Rate and channel count differ from the line's: the six channels are carried over, while the
    // formats stay kServerWaveFormats as for the 8 kHz source.
    sink.sample_spec = pa_sample_spec{PA_SAMPLE_S16LE, 48000, 6};
    EXPECT_EQ(PlaybackDeviceOf(sink),
              (SoundDevice{3, "km7t_speaker", "Speaker (KM-7T_00123)", 6, kServerWaveFormats,
                           "Speaker (KM-7T_00123)", {}}));
}

// The adapter rule reads the serial number from these properties: they are
// kept in the rule's order, others and empty ones are left out.
TEST(SoundDevicesTest, TheAdapterPropertiesAreKeptInTheRulesOrder) {
    pa_proplist* list = pa_proplist_new();
    pa_proplist_sets(list, "device.product.name", "KM-7T");
    pa_proplist_sets(list, "device.bus", "usb");
    pa_proplist_sets(list, "ID_SERIAL_SHORT", "");
    // Set last but expected first, so insertion order cannot pass for the rule's order.
    pa_proplist_sets(list, "device.serial", "USB_KM-7T_00123");
    pa_source_info info = Source(4, "alsa_input.usb-x", "KM-7T Analog Stereo", PA_INVALID_INDEX, 2);
    info.proplist = list;
    const auto device = CaptureDeviceOf(info);
    // Freed before the checks, so the device must hold copies of the property strings.
    pa_proplist_free(list);
    ASSERT_TRUE(device.has_value());
    using Properties = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(device->properties, (Properties{{"device.serial", "USB_KM-7T_00123"},
                                              {"device.product.name", "KM-7T"}}));
    // The description carries no serial number here; the name can only come from device.serial,
    // with its USB_ prefix taken off.
    const DeviceFacts facts = FactsOf(*device, DeviceFacts::Kind::Source);
    EXPECT_EQ(JudgeAdapterDevice(facts, {}).adapterName, "KM-7T_00123");
}

TEST(SoundDevicesTest, ProductNamesAreCutTo31CharactersNotBytes) {
    struct Case {
        std::string description;
        std::string productName;
    };
    const std::string ascii31(31, 'a');
    const std::string kana31 = [] {
        std::string s;
        for (int i = 0; i < 31; ++i) s += "マ";  // three bytes each
        return s;
    }();
    // The case with é has 30 letters before it: 31 characters but 32 bytes, so a cut at 31 bytes
    // would split é. An empty description stays empty; unlike a null one, it is not replaced by
    // the name.
    const Case cases[] = {
        {"Mic (KM-7T_00123)", "Mic (KM-7T_00123)"},
        {ascii31, ascii31},
        {ascii31 + "b", ascii31},
        {kana31, kana31},
        {kana31 + "イク", kana31},
        {ascii31.substr(1) + "é (KM-7T)", ascii31.substr(1) + "é"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const auto device =
            CaptureDeviceOf(Source(1, "x", c.description.c_str(), PA_INVALID_INDEX, 2));
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->productName, c.productName);
    }
}

// The recorder must not hang when no sound server answers (none runs, or
// PULSE_SERVER names a socket that is gone), and must not start one.
TEST(SoundDevicesTest, AnUnreachableServerIsReportedAtOnce) {
    test::TempDir dir;
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "no-such-socket").string()).c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir / "cookie").c_str(), 1);
    PulseSoundDevices devices(std::chrono::seconds(5));
    // Starts with one entry, so the empty list below shows that a failed call clears it.
    std::vector<SoundDevice> list{SoundDevice{}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(devices.Capture(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(devices.Playback(list));
    std::string name = "before";
    EXPECT_FALSE(devices.DefaultPlayback(name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(devices.SetDefaultPlayback("km7t_speaker"));
    // All four calls together must stay below the five seconds given to the constructor, so even
    // one that waited them out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_NE(devices.error(), "");
}

}  // namespace
}  // namespace km7t
