#include "CLowerBLSdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Glowcore {
namespace {

using namespace std::chrono_literals;

// A light that can be plugged in and out; it notes the colour of every
// report it takes.
struct FakeLight {
    std::mutex mutex;
    std::condition_variable written;
    bool pluggedIn = true;
    int opens = 0;
    std::vector<Colour> shown;

    std::vector<Colour> Shown() {
        std::lock_guard lock(mutex);
        return shown;
    }
    void Plug(bool in) {
        std::lock_guard lock(mutex);
        pluggedIn = in;
    }
};

class FakePort final : public ILightPort {
public:
    explicit FakePort(std::shared_ptr<FakeLight> light) : m_light(std::move(light)) {}
    bool Open() override {
        std::lock_guard lock(m_light->mutex);
        m_open = m_light->pluggedIn;
        if (m_open) ++m_light->opens;
        return m_open;
    }
    bool IsOpen() const override { return m_open; }
    bool Write(const Report& r) override {
        std::lock_guard lock(m_light->mutex);
        if (!m_open || !m_light->pluggedIn) return false;
        m_light->shown.push_back(Colour{r[2], r[3], r[4]});
        m_light->written.notify_all();
        return true;
    }
    void Close() override { m_open = false; }

private:
    std::shared_ptr<FakeLight> m_light;
    bool m_open = false;
};

const Colour kGreen = ColourForCode(1);
const Colour kRed = ColourForCode(2);
const Colour kBlue = ColourForCode(3);

// The keep-alive thread stays out of the way unless a test wants it.
std::unique_ptr<CLowerBLSdk> MakeSdk(const std::shared_ptr<FakeLight>& light,
                                     std::chrono::milliseconds period = 1h) {
    return std::make_unique<CLowerBLSdk>(std::make_unique<FakePort>(light), period);
}

TEST(CLowerBLSdk, WithoutALightEverythingIsAHarmlessNoOp) {
    auto light = std::make_shared<FakeLight>();
    light->Plug(false);
    auto sdk = MakeSdk(light);
    EXPECT_EQ(sdk->WlIsBlConnect(), 0);
    EXPECT_EQ(sdk->WlBlInit(), 0);
    EXPECT_EQ(sdk->WlIsBlConnect(), 0);
    EXPECT_EQ(sdk->WlLightOn(1), -1);
    EXPECT_EQ(sdk->WlLightOff(), -1);
    sdk->KeepAlive();
    EXPECT_EQ(sdk->WlBlUnInit(), 0);
    EXPECT_TRUE(light->Shown().empty());
}

TEST(CLowerBLSdk, ShowsEachStateAndKeepsItAliveUntilUnInit) {
    auto light = std::make_shared<FakeLight>();
    auto sdk = MakeSdk(light);
    EXPECT_EQ(sdk->WlIsBlConnect(), 1) << "seen before set-up too";
    EXPECT_EQ(sdk->WlLightOn(1), -1) << "not started yet";

    EXPECT_EQ(sdk->WlBlInit(), 0);  // starts dark
    EXPECT_EQ(sdk->WlLightOn(2), 0);
    sdk->KeepAlive();
    EXPECT_EQ(sdk->WlIsBlConnect(), 1);
    EXPECT_EQ(sdk->WlLightOff(), 0);
    sdk->KeepAlive();
    EXPECT_EQ(sdk->WlLightOn(3), 0);
    EXPECT_EQ(sdk->WlBlUnInit(), 0);  // switched off when released
    sdk->KeepAlive();
    EXPECT_EQ(sdk->WlLightOn(1), -1);

    EXPECT_EQ(light->Shown(),
              (std::vector<Colour>{kOff, kRed, kRed, kRed, kOff, kOff, kBlue, kOff}));
}

TEST(CLowerBLSdk, FindsTheLightAgainAfterItWasUnpluggedAndPluggedIn) {
    auto light = std::make_shared<FakeLight>();
    auto sdk = MakeSdk(light);
    sdk->WlBlInit();
    sdk->WlLightOn(1);
    light->Plug(false);
    EXPECT_EQ(sdk->WlIsBlConnect(), 0);
    sdk->WlLightOn(3);  // remembered while the light is away
    light->Plug(true);
    sdk->KeepAlive();
    EXPECT_EQ(light->Shown(), (std::vector<Colour>{kOff, kGreen, kBlue}));
    EXPECT_EQ(light->opens, 2) << "at set-up and after the replug";
}

TEST(CLowerBLSdk, KeepAliveThreadResendsAndUnInitStopsItAtOnce) {
    auto light = std::make_shared<FakeLight>();
    {
        auto sdk = MakeSdk(light, 1ms);
        sdk->WlBlInit();
        sdk->WlLightOn(2);
        std::unique_lock lock(light->mutex);
        const std::size_t lit = light->shown.size();
        // Waits for two resends (the limit only guards a broken thread).
        ASSERT_TRUE(
            light->written.wait_for(lock, 10s, [&] { return light->shown.size() >= lit + 2; }));
        EXPECT_EQ(light->shown[lit], kRed);
        EXPECT_EQ(light->shown[lit + 1], kRed);
    }
    // A thread waiting out an hour must still end at once; a hang here
    // fails the test by its time limit.
    auto sdk = MakeSdk(light, 1h);
    sdk->WlBlInit();
    sdk->WlBlUnInit();
    sdk.reset();  // destroying after UnInit is fine too
}

}  // namespace
}  // namespace Glowcore
