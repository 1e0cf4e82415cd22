// The program's one connection to the sound server, seen from the server:
// the virtual adapter's private PulseAudio daemon (tools/virtual-adapter,
// started by the CTest fixture km7t_va) lists its clients with the process
// each belongs to, and can be killed and started again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VirtualAdapter.h"
#include "platform/PulseWaveIn.h"
#include "platform/SoundDevices.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::VirtualAdapter;
using test::WaitFor;

constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};

// How many clients of this process the server has, as pactl (a process of
// its own, so not counted) lists them; -1 when the server cannot be asked.
int OurClients() {
    FILE* pactl = ::popen("pactl list clients 2>/dev/null", "r");
    if (!pactl) return -1;
    const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pactl)) {
        if (std::string(line).find(ours) != std::string::npos) ++count;
    }
    return ::pclose(pactl) == 0 ? count : -1;
}

std::optional<std::uint32_t> MicIn(PulseSoundDevices& devices) {
    std::vector<SoundDevice> capture;
    if (!devices.Capture(capture)) return std::nullopt;
    for (const SoundDevice& d : capture) {
        if (d.name == "km7t_mic") return d.index;
    }
    return std::nullopt;
}

// A capture of one 100 ms buffer at a time: each handed-back buffer is
// counted and queued again by the test.
class Capture {
public:
    int Open(std::uint32_t mic) {
        const int rc = wave.Open(mic, kLine, [this](WaveBuffer*) { ++m_filled; });
        if (rc == IWaveIn::kOk) wave.AddBuffer(&m_buffer);
        return rc;
    }
    // Waits (bounded) for the next full buffer and queues it again.
    bool NextBuffer() {
        const int before = m_filled.load();
        if (!WaitFor([&] { return m_filled.load() > before; }, 3000ms)) return false;
        return wave.AddBuffer(&m_buffer) == IWaveIn::kOk;
    }

    PulseWaveIn wave{5s};

private:
    std::vector<std::uint8_t> m_memory = std::vector<std::uint8_t>(3200);
    WaveBuffer m_buffer{m_memory.data(), m_memory.size()};
    std::atomic<int> m_filled{0};
};

class PulseConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        ASSERT_EQ(OurClients(), 0);
    }
};

TEST_F(PulseConnectionTest, TheDeviceListsAndACaptureShareOneClientThatEndsWithItsLastUser) {
    Capture capture;
    {
        PulseSoundDevices devices(5s);
        const auto mic = MicIn(devices);
        ASSERT_TRUE(mic) << devices.error();
        EXPECT_EQ(OurClients(), 1);

        ASSERT_EQ(capture.Open(*mic), IWaveIn::kOk) << capture.wave.error();
        ASSERT_EQ(capture.wave.Start(), IWaveIn::kOk) << capture.wave.error();
        ASSERT_TRUE(capture.NextBuffer());
        // Lists asked while the stream delivers, on the same connection.
        std::vector<SoundDevice> playback;
        EXPECT_TRUE(devices.Playback(playback)) << devices.error();
        EXPECT_FALSE(playback.empty());
        EXPECT_EQ(OurClients(), 1);
    }
    // The device lists have let go; the capture still holds the connection.
    ASSERT_TRUE(capture.NextBuffer()) << "the capture lost its connection with the lists";
    EXPECT_EQ(OurClients(), 1);

    ASSERT_EQ(capture.wave.Close(), IWaveIn::kOk);
    EXPECT_TRUE(WaitFor([] { return OurClients() == 0; }, 5000ms))
        << "the connection outlived its last user";
}

// Starts the daemon again however the test ends, should it be down.
struct RestartServer {
    ~RestartServer() {
        if (VirtualAdapter("env", ">/dev/null 2>&1") != 0) VirtualAdapter("start", ">/dev/null");
    }
};

bool KillServer() {
    const char* dir = std::getenv("KM7T_VA_DIR");
    const std::string line = std::string("kill -KILL \"$(cat '") + dir + "/pid')\"";
    return std::system(line.c_str()) == 0 &&
           WaitFor([] { return VirtualAdapter("env", ">/dev/null 2>&1") != 0; }, 5000ms);
}

TEST_F(PulseConnectionTest, AKilledServerFailsItsUsersAndTheNextUseAfterARestartConnectsAfresh) {
    PulseSoundDevices devices(5s);
    Capture capture;
    const auto mic = MicIn(devices);
    ASSERT_TRUE(mic) << devices.error();
    ASSERT_EQ(capture.Open(*mic), IWaveIn::kOk) << capture.wave.error();
    ASSERT_EQ(capture.wave.Start(), IWaveIn::kOk) << capture.wave.error();
    ASSERT_TRUE(capture.NextBuffer());

    RestartServer restart;
    ASSERT_TRUE(KillServer());
    EXPECT_TRUE(WaitFor([&] { return capture.wave.Failed(); }, 5000ms))
        << "the capture did not notice that its server ended";
    const auto start = std::chrono::steady_clock::now();
    std::vector<SoundDevice> list;
    EXPECT_FALSE(devices.Capture(list));
    EXPECT_NE(devices.error(), "");
    Capture refused;
    EXPECT_EQ(refused.Open(*mic), IWaveIn::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "no server is no reason to wait";

    ASSERT_EQ(VirtualAdapter("start", ">/dev/null"), 0);
    // The same users, on a new connection: the lists answer again and the
    // capture, opened again, runs.
    const auto micAgain = MicIn(devices);
    ASSERT_TRUE(micAgain) << devices.error();
    EXPECT_EQ(capture.wave.Close(), IWaveIn::kOk);
    ASSERT_EQ(capture.Open(*micAgain), IWaveIn::kOk) << capture.wave.error();
    ASSERT_EQ(capture.wave.Start(), IWaveIn::kOk) << capture.wave.error();
    EXPECT_TRUE(capture.NextBuffer());
    EXPECT_EQ(OurClients(), 1);
}

}  // namespace
}  // namespace km7t
