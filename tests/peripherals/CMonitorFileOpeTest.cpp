#include "peripherals/CMonitorFileOpe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The status texts in CP932, as the other application reads them.
const std::string kIdleBytes = "\x91\xD2\x8B\x40\x92\x86";  // 待機中
const std::string kInCallBytes = "\x92\xCA\x98\x62\x92\x86";  // 通話中

class CMonitorFileOpeTest : public ::testing::Test {
protected:
    MonitorConfig Config(const fs::path& folder, int use = 1) const {
        return MonitorConfig{0, use, "00001", "00201", folder.string()};
    }
    fs::path FileIn(const fs::path& folder) const { return folder / "SendMemo.sys"; }
    std::vector<std::string> Texts() const { return boxes.texts(); }

    TempDir dir;
    fs::path file = dir / "SendMemo.sys";
    ScriptedMessageBox boxes;
    VirtualSleeper sleeper;
    CMonitorFileOpe monitor{MonitorFileParts{boxes, sleeper}};
};

TEST_F(CMonitorFileOpeTest, WritesTheStatusFileByteForByte) {
    WriteBytes(file, "");
    ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
    EXPECT_EQ(monitor.FilePath(), file.string());
    EXPECT_EQ(ReadBytes(file),
              "[Memo]\r\nMemo0 = " + kIdleBytes + "\r\nMemo1 = 00201\r\nMemo2 = 00001\r\n");

    struct Status {
        const char* text;
        std::string bytes;
    };
    const Status statuses[] = {
        {"通話中", kInCallBytes},
        {"検索・再生中", "\x8C\x9F\x8D\xF5\x81\x45\x8D\xC4\x90\xB6\x92\x86"},
        {"デバイス異常", "\x83\x66\x83\x6F\x83\x43\x83\x58\x88\xD9\x8F\xED"},
        {"待機中", kIdleBytes},
        {"", ""},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(monitor.WriteMonitorStatus(s.text), 0);
        EXPECT_EQ(ReadBytes(file),
                  "[Memo]\r\nMemo0 = " + s.bytes + "\r\nMemo1 = 00201\r\nMemo2 = 00001\r\n");
    }
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST_F(CMonitorFileOpeTest, KeepsTheRestOfTheFileAndItsKeysInPlace) {
    // CP932 text whose second bytes look like "\" and "C": they must come
    // back unchanged, and must not confuse the letter-case matching.
    // Written as SimpleIni writes (two blank lines between sections), so that
    // everything but the recorder's keys comes back byte for byte.
    WriteBytes(file,
               "[Other]\r\nName = \x95\x5C\x8E\xA6\r\n\r\n\r\n"
               "[memo]\r\nmemo1 = 99999\r\nNote = \x83\x81\x83\x82\x83\x43\r\n\r\n\r\n"
               "[\x83\x5C]\r\nK = v\r\n");
    ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
    EXPECT_EQ(ReadBytes(file),
              "[Other]\r\nName = \x95\x5C\x8E\xA6\r\n\r\n\r\n"
              "[memo]\r\nmemo1 = 00201\r\nNote = \x83\x81\x83\x82\x83\x43\r\n"
              "Memo0 = " + kIdleBytes + "\r\nMemo2 = 00001\r\n\r\n\r\n"
              "[\x83\x5C]\r\nK = v\r\n");
}

TEST_F(CMonitorFileOpeTest, AnotherProgramsOddLinesReadTheSameAfterEveryRewrite) {
    // An unclosed section line is ignored, and a key that begins with the
    // bytes of a byte-order mark stays a key when it comes first in the file.
    struct Case {
        const char* contents;
        const char* kept;  // a line of the other program's that must stay
    };
    const Case cases[] = {
        {"[Other]\r\n[Broken\r\nWatcher = 1\r\n", "[Other]\r\nWatcher = 1\r\n"},
        {"\n\xEF\xBB\xBFKey = v\r\n", "\xEF\xBB\xBFKey = v\r\n"},
        // Once the first line is dropped, the mark starts what is read.
        {"[Broken\r\n\xEF\xBB\xBF[Other\r\n[Other]\r\nWatcher = 1\r\n", "[Other]\r\nWatcher = 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        WriteBytes(file, c.contents);
        ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
        const std::string first = ReadBytes(file);
        EXPECT_NE(first.find(c.kept), std::string::npos) << first;
        ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
        CMonitorFileOpe again{MonitorFileParts{boxes, sleeper}};
        ASSERT_EQ(again.InitMonitorFile(Config(dir.path())), 0);
        EXPECT_EQ(ReadBytes(file), first);
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CMonitorFileOpeTest, MissingFileIsReportedEveryTimeAndNeverCreated) {
    for (const auto& folder : {dir.path(), dir / "no-such-folder"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(monitor.InitMonitorFile(Config(folder)), -1);
        EXPECT_EQ(monitor.WriteMonitorStatus("通話中"), -1);
        EXPECT_EQ(monitor.ClearMonitorFile(), -1);
        EXPECT_FALSE(monitor.MonitorFileExists());
        EXPECT_FALSE(fs::exists(FileIn(folder)));
    }
    EXPECT_EQ(Texts(), std::vector<std::string>(8, kMonitorFileMissingText));
    EXPECT_EQ(Texts()[0],
              "モニター機能用システムファイルが見つかりません。\r\n"
              "モニター機能用システムファイルを確認して下さい。");
    for (const auto& s : boxes.shown()) {
        EXPECT_EQ(s.caption, "QVMKM7TRecorderEx");
        EXPECT_EQ(s.type, unsigned{MB_OK});
    }
    EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST_F(CMonitorFileOpeTest, FileThatAppearsAfterSetUpGetsOnlyTheNewStatus) {
    EXPECT_EQ(monitor.InitMonitorFile(Config(dir.path())), -1);
    WriteBytes(file, "[Memo]\r\nOld = x\r\n");
    EXPECT_EQ(monitor.WriteMonitorStatus("通話中"), 0);
    EXPECT_EQ(ReadBytes(file), "[Memo]\r\nMemo0 = " + kInCallBytes + "\r\n");
}

TEST_F(CMonitorFileOpeTest, UseMonitorZeroTouchesNothingButClearUsesTheLastFile) {
    const std::string before = "[Memo]\r\nMemo0 = keep\r\n";
    WriteBytes(file, before);
    EXPECT_EQ(monitor.InitMonitorFile(Config(dir.path(), 0)), 0);
    EXPECT_EQ(monitor.WriteMonitorStatus("通話中"), 0);
    EXPECT_EQ(monitor.InitMonitorFile(Config(dir / "no-such-folder", 0)), 0);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(monitor.FilePath().empty());
    EXPECT_TRUE(Texts().empty());

    // UseMonitor turned off after a set-up with it on: the exit still empties
    // the file of that set-up.
    ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
    EXPECT_EQ(monitor.InitMonitorFile(Config(dir / "no-such-folder", 0)), 0);
    EXPECT_EQ(monitor.WriteMonitorStatus("通話中"), 0);
    EXPECT_EQ(monitor.ClearMonitorFile(), 0);
    EXPECT_EQ(ReadBytes(file), "[Memo]\r\nMemo0 = \r\nMemo1 = \r\nMemo2 = \r\n");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CMonitorFileOpeTest, DocumentIsNotReReadButMergedAtTheNextSetUp) {
    WriteBytes(file, "[Memo]\r\nExtra = a\r\n");
    ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);

    // Another program's change is overwritten by the next status write.
    WriteBytes(file, "[Memo]\r\nExtra = changed\r\n[X]\r\ny = 1\r\n");
    ASSERT_EQ(monitor.WriteMonitorStatus("通話中"), 0);
    EXPECT_EQ(ReadBytes(file), "[Memo]\r\nExtra = a\r\nMemo0 = " + kInCallBytes +
                                   "\r\nMemo1 = 00201\r\nMemo2 = 00001\r\n");

    // A new folder: its file is read into the same document.
    fs::create_directory(dir / "moved");
    WriteBytes(FileIn(dir / "moved"), "[MEMO]\r\nOwn = b\r\nextra = c\r\n");
    MonitorConfig moved = Config(dir / "moved");
    moved.extensionNumber = "00305";
    ASSERT_EQ(monitor.InitMonitorFile(moved), 0);
    EXPECT_EQ(ReadBytes(FileIn(dir / "moved")),
              "[Memo]\r\nExtra = c\r\nMemo0 = " + kIdleBytes +
                  "\r\nMemo1 = 00305\r\nMemo2 = 00001\r\nOwn = b\r\n");
}

TEST_F(CMonitorFileOpeTest, ReadOrWriteFailureIsReportedWithItsPause) {
    // A folder where the file should be: found, but neither read nor written.
    fs::create_directory(file);
    EXPECT_EQ(monitor.InitMonitorFile(Config(dir.path())), -1);
    EXPECT_EQ(sleeper.sleeps(), std::vector<std::chrono::milliseconds>{1ms});

    fs::remove(file);
    WriteBytes(file, "");
    ASSERT_EQ(monitor.InitMonitorFile(Config(dir.path())), 0);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(monitor.WriteMonitorStatus("通話中"), -1);
    EXPECT_EQ(monitor.ClearMonitorFile(), -1);  // reported without the pause

    EXPECT_EQ(Texts(), std::vector<std::string>(3, kMonitorFileErrorText));
    EXPECT_EQ(Texts()[0],
              "モニター機能用システムファイル操作で、エラーが発生しました。\r\n"
              "モニター機能用システムファイルを確認して下さい。");
    EXPECT_EQ(boxes.shown()[0].type, unsigned{MB_OK});
    EXPECT_EQ(sleeper.sleeps(), (std::vector<std::chrono::milliseconds>{1ms, 1ms}));
}

}  // namespace
}  // namespace km7t
