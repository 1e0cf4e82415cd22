/*
 * Checks the start-up steps that create folders and attach the shared settings block, each in its
 * successful and failing form. EnsureFolder runs through a table of paths, PrepareTempFolder fills
 * a zeroed record, and AttachSharedBlock uses real shared memory. Message boxes and log lines are
 * kept in memory, so the tests can compare what the operator sees with what is logged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "TestSupport.h"
#include "settings/Folders.h"
#include "settings/SharedBlock.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

TEST(EnsureFolder, ExistingMissingAndFileInTheWay) {
    TempDir dir;
    WriteBytes(dir / "file", "x");
    fs::create_directory(dir / "folder");
    // With create 0 the call only tells whether the folder is there, 0 or -1. With 1 it makes the
    // folder, even in place of a regular file.
    struct Case {
        const char* name;
        int create;
        int want;
        bool folderAfter;
    };
    const Case cases[] = {
        {"folder", 0, 0, true},  {"folder", 1, 0, true},
        {"missing", 0, -1, false}, {"missing2", 1, 0, true},
        {"file", 0, -1, false},  {"file2", 1, 0, true},
    };
    // This file is replaced by a folder in the last case. It has its own name because "file" must
    // still be a regular file for the check after the loop.
    WriteBytes(dir / "file2", "x");
    for (const Case& c : cases) {
        EXPECT_EQ(EnsureFolder(dir / c.name, c.create), c.want) << c.name;
        EXPECT_EQ(fs::is_directory(dir / c.name), c.folderAfter) << c.name;
    }
    // Below a regular file nothing can be created.
    EXPECT_EQ(EnsureFolder(dir / "file" / "sub", 1), -2);
}

TEST(PrepareTempFolder, CreatesBothFoldersAndPublishesTheTemporaryFolder) {
    TempDir dir;
    auto block = std::make_unique<SettingsRecord>();
    // From an all-zero record, any text found in szTempFolder must have been put there by the
    // call.
    std::memset(block.get(), 0, sizeof *block);
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    // Neither this folder nor the one below it exists yet, so both levels have to be created.
    const fs::path work = dir / "KM7T";
    EXPECT_EQ(PrepareTempFolder(work, work / "rectmp", *block, boxes, log), 0);
    EXPECT_TRUE(fs::is_directory(work / "rectmp"));
    EXPECT_EQ(GetBlockText(block->szTempFolder), (work / "rectmp").string());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(PrepareTempFolder, FailureTellsTheOperatorAndLogsMinus2) {
    TempDir dir;
    WriteBytes(dir / "blocker", "x");
    auto block = std::make_unique<SettingsRecord>();
    std::memset(block.get(), 0, sizeof *block);
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    const fs::path work = dir / "blocker" / "KM7T";
    EXPECT_EQ(PrepareTempFolder(work, work / "rectmp", *block, boxes, log), -2);
    const std::string text =
        "テンポラリフォルダの作成に失敗しました。\r\nアプリケーションを再起動してください。";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text);
    EXPECT_EQ(boxes.shown()[0].type & kMbButtonMask, MB_OK);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::make_pair(text, -2));
    // After a failure the block names no temporary folder.
    EXPECT_EQ(GetBlockText(block->szTempFolder), "");
}

TEST(SharedBlock, AttachCreatesAZeroedBlockAndLogsTheStart) {
    // The process number keeps test programs running at the same time from sharing one block.
    const std::string name = "/km7t-test-attach-" + std::to_string(::getpid());
    SharedMemory shm;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    SettingsRecord* block = AttachSharedBlock(shm, boxes, log, name.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(shm.size(), kSharedBlockSize);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    // The number of zero bytes equals the size only if the whole block is zero.
    EXPECT_EQ(std::count(bytes, bytes + kSharedBlockSize, 0), static_cast<long>(kSharedBlockSize));
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].first, "CQVMKM7TRecorderDlg_共有メモリーアタッチ");
    EXPECT_EQ(log.lines()[1].first, "CQVMKM7TRecorder初期化処理開始");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(SharedBlock, AFailureIsShownLoggedAndEndsStartUp) {
    SharedMemory shm;
    ScriptedMessageBox boxes;
    MemoryLogSink log;
    // A name with a second slash is refused by the system.
    EXPECT_EQ(AttachSharedBlock(shm, boxes, log, "/km7t/bad"), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(boxes.shown()[0].text.rfind("main, RTP管理用共有メモリー取得エラー：", 0), 0u);
    EXPECT_EQ(log.lines().back().second, -1);
    // The box and the last log line carry the same text, the log line with the number -1.
    EXPECT_EQ(log.lines().back().first, boxes.shown()[0].text);
}

}  // namespace
}  // namespace km7t
