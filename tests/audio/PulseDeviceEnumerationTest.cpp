// The enumeration against the virtual adapter: a private PulseAudio daemon
// (tools/virtual-adapter, started by the CTest fixture km7t_va) with the
// sink "Speaker (KM-7T_00123)", the source "Mic (KM-7T_00123)", a feed sink
// for calls, two silence sources and the monitors of both sinks.
#include <gtest/gtest.h>

#include "Pactl.h"
#include "VirtualAdapter.h"
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/DeviceEnumeration.h"
#include "platform/SoundDevices.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

using test::VirtualAdapter;

class PulseDeviceEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so without the fixture's
        // variable no test goes on to enumerate, remove or feed anything.
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
    }

    // Members are built in the order they are declared, and the enumeration takes the other two,
    // so it has to stay last.
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    PulseSoundDevices devices{5s};
    DeviceEnumeration enumeration{*block, devices};
};

// Compares the server's own name, not the product name. The result points into the list, so it is
// valid only as long as that list lives unchanged; null means no entry matched.
const SoundDevice* Named(const std::vector<SoundDevice>& list, const std::string& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const SoundDevice& d) { return d.name == name; });
    return it == list.end() ? nullptr : &*it;
}

TEST_F(PulseDeviceEnumerationTest, TheAdapterMicIsTheFirstCaptureRowAndMonitorsAreSkipped) {
    std::vector<SoundDevice> capture;
    ASSERT_TRUE(devices.Capture(capture)) << devices.error();
    for (const SoundDevice& d : capture) {
        EXPECT_EQ(d.productName.rfind("Monitor of", 0), std::string::npos) << d.productName;
    }
    EXPECT_TRUE(std::is_sorted(
        capture.begin(), capture.end(),
        [](const SoundDevice& a, const SoundDevice& b) { return a.index < b.index; }));
    // The server hands out the index, so the expected device id is looked up by name instead of
    // being written down as a number.
    const SoundDevice* mic = Named(capture, "km7t_mic");
    ASSERT_NE(mic, nullptr);

    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    // The mic and the two silence sources; the monitors of the two sinks are not counted.
    EXPECT_EQ(block->nCaptureDevices, 3);
    EXPECT_EQ(block->nAdapterCaptureDevices, 1);
    const CaptureDeviceRow& row = block->captureDevices[0];
    EXPECT_EQ(GetBlockText(row.szName), "Mic (KM-7T_00123)");
    EXPECT_EQ(GetBlockText(row.szShortName), "KM-7T_00123");
    EXPECT_EQ(row.nDeviceId, static_cast<std::int32_t>(mic->index));
    EXPECT_EQ(row.nChannels, 2);
    EXPECT_EQ(row.dwFormats, kServerWaveFormats);
    EXPECT_EQ(GetBlockText(row.szFormats[17]), "96 kHz, stereo, 16-bit");
    EXPECT_EQ(GetBlockText(block->DeviceName), "KM-7T_00123");
    EXPECT_EQ(GetBlockText(block->szFormatText), "8 kHz, stereo, 16-bit");
    EXPECT_EQ(enumeration.captureDeviceNames(), std::vector<std::string>{"km7t_mic"});
}

TEST_F(PulseDeviceEnumerationTest, TheSpeakerSinkIsTheFirstPlaybackRow) {
    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);
    std::vector<SoundDevice> playback;
    ASSERT_TRUE(devices.Playback(playback)) << devices.error();
    const SoundDevice* speaker = Named(playback, "km7t_speaker");
    ASSERT_NE(speaker, nullptr);

    EXPECT_EQ(block->nPlaybackDevices, 2);  // the speaker and the feed sink
    EXPECT_EQ(block->nAdapterPlaybackDevices, 1);
    const PlaybackDeviceRow& row = block->playbackDevices[0];
    // The expected row text has 20 of the sink name's 21 characters and ends before the closing
    // parenthesis. The 17-character mic name arrives whole, and the short name here is complete
    // too.
    EXPECT_EQ(GetBlockText(row.szName), "Speaker (KM-7T_00123");
    EXPECT_EQ(GetBlockText(row.szShortName), "KM-7T_00123");
    EXPECT_EQ(row.nDeviceId, static_cast<std::int32_t>(speaker->index));
    EXPECT_EQ(row.nChannels, 2);
    EXPECT_EQ(enumeration.playbackDeviceNames(), std::vector<std::string>{"km7t_speaker"});
}

using test::RestoreAdapter;

TEST_F(PulseDeviceEnumerationTest, AnUnpluggedAdapterIsNotFoundAndComesBackUnderANewIndex) {
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    const std::int32_t before = block->captureDevices[0].nDeviceId;

    // Declared before the adapter is removed: a failing ASSERT returns from the test at once, and
    // the destructor still runs then.
    RestoreAdapter restore;
    ASSERT_EQ(VirtualAdapter("remove"), 0);
    EXPECT_EQ(enumeration.EnumRecDevices(), DeviceEnumeration::kNoCaptureAdapter);
    // The same enumeration object runs again, so its counts must be replaced and not added to:
    // three capture devices less the mic leave two, none of them the adapter's.
    EXPECT_EQ(block->nCaptureDevices, 2);
    EXPECT_EQ(block->nAdapterCaptureDevices, 0);

    ASSERT_EQ(VirtualAdapter("restore"), 0);
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    EXPECT_EQ(GetBlockText(block->captureDevices[0].szShortName), "KM-7T_00123");
    // The name survives the replugging but the index does not, so an index kept from an earlier
    // enumeration no longer finds the mic.
    EXPECT_NE(block->captureDevices[0].nDeviceId, before);
    EXPECT_EQ(enumeration.captureDeviceNames(), std::vector<std::string>{"km7t_mic"});
}

// The server's default sink as other programs see it.
std::string PactlDefaultSink() {
    // pactl is a process with its own connection, so its answer does not depend on the connection
    // under test.
    FILE* pactl = ::popen("pactl get-default-sink 2>/dev/null", "r");
    if (!pactl) return "(pactl did not start)";
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pactl) != nullptr;
    ::pclose(pactl);
    // An empty result means pactl printed nothing. The line end that fgets keeps is cut off so
    // that callers can compare the bare name.
    std::string name = read ? line : "";
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The virtual adapter's default sink again, however the test ends.
struct RestoreDefaultSink {
    ~RestoreDefaultSink() { km7t::test::PactlRuns("set-default-sink km7t_speaker"); }
};

TEST_F(PulseDeviceEnumerationTest, TheDefaultPlaybackDeviceIsReadAndSetOnTheServer) {
    std::string name;
    // The guard below puts back km7t_speaker by name, not whatever was read here, so the starting
    // state is checked first.
    ASSERT_TRUE(devices.DefaultPlayback(name)) << devices.error();
    EXPECT_EQ(name, "km7t_speaker") << "the virtual adapter starts with its speaker as default";

    RestoreDefaultSink restore;
    ASSERT_TRUE(devices.SetDefaultPlayback("km7t_feed")) << devices.error();
    // Asked once, without polling: the new default has to be visible to other programs by the time
    // SetDefaultPlayback returns.
    EXPECT_EQ(PactlDefaultSink(), "km7t_feed");
    // A change made by another program is read, not a remembered answer.
    ASSERT_EQ(std::system("pactl set-default-sink km7t_speaker"), 0);
    // (PipeWire names it the default once WirePlumber has followed, a few ms
    // after pactl returns; PulseAudio at once.)
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Each pass starts pactl and waits for it, which paces the loop. When the two seconds run out
    // the loop just ends, and the checks after it report the result.
    while (PactlDefaultSink() != "km7t_speaker" && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(devices.DefaultPlayback(name)) << devices.error();
    EXPECT_EQ(name, "km7t_speaker");

    // No such sink, a capture device's name, no name: refused, default kept.
    for (const std::string refused : {"no_such_sink", "km7t_mic", ""}) {
        // The quotes keep the empty name visible in a failure's trace.
        SCOPED_TRACE("'" + refused + "'");
        EXPECT_FALSE(devices.SetDefaultPlayback(refused));
        EXPECT_NE(devices.error(), "");
        EXPECT_EQ(PactlDefaultSink(), "km7t_speaker");
    }
}

// A record stream on the adapter's mic, collecting what arrives.
class MicRecording {
public:
    // Each early return leaves m_connected false, which the tests check before they wait for
    // samples. A stream that was created but never became ready is still released by the
    // destructor.
    explicit MicRecording(std::chrono::milliseconds timeout)
        : m_pulse("km7t test recording", timeout) {
        if (!m_pulse.IsReady()) return;
        // Stream calls from outside the main loop's thread need its lock; the callbacks already
        // run under it.
        PulseContext::Lock lock(m_pulse);
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 8000, 2};
        m_stream = pa_stream_new(m_pulse.context(), "mic", &sampleFormat, nullptr);
        if (!m_stream) return;
        pa_stream_set_state_callback(m_stream, OnState, this);
        pa_stream_set_read_callback(m_stream, OnRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // At 8000 frames a second and 4 bytes a frame, 640 bytes are 160 frames.
        attr.fragsize = 640;  // 20 ms
        // Adjusting the latency asks the server to fit the source to the small fragment size;
        // otherwise data could come in much larger pieces. The other flag keeps the stream from
        // being moved to another source, whose sound would then be recorded instead.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, "km7t_mic", &attr, flags) < 0) return;
        // The wait also ends when the stream fails, so the state is read once more to tell ready
        // from refused.
        m_connected = m_pulse.WaitUntil([this] { return Settled(); }) &&
                      pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    ~MicRecording() {
        if (!m_stream) return;
        PulseContext::Lock lock(m_pulse);
        // The callbacks are removed first, so that disconnecting cannot call into an object being
        // destroyed. The lock is released at the end of this body, before m_pulse itself is
        // destroyed.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    bool connected() const { return m_connected; }
    std::string error() const { return m_pulse.error(); }

    // Waits (up to the time-out) until `enough` holds for the samples so far.
    bool WaitFor(const std::function<bool(const std::vector<std::int16_t>&)>& enough) {
        // The condition is tested under the lock and sees all samples since the start, not just
        // the new ones. OnRead signals after adding samples, which has it tested again.
        PulseContext::Lock lock(m_pulse);
        return m_pulse.WaitUntil([&] { return enough(m_samples); });
    }
    std::vector<std::int16_t> samples() {
        PulseContext::Lock lock(m_pulse);
        // The copy is complete before the lock is released, so OnRead cannot grow the vector
        // meanwhile.
        return m_samples;
    }

private:
    bool Settled() const {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED ||
               state == PA_STREAM_TERMINATED;
    }
    static void OnState(pa_stream*, void* self) {
        static_cast<MicRecording*>(self)->m_pulse.Signal();
    }
    static void OnRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<MicRecording*>(userdata);
        const void* data = nullptr;
        std::size_t bytes = 0;
        // On an error the readable size is the largest size_t, which also passes the first test;
        // the failing peek then ends the loop.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) break;
            // Null data with a size is a hole in the stream: it adds no samples but must be
            // dropped like any other piece, or the next peek would return it again.
            if (data) {
                const auto* first = static_cast<const std::int16_t*>(data);
                self->m_samples.insert(self->m_samples.end(), first, first + bytes / 2);
            }
            pa_stream_drop(stream);
        }
        self->m_pulse.Signal();
    }

    PulseContext m_pulse;
    pa_stream* m_stream = nullptr;
    bool m_connected = false;
    std::vector<std::int16_t> m_samples;  // guarded by the main loop's lock
};

int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    // Widened to int because the magnitude of -32768 does not fit 16 bits. An empty recording
    // gives 0, just like silence, so a caller testing for silence has to wait for samples first.
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST_F(PulseDeviceEnumerationTest, TheMicDeliversSilenceContinuouslyLikeHardware) {
    MicRecording mic(5s);
    ASSERT_TRUE(mic.connected()) << mic.error();
    // Taken after the stream is ready, so only delivery is timed. The 4000 samples are 8000 frames
    // × 2 channels × 0.25 s.
    const auto start = std::chrono::steady_clock::now();
    // 250 ms of 8 kHz stereo.
    ASSERT_TRUE(mic.WaitFor([](const auto& samples) { return samples.size() >= 4000; }))
        << mic.error();
    // A real adapter's data arrives in real time, not in bursts seconds apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(Peak(mic.samples()), 0);
}

TEST_F(PulseDeviceEnumerationTest, AFedCallIsHeardOnTheMic) {
    // Recording starts before the feed, so the call's beginning is not missed; the longer time-out
    // has to cover the whole feed command up to the first loud sample.
    MicRecording mic(20s);
    ASSERT_TRUE(mic.connected()) << mic.error();
    int fed = -1;
    std::thread feed([&] { fed = VirtualAdapter("feed", "'Hello, this is a test call.'"); });
    // Kept in a variable and checked after the join: an ASSERT returning here would destroy a
    // running thread object and end the program. The join also makes reading fed valid without a
    // lock.
    const bool heard = mic.WaitFor([](const auto& samples) { return Peak(samples) > 1000; });
    feed.join();
    EXPECT_EQ(fed, 0);
    EXPECT_TRUE(heard) << mic.error();
}

}  // namespace
}  // namespace km7t
