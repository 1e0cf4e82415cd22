// The default audio device on a real sound server: the virtual adapter's
// private PulseAudio daemon (tools/virtual-adapter, started by the CTest
// fixture km7t_va) with the sinks "Speaker (KM-7T_00123)" (its default) and
// "Virtual telephone line", checked with pactl as another program sees them.
#include "peripherals/CDefaultAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Pactl.h"
#include "TestSupport.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::Pactl;
using test::PactlLine;
using test::PactlRuns;
using test::SinkPercent;
using Entries = std::vector<AudioEndpointEntry>;
using Percent = std::vector<int>;

// The daemon's sinks and volumes as the virtual adapter starts them: made so
// before each test (an earlier test of another program may have left the
// speaker at other volumes) and again however the test ends.
void ResetSinks() {
    PactlRuns("set-default-sink km7t_speaker");
    PactlRuns("set-sink-volume km7t_speaker 100%");
    PactlRuns("set-sink-volume km7t_feed 100%");
}
struct RestoreSinks {
    RestoreSinks() { ResetSinks(); }
    ~RestoreSinks() { ResetSinks(); }
};

class CDefaultAudioDevicePulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
    }

    RestoreSinks restore;
    PulseAudioEndpoints endpoints{5s};
};

TEST_F(CDefaultAudioDevicePulseTest, ListsTheSinksWithTheirDescriptionsAndSetsTheDefault) {
    // In the server's index order: a sink plugged in again (an earlier test
    // unplugged the speaker, say) comes after the others.
    const std::map<std::string, AudioEndpointEntry> known{
        {"km7t_speaker", {"km7t_speaker", "Speaker (KM-7T_00123)", true}},
        {"km7t_feed", {"km7t_feed", "Virtual telephone line", false}}};
    Entries adapterDefault;
    std::istringstream sinks(Pactl("list short sinks"));
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (known.count(name)) adapterDefault.push_back(known.at(name));
    }
    ASSERT_EQ(adapterDefault.size(), 2u);
    EXPECT_EQ(CDefaultAudioDevice(endpoints).Entries(), adapterDefault);

    // The flag is the default at the time of the listing, whoever set it.
    ASSERT_TRUE(PactlRuns("set-default-sink km7t_feed"));
    ASSERT_EQ(PactlLine("get-default-sink"), "km7t_feed");
    CDefaultAudioDevice device(endpoints);
    for (const auto& entry : device.Entries())
        EXPECT_EQ(entry.isDefault, entry.id == "km7t_feed") << entry.id;
    std::string id, name;
    EXPECT_EQ(device.GetDefaultEndpointInfo(id, name), 0);
    EXPECT_EQ(id, "km7t_feed");
    EXPECT_EQ(name, "Virtual telephone line");

    EXPECT_EQ(device.SetDefaultAudioEndpoint("km7t_speaker"), 0);
    EXPECT_EQ(PactlLine("get-default-sink"), "km7t_speaker");
    // No such sink, a capture device's name, no name: refused, default kept.
    for (const std::string refused : {"no_such_sink", "km7t_mic", ""}) {
        EXPECT_LT(device.SetDefaultAudioEndpoint(refused), 0) << refused;
        EXPECT_EQ(PactlLine("get-default-sink"), "km7t_speaker") << refused;
    }
}

TEST_F(CDefaultAudioDevicePulseTest, VolumesAreTheDesktopsPercentagesOfTheDefaultSink) {
    CDefaultAudioDevice device(endpoints);
    ASSERT_EQ(device.SetEndpointChannelVolume(0, 0.5F), 0);
    EXPECT_EQ(SinkPercent("km7t_speaker"), (Percent{50, 100}));
    ASSERT_EQ(device.SetEndpointChannelVolume(1, 0.29F), 0);
    EXPECT_EQ(SinkPercent("km7t_speaker"), (Percent{50, 29}));
    float back = -1;
    ASSERT_EQ(device.GetEndpointChannelVolume(1, back), 0);
    EXPECT_EQ(static_cast<int>(back * 100), 29) << "a slider's value comes back as set";

    // The master keeps the balance another program set.
    ASSERT_TRUE(PactlRuns("set-sink-volume km7t_speaker 80% 40%"));
    ASSERT_EQ(SinkPercent("km7t_speaker"), (Percent{80, 40}));
    ASSERT_EQ(device.SetEndpointMasterVolume(0.5F), 0);
    EXPECT_EQ(SinkPercent("km7t_speaker"), (Percent{50, 25}));

    // What another program set is read (pactl's 30 % is 19660 of 65536
    // units, its percentages are cut to a unit).
    // PipeWire takes a volume set by another program in a moment of its
    // own: pactl returns before the server shows it to other clients.
    const auto setElsewhere = [](const std::string& volumes, const Percent& shown) {
        return PactlRuns("set-sink-volume km7t_speaker " + volumes) &&
               test::WaitFor([&] { return SinkPercent("km7t_speaker") == shown; },
                             std::chrono::milliseconds(3000));
    };
    ASSERT_TRUE(setElsewhere("30% 60%", Percent{30, 60}));
    float master = -1, left = -1, right = -1;
    ASSERT_EQ(device.GetEndpointMasterVolume(master), 0);
    ASSERT_EQ(device.GetEndpointChannelVolume(0, left), 0);
    ASSERT_EQ(device.GetEndpointChannelVolume(1, right), 0);
    constexpr double kUnit = 1.0 / kNormalVolume;
    EXPECT_NEAR(master, 0.6, kUnit);
    EXPECT_NEAR(left, 0.3, kUnit);
    EXPECT_NEAR(right, 0.6, kUnit);
    // A sink turned up beyond its normal volume reads as the full scale.
    ASSERT_TRUE(setElsewhere("150% 75%", Percent{150, 75}));
    ASSERT_EQ(device.GetEndpointMasterVolume(master), 0);
    EXPECT_EQ(master, 1.0F);

    // The volumes follow the server's default: the feed sink now.
    ASSERT_EQ(device.SetDefaultAudioEndpoint("km7t_feed"), 0);
    ASSERT_EQ(device.SetEndpointChannelVolume(1, 0.25F), 0);
    EXPECT_EQ(SinkPercent("km7t_feed"), (Percent{100, 25}));
    EXPECT_EQ(SinkPercent("km7t_speaker"), (Percent{150, 75}));
}

// A one-channel sink of its own, made the default, removed however the test ends.
class MonoSink {
public:
    MonoSink() {
        const std::string module =
            PactlLine("load-module module-null-sink sink_name=km7t_test_mono channels=1");
        if (!module.empty()) m_module = module;
    }
    ~MonoSink() {
        PactlRuns("set-default-sink km7t_speaker");
        if (m_module) PactlRuns("unload-module " + *m_module);
    }
    bool loaded() const { return m_module.has_value(); }

private:
    std::optional<std::string> m_module;
};

TEST_F(CDefaultAudioDevicePulseTest, AMonoSinkHasChannelZeroOnly) {
    MonoSink mono;
    ASSERT_TRUE(mono.loaded());
    CDefaultAudioDevice device(endpoints);
    ASSERT_EQ(device.SetDefaultAudioEndpoint("km7t_test_mono"), 0);
    ASSERT_EQ(device.SetEndpointChannelVolume(0, 0.5F), 0);
    EXPECT_EQ(SinkPercent("km7t_test_mono"), (Percent{50}));
    float scalar = 0.123F;
    EXPECT_EQ(device.GetEndpointChannelVolume(1, scalar), -1);
    EXPECT_EQ(device.SetEndpointChannelVolume(1, 0.25F), -1);
    EXPECT_EQ(scalar, 0.123F);
    ASSERT_EQ(device.SetEndpointMasterVolume(0.75F), 0);
    EXPECT_EQ(SinkPercent("km7t_test_mono"), (Percent{75}));
    EXPECT_EQ(SinkPercent("km7t_speaker"), (Percent{100, 100}));
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A second private daemon without any device, beside the fixture's, ended
// however the test ends.
class EmptyServer {
public:
    EmptyServer() : m_dir(std::string(std::getenv("KM7T_VA_DIR")) + "-empty") {
        m_started = Run("start-empty") == 0;
    }
    ~EmptyServer() { Run("stop"); }
    bool started() const { return m_started; }
    std::string socket() const { return "unix:" + m_dir + "/native"; }
    std::string cookie() const { return m_dir + "/cookie"; }

private:
    int Run(const std::string& command) const {
        const std::string line = std::string("'") + std::getenv("KM7T_VIRTUAL_ADAPTER") + "' " +
                                 command + " '" + m_dir + "' >/dev/null";
        return std::system(line.c_str());
    }
    std::string m_dir;
    bool m_started = false;
};

TEST_F(CDefaultAudioDevicePulseTest, AServerWithoutSinksListsNothingAndRefusesEveryVolume) {
    EmptyServer empty;
    ASSERT_TRUE(empty.started());
    // The program's connection is made afresh (nothing here holds it) to
    // the server these name.
    ScopedVariable server("PULSE_SERVER", empty.socket());
    ScopedVariable cookie("PULSE_COOKIE", empty.cookie());
    PulseAudioEndpoints emptyEndpoints(5s);

    CDefaultAudioDevice device(emptyEndpoints);
    EXPECT_TRUE(device.Entries().empty());
    std::string id = "before", name = "before";
    EXPECT_EQ(device.GetDefaultEndpointInfo(id, name), 0);
    EXPECT_EQ(id + name, "beforebefore");
    EXPECT_LT(device.SetDefaultAudioEndpoint("km7t_speaker"), 0);
    float scalar = 0.123F;
    EXPECT_EQ(device.GetEndpointMasterVolume(scalar), -1);
    EXPECT_EQ(device.GetEndpointChannelVolume(0, scalar), -1);
    EXPECT_EQ(scalar, 0.123F);
    EXPECT_EQ(device.SetEndpointMasterVolume(0.5F), -1);
    EXPECT_EQ(device.SetEndpointChannelVolume(0, 0.5F), -1);
}

}  // namespace
}  // namespace km7t
