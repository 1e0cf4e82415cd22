// The playback device fake the playback engine's tests drive
// (tests/fakes/FakeWaveOut.h): it keeps the IWaveOut semantics it documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/FakeWaveOut.h"

namespace km7t::test {
namespace {

// The fields agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 8000 frames
// make 32000 bytes a second. A 4-byte block below is thus one frame.
constexpr WaveFormatRecord kLine{1, 2, 8000, 32000, 4, 16, 0};

// One device is taken through its whole life, and the later counts build on the earlier steps, so
// the steps cannot be reordered.
TEST(FakeWaveOutTest, RecordsTheBlocksAndHandsThemBackInOrderWhenTheTestSaysSo) {
    FakeWaveOut out;
    std::vector<std::uintptr_t> back;
    std::uint8_t memory[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    WaveBuffer blocks[3];
    // The user field carries the block's index, by which the callback's record tells the blocks
    // apart.
    for (int i = 0; i < 3; ++i) blocks[i] = WaveBuffer{memory[i], 4, 0, std::uintptr_t(i), false};
    int failures = 0;
    bool refill = true;  // the first block back is queued again, once

    EXPECT_EQ(out.Write(&blocks[0]), IWaveOut::kNotOpen);
    ASSERT_EQ(out.Open(7, kLine,
                       [&](WaveBuffer* b) {
                           back.push_back(b->user);
                           EXPECT_TRUE(b->done);
                           if (refill) {
                               // Cleared before the write, so the block goes round once and the
                               // later Reset does not queue it again.
                               refill = false;
                               EXPECT_EQ(out.Write(b), IWaveOut::kOk);
                           }
                       },
                       [&] { ++failures; }),
              IWaveOut::kOk);
    EXPECT_EQ(out.openedId, 7u);
    EXPECT_EQ(out.openedFormat.nSamplesPerSec, 8000u);
    for (auto& b : blocks) ASSERT_EQ(out.Write(&b), IWaveOut::kOk);
    EXPECT_EQ(out.Write(&blocks[1]), IWaveOut::kFailed) << "queued already";
    EXPECT_EQ(out.written.size(), 3u);
    EXPECT_EQ(out.written[1], (std::vector<std::uint8_t>{5, 6, 7, 8}));

    // Block 0 leaves the front and joins the end again, which makes the queue 1, 2, 0.
    EXPECT_EQ(out.Played(), 1);
    EXPECT_EQ(back, (std::vector<std::uintptr_t>{0}));
    EXPECT_EQ(out.queued(), 3u) << "block 0 was queued again from the callback";
    EXPECT_EQ(out.Played(2), 2);
    EXPECT_EQ(back, (std::vector<std::uintptr_t>{0, 1, 2}));
    EXPECT_EQ(out.Reset(), IWaveOut::kOk);
    EXPECT_EQ(back, (std::vector<std::uintptr_t>{0, 1, 2, 0}));
    EXPECT_EQ(out.Played(), 0);

    // Hits the next write alone: the one after it succeeds with the same block.
    out.failWriteAt = 6;
    EXPECT_EQ(out.Write(&blocks[2]), IWaveOut::kFailed);
    EXPECT_EQ(out.queued(), 0u);
    ASSERT_EQ(out.Write(&blocks[2]), IWaveOut::kOk);
    out.Fail();
    out.Fail();
    // The second Fail is not reported again.
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.Played(), 0) << "nothing comes back by itself after a failure";
    EXPECT_EQ(out.Write(&blocks[1]), IWaveOut::kFailed);
    EXPECT_EQ(out.Close(), IWaveOut::kOk);
    EXPECT_FALSE(blocks[2].done) << "Close drops the queue without a callback";
    // Refused writes are listed too, as is the one made inside the callback, just ahead of Reset.
    EXPECT_EQ(out.calls,
              (std::vector<std::string>{"Write", "Open", "Write", "Write", "Write", "Write",
                                        "Write", "Reset", "Write", "Write", "Write", "Close"}));

    out.openResult = IWaveOut::kNoDevice;
    EXPECT_EQ(out.Open(1, kLine, nullptr, nullptr), IWaveOut::kNoDevice);
    EXPECT_FALSE(out.IsOpen());
}

}  // namespace
}  // namespace km7t::test
