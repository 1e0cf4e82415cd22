// The waiting recordings of the temporary folder and the rule of which may be
// delivered now, on real files.
#include <gtest/gtest.h>

#include <memory>

#include "MoverTestSupport.h"
#include "delivery/WaitingFiles.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::WriteBytes;

// Names as the recorder gives them: a capture name (a crash or a quit during
// a call left it) and final names with a remark.
constexpr const char* kCrashed = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
constexpr const char* kFailed = "00123-20261214091500_20261214091500_123_201_1_STEREO_test.wav";
constexpr const char* kCapture = "00123-20261214093000_20261214093000_123_201_1_STEREO_.wav";
constexpr const char* kHeld = "00123-20261214092000_20261214092000_123_201_1_STEREO_held.wav";

class WaitingFilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path temp = dir / "rectmp";

    void SetUp() override {
        fs::create_directories(temp / "sub.wav");  // a folder is not a file
        test::WriteRecording(temp / kCrashed);
        test::WriteRecording(temp / kFailed);
        test::WriteRecording(temp / kCapture, 0);  // just created: header only
        test::WriteRecording(temp / kHeld);
        WriteBytes(temp / "notes.txt", "not a recording");
        WriteBytes(temp / "short.wav", "RIFF....WAVE");
        WriteBytes(temp / "empty.wav", "");
        fs::create_symlink(temp / kFailed, temp / "link.wav");
    }

    std::vector<std::pair<std::string, WaitingFileState>> States(const FilesInUse& inUse) const {
        std::vector<std::pair<std::string, WaitingFileState>> out;
        for (const WaitingFile& f : ListWaitingFiles(temp, inUse)) {
            EXPECT_EQ(f.path, temp / f.name);
            out.emplace_back(f.name, f.state);
        }
        return out;
    }
};

TEST_F(WaitingFilesTest, OnlyRecordingsNotInUseMayBeDeliveredAndOnlyWhileNoMoverRuns) {
    using S = WaitingFileState;
    FilesInUse inUse;
    // Written as the capture engine and the queue write them, with a
    // doubled separator to show the paths are compared, not the texts.
    inUse.capturePath = temp.string() + "//" + kCapture;
    inUse.heldPaths = {(temp / kHeld).string()};
    for (const bool moverRunning : {false, true}) {
        SCOPED_TRACE(moverRunning ? "a mover runs" : "no mover runs");
        inUse.moverRunning = moverRunning;
        const S recording = moverRunning ? S::kMoverRunning : S::kDeliverable;
        EXPECT_EQ(States(inUse), (std::vector<std::pair<std::string, WaitingFileState>>{
                                     {kCrashed, recording},
                                     {kFailed, recording},
                                     {kHeld, S::kHeld},
                                     {kCapture, S::kRecording},
                                     {"empty.wav", S::kNotRecording},
                                     {"link.wav", S::kNotRecording},
                                     {"notes.txt", S::kNotRecording},
                                     {"short.wav", S::kNotRecording},
                                 }));
    }
    // Nothing in use: the capture file of a crashed run is a recording too.
    EXPECT_EQ(StateOfWaitingFile(temp / kCapture, FilesInUse{}), S::kDeliverable);
    EXPECT_TRUE(ListWaitingFiles(dir / "missing", FilesInUse{}).empty());
}

// km7tctl's count from the shared block alone.
TEST_F(WaitingFilesTest, TheBlocksCountLeavesOutTheRecordingInProgress) {
    struct Case {
        const char* name;
        int state;
        const char* currentFile;
        std::size_t count;
    };
    // Four recordings in the folder: crashed, failed, held, the capture.
    for (const Case& c : {
             Case{"recording", 2, kCapture, 3},
             Case{"stopping", 3, kCapture, 3},
             Case{"awaiting registration", 0, kCapture, 3},
             Case{"registered: the capture name is free again", 0, kFailed, 4},
         }) {
        SCOPED_TRACE(c.name);
        auto block = std::make_unique<SettingsRecord>();
        SetBlockText(block->szTempFolder, temp.string());
        SetBlockText(block->szCaptureName, kCapture);
        SetBlockText(block->szCurrentFileName, c.currentFile);
        StoreWord(block->nRecordingState, c.state);
        EXPECT_EQ(CountWaitingRecordings(*block), c.count);
    }
    auto block = std::make_unique<SettingsRecord>();
    EXPECT_EQ(CountWaitingRecordings(*block), 0u) << "no temporary folder yet";
    SetBlockText(block->szTempFolder, temp.string());
    EXPECT_EQ(CountWaitingRecordings(*block), 4u) << "a fresh run: nothing captured yet";
}

}  // namespace
}  // namespace km7t
