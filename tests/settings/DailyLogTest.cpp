/*
 * Checks the daily log on real files in a temporary folder: the bytes of a line, the life of a day
 * file from opening to purge, the failures, and writing from several threads. Most tests build a
 * DailyLog on the manual clock and call Open, which writes the first lines, before any WriteLog.
 * The clock supplies the stamps and, through Age, the reference for file ages. Lines reads a file
 * back as UTF-8 and checks its line ends, while the scripted message box records what an operator
 * would have seen.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

#include "TestSupport.h"
#include "platform/Cp932.h"
#include "settings/DailyLog.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Lines of a log file, split at CR CR LF.
std::vector<std::string> Lines(const fs::path& file) {
    // The file is split as CP932 bytes and only then decoded line by line, so the line ends are
    // checked exactly as they are on disk.
    const std::string bytes = ReadBytes(file);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\r\n", start)) != std::string::npos; start = end + 3)
        out.push_back(Cp932ToUtf8(bytes.substr(start, end - start)));
    // After the loop, start stands behind the last line end. Bytes left over, such as half a line,
    // make it differ from the file size, and the test calling this fails.
    EXPECT_EQ(start, bytes.size()) << "every line ends in CR CR LF";
    return out;
}

// The mark before the message is 7 characters long. The end is searched from the back, so a
// message that itself contains " No = " stays whole. The line must hold both marks.
std::string Message(const std::string& line) {
    const auto a = line.find(" Mes = ") + 7;
    return line.substr(a, line.rfind(" No = ") - a);
}

// Fixes the time zone before any member reads the clock.
struct TokyoTime {
    // The 1 replaces a TZ that is already set, and tzset makes the C library take over the new
    // value.
    TokyoTime() {
        ::setenv("TZ", "Asia/Tokyo", 1);
        ::tzset();
    }
};

class DailyLogTest : public ::testing::Test {
protected:
    // Members are built in the order they stand here, so zone has to stay above clock, whose start
    // value is converted from local time.
    TokyoTime zone;
    TempDir dir;
    // Only the path is set here; the folder does not exist until a test or Open creates it.
    fs::path logDir = dir / "log";
    ManualClock clock{FromLocal(2018, 2, 9, 4, 51, 28, 46)};
    ScriptedMessageBox boxes;

    // Ages count back from the manual clock, not from the system time, because the log is given
    // that same clock.
    void Age(const fs::path& file, std::chrono::seconds age) {
        fs::last_write_time(file, std::chrono::file_clock::from_sys(clock.Now() - age));
    }
};

TEST_F(DailyLogTest, LineFormatIsExactToTheByte) {
    // The 46 milliseconds are written with three digits, as 046.
    const LocalDateTime t{2018, 2, 9, 4, 51, 28, 46};
    EXPECT_EQ(DailyLog::FormatLine(t, "アプリ起動", 0),
              Utf8ToCp932("[2018-02-09-04:51:28:046] Mes = アプリ起動 No = 0") + "\r\r\n");
    // The message is text, never a pattern.
    EXPECT_EQ(DailyLog::FormatLine(t, "100% %s %d", -2),
              "[2018-02-09-04:51:28:046] Mes = 100% %s %d No = -2\r\r\n");
}

TEST_F(DailyLogTest, OverlongLineIsCutAtACharacterBoundaryKeepingStampAndNumber) {
    const LocalDateTime t{2018, 2, 9, 4, 51, 28, 46};
    // One leading byte shifts all the two-byte kanji, so in one of the two runs the limit falls
    // inside a kanji. The line may then end one byte short, which the lower bound allows.
    for (std::size_t pad = 0; pad < 2; ++pad) {
        std::string message(pad, 'a');
        for (int i = 0; i < 400; ++i) message += "漢";
        const std::string line = DailyLog::FormatLine(t, message, -12345);
        // The limit counts the line without its three closing bytes CR CR LF.
        const std::string body = line.substr(0, line.size() - 3);
        EXPECT_LE(body.size(), DailyLog::kMaxLineBytes);
        EXPECT_GE(body.size(), DailyLog::kMaxLineBytes - 1);
        // The number with its mark takes 12 characters and must survive the cut, which shortens
        // the message instead.
        EXPECT_EQ(body.substr(body.size() - 12), " No = -12345");
        // Decodes without a replacement character: no kanji was split.
        EXPECT_EQ(Cp932ToUtf8(body).find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST_F(DailyLogTest, OpeningCreatesTheDayFileWithTheStartLines) {
    DailyLog log(clock, logDir);
    ASSERT_EQ(log.Open(boxes), DailyLog::kOk);
    EXPECT_EQ(log.filePath(), logDir / "KM7T-20180209.log");
    // 28.046 seconds plus 1.5 give the 29.546 expected in the third line.
    clock.Advance(std::chrono::milliseconds(1500));
    log.WriteLog("録音開始", 0);
    const auto lines = Lines(log.filePath());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[2018-02-09-04:51:28:046] Mes = ログファイル オープン No = 0");
    EXPECT_EQ(lines[1], "[2018-02-09-04:51:28:046] Mes = アプリ起動 No = 0");
    EXPECT_EQ(lines[2], "[2018-02-09-04:51:29:546] Mes = 録音開始 No = 0");
    EXPECT_TRUE(boxes.shown().empty());
}

// A link planted under the day file's name is refused, never appended to.
TEST_F(DailyLogTest, ALinkInPlaceOfTheDayFileIsRefused) {
    fs::create_directories(logDir);
    const fs::path victim = dir / "victim.txt";
    test::WriteBytes(victim, "keep me\n");
    // The target exists and can be written, so an ordinary opening for append would succeed and
    // change it.
    fs::create_symlink(victim, logDir / "KM7T-20180209.log");
    DailyLog log(clock, logDir);
    EXPECT_EQ(log.Open(boxes), DailyLog::kOpenFailed);
    EXPECT_EQ(test::ReadBytes(victim), "keep me\n");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Failed to open log file for writing.\nApplication will be closed now.");
}

TEST_F(DailyLogTest, ARunPastMidnightKeepsItsStartDayFile) {
    DailyLog log(clock, logDir);
    ASSERT_EQ(log.Open(boxes), DailyLog::kOk);
    // The file name is fixed by Open, while each stamp is taken from the clock at the time of
    // writing.
    clock.Set(FromLocal(2018, 2, 10, 0, 0, 1));
    log.WriteLog("翌日", 0);
    EXPECT_EQ(Lines(log.filePath()).back(), "[2018-02-10-00:00:01:000] Mes = 翌日 No = 0");
    EXPECT_FALSE(fs::exists(logDir / "KM7T-20180210.log"));
}

TEST_F(DailyLogTest, TwoStartsOnOneDayAppendAndAFileNamedLogIsReplaced) {
    WriteBytes(logDir, "not a folder");
    {
        // The inner block ends the first log before the second one opens the same file.
        DailyLog first(clock, logDir);
        ASSERT_EQ(first.Open(boxes), DailyLog::kOk);
    }
    ASSERT_TRUE(fs::is_directory(logDir));
    DailyLog second(clock, logDir);
    ASSERT_EQ(second.Open(boxes), DailyLog::kOk);
    // Each of the two starts writes two lines, so four lines show that the second start kept those
    // of the first.
    EXPECT_EQ(Lines(second.filePath()).size(), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(logDir), fs::directory_iterator()), 1);
}

TEST_F(DailyLogTest, PurgeRemovesLogsOf31DaysAndMoreOnly) {
    fs::create_directories(logDir);
    using namespace std::chrono;
    // The last write time decides, not the date in the name: other.LOG has no date and goes at
    // exactly 31 days, while one second less lets a file stay.
    struct File {
        const char* name;
        seconds age;
        bool stays;
    } files[] = {
        {"KM7T-20180109.log", days(31), false},
        {"KM7T-20180101.log", days(40), false},
        {"other.LOG", days(31), false},  // any name ending in .log
        {"KM7T-20180110.log", days(30) + hours(23), true},
        {"KM7T-20180110b.log", days(31) - seconds(1), true},
        {"notes.txt", days(400), true},  // other extensions are never touched
        {"20180209.log", days(400), true},  // part of today's path: skipped
    };
    for (const File& f : files) {
        // Writing sets the file time anew, so Age has to come after it.
        WriteBytes(logDir / f.name, "x");
        Age(logDir / f.name, f.age);
    }
    fs::create_directory(logDir / "old.log");  // folders are skipped
    Age(logDir / "old.log", days(100));

    DailyLog log(clock, logDir);
    ASSERT_EQ(log.Open(boxes), DailyLog::kOk);
    for (const File& f : files) EXPECT_EQ(fs::exists(logDir / f.name), f.stays) << f.name;
    EXPECT_TRUE(fs::is_directory(logDir / "old.log"));

    const auto lines = Lines(log.filePath());
    // Five lines: the opening, one for each of the three removed files, and the start of the
    // program, which is logged after the purge.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Message(lines.front()), "ログファイル オープン");
    EXPECT_EQ(Message(lines.back()), "アプリ起動");
    std::vector<std::string> removed;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) removed.push_back(Message(lines[i]));
    // A folder is read in no fixed order, so the removal messages are sorted before they are
    // compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{
                           "過去ログファイルを削除しました。" + (logDir / "KM7T-20180101.log").string(),
                           "過去ログファイルを削除しました。" + (logDir / "KM7T-20180109.log").string(),
                           "過去ログファイルを削除しました。" + (logDir / "other.LOG").string()}));
}

TEST_F(DailyLogTest, AnOldFileThatCannotBeExaminedEndsTheStart) {
    fs::create_directories(logDir);
    // The link's target is never created: the folder has an entry ending in .log, but following it
    // fails.
    fs::create_symlink(dir / "gone", logDir / "broken.log");
    DailyLog log(clock, logDir);
    EXPECT_EQ(log.Open(boxes), DailyLog::kPurgeFailed);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "過去ログファイルの処理に失敗しました");
    EXPECT_EQ(boxes.shown()[0].type & kMbIconMask, MB_ICONEXCLAMATION);
    const auto lines = Lines(log.filePath());
    // The line of the program's start is missing, because the failed purge ends Open before it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Message(lines[1]), "過去ログファイルの処理に失敗しました");
    log.WriteLog("after close", 0);
    EXPECT_EQ(Lines(log.filePath()).size(), 2u) << "the file is closed";
}

TEST_F(DailyLogTest, ALogThatCannotBeOpenedIsReported) {
    // A regular file stands where a parent folder is needed, so the log folder cannot be created.
    WriteBytes(dir / "blocker", "x");
    DailyLog log(clock, dir / "blocker" / "log");
    EXPECT_EQ(log.Open(boxes), DailyLog::kOpenFailed);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Failed to open log file for writing.\nApplication will be closed now.");
    EXPECT_EQ(boxes.shown()[0].type & kMbIconMask, MB_ICONEXCLAMATION);
}

TEST_F(DailyLogTest, LogFailureEndsTheProcessWithANonZeroCode) {
    // The call runs in a child process, so its exit does not end the test program. The empty
    // pattern accepts any error output.
    EXPECT_EXIT(ExitOnLogFailure(), ::testing::ExitedWithCode(1), "");
}

TEST_F(DailyLogTest, ThreadsWritingAtOnceNeverInterleaveLines) {
    DailyLog log(clock, logDir);
    ASSERT_EQ(log.Open(boxes), DailyLog::kOk);
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since t changes while the threads are running.
        threads.emplace_back([&log, t] {
            // Each thread repeats a letter of its own, from a to h, so a piece of another thread's
            // line would stand out.
            const std::string message = "スレッド" + std::string(150, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log.WriteLog(message, i);
        });
    }
    // All threads must have ended before the file is read and counted.
    for (auto& th : threads) th.join();
    const auto lines = Lines(log.filePath());
    // 2 lines from Open plus 8 times 300 make 2402.
    ASSERT_EQ(lines.size(), 2u + kThreads * kLines);
    // One letter and 149 repeats of it match the 150 written, so a mixture of letters fails. The
    // stamp can be fixed because nothing moves the clock.
    const std::regex shape(R"(\[2018-02-09-04:51:28:046\] Mes = スレッド([a-h])\1{149} No = \d+)");
    for (std::size_t i = 2; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
}

}  // namespace
}  // namespace km7t
