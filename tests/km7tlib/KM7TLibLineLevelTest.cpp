// KM7T_GetLineLevel against the virtual adapter: the level the voice watch
// measures follows the level of the call fed into the adapter's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "KM7TLib.h"
#include "VirtualAdapter.h"
#include "platform/Messages.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDeviceEvent = km7t::WM_APP + 10;
constexpr std::int32_t kSilence = -9600;

class KM7TLibLineLevel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr) << "runs only under the virtual adapter";
        char serial[64] = "";
        ASSERT_EQ(KM7T_Init(km7t::CurrentThreadId(), kDeviceEvent, "KM-7T_00123", serial), KM7T_OK);
    }
    void TearDown() override { KM7T_UnInit(); }

    // The loudest level read every 20 ms while a call with its speech peaking
    // at `peakDbfs` is fed in.
    static std::int32_t LoudestWhileFeeding(int peakDbfs) {
        std::atomic<bool> done{false};
        int feedRc = -1;
        std::int32_t loudest = kSilence - 1;
        {
            std::jthread feeder([&] {
                feedRc = km7t::test::VirtualAdapter(
                    "feed", "--level " + std::to_string(peakDbfs) +
                                " 'The level of this line is measured.' >/dev/null");
                done = true;
            });
            while (!done) {
                std::int32_t level = 0;
                EXPECT_EQ(KM7T_GetLineLevel(&level), KM7T_OK);
                loudest = std::max(loudest, level);
                std::this_thread::sleep_for(20ms);
            }
        }
        EXPECT_EQ(feedRc, 0);
        return loudest;
    }
};

TEST_F(KM7TLibLineLevel, FollowsTheLevelOfTheCall) {
    std::int32_t level = 1;
    // Without the voice watch nothing is measured.
    ASSERT_EQ(KM7T_GetLineLevel(&level), KM7T_OK);
    EXPECT_EQ(level, kSilence);
    ASSERT_EQ(KM7T_VoiceDetect(0), KM7T_OK);

    const std::int32_t loud = LoudestWhileFeeding(-6);
    const std::int32_t quiet = LoudestWhileFeeding(-36);
    // Speech peaking at -6 dBFS has frames within about 15 dB of its peak;
    // 30 dB less at the source reads about 30 dB less.
    EXPECT_GT(loud, -2100);
    EXPECT_LT(loud, 0);
    EXPECT_NEAR(loud - quiet, 3000, 400);

    // The call ends in silence: the virtual line is digital silence.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(KM7T_GetLineLevel(&level), KM7T_OK);
    EXPECT_EQ(level, kSilence);
}

TEST(KM7TLibLineLevelClosed, ReadsSilenceAndFailsWhenNotOpen) {
    std::int32_t level = 5;
    EXPECT_EQ(KM7T_GetLineLevel(&level), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(level, kSilence);
    EXPECT_EQ(KM7T_GetLineLevel(nullptr), KM7T_ERR_ARGUMENT);
}

}  // namespace
