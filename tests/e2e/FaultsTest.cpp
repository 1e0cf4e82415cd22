// The recorder program on an operator's worst day: a full work folder at the
// start of a call and in the middle of one, a folder running low, a crash
// (kill -9) during a call, and the windowed program whose capture thread
// reports a failure while the UI thread waits for it. Each case runs the
// real program against the virtual adapter; the small disks are tmpfs
// mounts of the test's own, made inside the mount namespace the test runs in
// (tests/support/isolated-run), so no one outside sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "RecorderRun.h"
#include "support/FtpTestServer.h"
#include "audio/WavFile.h"
#include "platform/Cp932.h"

namespace km7t::e2etest {
namespace {

// About ten seconds of speech: long enough for the disk to run full, for the
// guard to look and for a crash in the middle.
constexpr const char* kLongCall =
    "'This is a long test call. It keeps talking for a while, so that the recording runs for "
    "many seconds. One, two, three, four, five, six, seven, eight, nine, ten. Thank you.'";
constexpr const char* kShortCall = "'Hello, this is a recorded test call. Thank you for waiting.'";

// A tmpfs of `size` mounted on `dir` for the life of the object.
class SmallDisk {
public:
    SmallDisk(fs::path dir, const std::string& size) : m_dir(std::move(dir)) {
        fs::create_directories(m_dir);
        const std::string cmd =
            "mount -t tmpfs -o size=" + size + ",mode=0700 km7t-e2e '" + m_dir.string() + "'";
        m_mounted = std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) {
            // Best effort while the test ends.
            [[maybe_unused]] const int rc =
                std::system(("umount -l '" + m_dir.string() + "'").c_str());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    std::uint64_t FreeBytes() const {
        struct statvfs s {};
        if (::statvfs(m_dir.c_str(), &s) != 0) return 0;
        return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    }
    // Takes the free space down to about `leave` bytes with a filler file.
    bool FillLeaving(std::uint64_t leave) {
        const std::uint64_t free = FreeBytes();
        if (free <= leave) return true;
        std::ofstream out(Filler(), std::ios::binary | std::ios::app);
        const std::vector<char> chunk(64 * 1024, 'x');
        std::uint64_t left = free - leave;
        while (left > 0 && out) {
            const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
            out.write(chunk.data(), n);
            left -= static_cast<std::uint64_t>(n);
        }
        out.flush();
        return static_cast<bool>(out);
    }
    void Unfill() {
        std::error_code ec;
        fs::remove(Filler(), ec);
    }

private:
    fs::path Filler() const { return m_dir / "filler.bin"; }
    fs::path m_dir;
    bool m_mounted = false;
};

// The WAV files in `folder`.
std::vector<fs::path> WavFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".wav") out.push_back(e.path());
    return out;
}

// Empty when `file` is a whole recorder WAV (its lengths match its size and
// it ends on a frame); otherwise what is wrong.
std::string WavProblem(const fs::path& file) {
    WaveFormatRecord f{};
    std::uint32_t riff = 0, data = 0;
    if (!ReadWavHeader(file, f, riff, data)) return "not a recorder WAV";
    const auto size = fs::file_size(file);
    if (riff != size - 8 || data != size - kWavHeaderSize)
        return "lengths " + std::to_string(riff) + "/" + std::to_string(data) + " for " +
               std::to_string(size) + " bytes";
    if (f.nBlockAlign == 0 || data % f.nBlockAlign != 0) return "ends inside a frame";
    return {};
}

class Faults : public RecorderRun {
protected:
    // Mode 0, one second of silence ends a call, remark "e2e".
    // The free-space alarm at start-up is the smallest one (300 MB).
    void WriteModeZeroIni(int stopInterval = 1) {
        WriteIni("[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=1\r\nRecTimesMax=60\r\n"
                 "RecStopInterval=" + std::to_string(stopInterval) +
                 "\r\nRecFormat=0\r\n[RecFileInfo]\r\nRecFilePreRemark=e2e\r\n"
                 "RecAlarmDiskSpace=0\r\n");
    }
    std::string LogText() const { return Cp932ToUtf8(LogBytes()); }
    int CountInLog(const std::string& text) const {
        const std::string log = LogText();
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // A delivered recording in the work folder (the default local folder).
    fs::path Delivered() const {
        for (const auto& file : WavFiles(work))
            if (file.filename().string().ends_with("_STEREO_e2e.wav")) return file;
        return {};
    }
    std::thread FeedInBackground(const char* text) {
        return std::thread([text] { VirtualAdapter("feed", text); });
    }
    static std::string Bytes(const fs::path& file) {
        std::error_code ec;
        return std::to_string(fs::file_size(file, ec)) + " bytes";
    }
};

// A full work folder when a call starts: the capture file cannot be made.
// The operator is told, nothing is left behind, the recorder is idle again
// and records the next call once there is room.
TEST_F(Faults, AStartOnAFullDiskReturnsToIdleAndTheNextCallIsRecorded) {
    SmallDisk disk(work, "80m");
    ASSERT_TRUE(disk.mounted()) << "no tmpfs could be mounted in the test's namespace";
    WriteModeZeroIni();
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    ASSERT_TRUE(disk.FillLeaving(0));

    ASSERT_EQ(VirtualAdapter("feed", kShortCall), 0);
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("録音を開始できませんでした。") > 0; }))
        << recorder.Stderr() << Dump(Log());
    EXPECT_GT(CountInLog("録音ファイルの作成に失敗しました。"), 0);
    EXPECT_EQ(recorder.Stderr().find("録音を開始できませんでした。") != std::string::npos, true)
        << "the operator is told";
    ASSERT_TRUE(WaitUntil([&] {
        const BlockView block;
        return block.get() && LoadWord(block.get()->nRecordingState) == 0;
    })) << "back to idle";
    EXPECT_TRUE(WavFiles(work / "rectmp").empty()) << "no empty capture file left";

    disk.Unfill();
    ASSERT_EQ(VirtualAdapter("feed", kShortCall), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Delivered().empty() && WavFiles(work / "rectmp").empty(); },
                          30s))
        << "the next call was not recorded\n" << recorder.Stderr() << Dump(Log());
    EXPECT_EQ(WavProblem(Delivered()), "");
    EXPECT_EQ(Ctl("quit"), 0);
    const int code = recorder.WaitExit();
    EXPECT_EQ(code, 0);
    DrillRow("no empty file left; the next call recorded and delivered (" + Bytes(Delivered()) + ")",
             "box without waiting: 録音を開始できませんでした。", code);
}

// The disk runs full in the middle of a call: the file keeps the whole
// frames written (a valid WAV), the cause is logged with the file, and the
// program ends with a non-zero code.
TEST_F(Faults, ADiskFullInTheMiddleOfACallLeavesAValidWavAndAnErrorExit) {
    SmallDisk disk(work, "80m");
    ASSERT_TRUE(disk.mounted()) << "no tmpfs could be mounted in the test's namespace";
    WriteModeZeroIni();
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    ASSERT_TRUE(disk.FillLeaving(100'000));  // about three seconds of PCM

    std::thread feed = FeedInBackground(kLongCall);
    const int code = recorder.WaitExit(20s);
    feed.join();
    EXPECT_EQ(code, 1) << recorder.Stderr() << Dump(Log());

    const auto files = WavFiles(work / "rectmp");
    ASSERT_EQ(files.size(), 1u) << "the recording stays for delivery";
    EXPECT_EQ(WavProblem(files[0]), "");
    EXPECT_GT(fs::file_size(files[0]), 32'000u) << "the call so far is kept";
    const std::string expected =
        "録音ファイル書き込みエラー：" + std::string(std::strerror(ENOSPC)) + " " + files[0].string();
    EXPECT_EQ(CountInLog(expected), 1) << Dump(Log());
    EXPECT_EQ(CountInLog("アプリケーションを終了します。"), 1) << "one message box";
    DrillRow("valid WAV of the whole frames in rectmp (" + Bytes(files[0]) + ")",
             "box without waiting: 録音ファイル書き込みエラー; log: " + std::string(std::strerror(ENOSPC)),
             code);
}

// Free space below the floor ends the recording as its maximum time does:
// registered and delivered, with a warning.
TEST_F(Faults, LowFreeSpaceEndsTheRecordingCleanlyAndDeliversIt) {
    SmallDisk disk(work, "80m");
    ASSERT_TRUE(disk.mounted()) << "no tmpfs could be mounted in the test's namespace";
    WriteModeZeroIni(10);  // no pause of the call ends the recording first
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    // Just above the floor: the recording itself takes it below.
    ASSERT_TRUE(disk.FillLeaving(50'100'000));

    std::thread feed = FeedInBackground(kLongCall);
    const bool delivered = WaitUntil([&] { return !Delivered().empty(); }, 30s);
    feed.join();
    ASSERT_TRUE(delivered) << recorder.Stderr() << Dump(Log());
    EXPECT_GE(CountInLog("ディスクの空き容量が少ないため録音を終了しました。"), 1);
    EXPECT_GT(fs::file_size(Delivered()), 4u * 32'000u) << "ended at the guard's first look, 5 s in";
    EXPECT_NE(recorder.Stderr().find("ディスクの空き容量が少なくなったため、録音を終了しました。"),
              std::string::npos);
    EXPECT_EQ(WavProblem(Delivered()), "");
    EXPECT_FALSE(recorder.Ended()) << "the recorder goes on";
    EXPECT_EQ(Ctl("quit"), 0);
    const int code = recorder.WaitExit();
    EXPECT_EQ(code, 0);
    DrillRow("recording ended and delivered (" + Bytes(Delivered()) + "), recorder went on",
             "box without waiting: ディスクの空き容量が少なくなったため、録音を終了しました。", code);
}

// kill -9 during a call: the file is a valid WAV that was never more than a
// quarter second (plus scheduling) behind the line.
TEST_F(Faults, KillNineLosesAtMostAQuarterSecond) {
    WriteModeZeroIni();
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    std::thread feed = FeedInBackground(kLongCall);
    fs::path file;
    ASSERT_TRUE(WaitUntil([&] {
        const auto files = WavFiles(work / "rectmp");
        if (!files.empty()) file = files[0];
        return !file.empty();
    }));
    // The moments the file grew, over three seconds.
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> growths;
    std::uintmax_t size = 0;
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        std::error_code ec;
        const auto now = fs::file_size(file, ec);
        if (!ec && now != size) {
            size = now;
            growths.push_back(Clock::now());
        }
        std::this_thread::sleep_for(2ms);
    }
    ::kill(recorder.pid(), SIGKILL);
    const auto killed = Clock::now();
    recorder.WaitExit();
    feed.join();

    ASSERT_GE(growths.size(), 6u);
    std::chrono::milliseconds longest{0};
    for (std::size_t i = 2; i < growths.size(); ++i)  // from the steady flow on
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        growths[i] - growths[i - 1]));
    const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(killed - growths.back());
    std::cout << "file growths: " << growths.size() << " in 3 s, longest gap " << longest.count()
              << " ms, last growth " << behind.count() << " ms before kill -9\n";
    EXPECT_LE(longest, 450ms);
    EXPECT_LE(behind, 450ms);
    EXPECT_EQ(WavProblem(file), "") << "a crash leaves a valid WAV";
    DrillRow("valid WAV (" + Bytes(file) + "), file at most " + std::to_string(longest.count()) +
                 " ms behind the line",
             "-", recorder.WaitExit(0ms));
}

// SIGTERM while a recording is on its way to a slow FTP server: nothing is
// left on the server under the final name (nor the unfinished file), the log
// says the upload was cut short, and the recording waits in rectmp.
TEST_F(Faults, SigtermDuringAnUploadLeavesNothingUnderTheFinalName) {
    test::FtpTestServer server(test::FtpTls::None, {"slow-data=16000"});
    WriteIni("[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=1\r\nRecStopInterval=1\r\n"
             "[RecFileInfo]\r\nRecFilePreRemark=e2e\r\nAutoRetransfer=0\r\nSaveLocation=1\r\n"
             "[FTPServerInfo]\r\nFtpIPAddress=127.0.0.1\r\nFtpPort=" + std::to_string(server.port()) +
             "\r\nFtpUserName=" + server.user() + "\r\nFtpPassword=" + server.password() +
             "\r\nFtpFolder=/\r\nFtpPassive=1\r\nFtpTimeOut=30\r\nFtpsMode=0\r\n");
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    ASSERT_EQ(VirtualAdapter("feed", kShortCall), 0);
    // The server has begun the file (at 16 kB a second the upload takes
    // several seconds).
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(server.root(), ec))
                if (e.is_regular_file() && e.file_size() > 16'000) return true;
            return false;
        },
        30s))
        << recorder.Stderr() << Dump(Log());
    ::kill(recorder.pid(), SIGTERM);
    const int code = recorder.WaitExit();
    EXPECT_EQ(code, 0) << recorder.Stderr();

    const auto waiting = WavFiles(work / "rectmp");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(server.waitForLogLine("DELE " + waiting[0].filename().string() + ".part"))
        << "the unfinished file is removed";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(server.root())) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.front() << Dump(Log()) << recorder.Stderr();
    EXPECT_EQ(WavProblem(waiting[0]), "");
    EXPECT_EQ(CountInLog("FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。" +
                         waiting[0].string()),
              1)
        << Dump(Log());
    DrillRow("nothing on the server; the recording waits in rectmp (" + Bytes(waiting[0]) + ")",
             "log: FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。", code);
}

// The windowed program (Qt's offscreen platform, real Qt message boxes).
class WindowedFaults : public Faults {
protected:
    Child& StartWindowed() {
        SetEnv("QT_QPA_PLATFORM", "offscreen");
        return Spawn({KM7T_RECORDER_EXE, "--home", home.string(), "--work", work.string()});
    }
};

// The capture thread's write error box is shown without waiting: the
// recorder stops the call, keeps the file and ends, although nobody answers
// the box.
TEST_F(WindowedFaults, ACaptureErrorBoxDoesNotHoldTheRecorder) {
    // Room enough at start-up for no free-space alarm, whose box nobody
    // would answer here.
    SmallDisk disk(work, "400m");
    ASSERT_TRUE(disk.mounted()) << "no tmpfs could be mounted in the test's namespace";
    WriteModeZeroIni();
    Child& recorder = StartWindowed();
    ASSERT_TRUE(ReachesIdle(recorder));
    ASSERT_TRUE(disk.FillLeaving(100'000));
    std::thread feed = FeedInBackground(kLongCall);
    const int code = recorder.WaitExit(20s);
    feed.join();
    EXPECT_EQ(code, 1) << "the recorder hung on the box\n" << recorder.Stderr() << Dump(Log());
    const auto files = WavFiles(work / "rectmp");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(WavProblem(files[0]), "");
    DrillRow("windowed: valid WAV in rectmp (" + Bytes(files[0]) + "), program ended",
             "Qt box shown without waiting: 録音ファイル書き込みエラー", code);
}

// A stop command in the middle of a call with a long silence interval: the
// whole call is kept and registered (its end is speech, not silence to cut).
TEST_F(WindowedFaults, AStopCommandEarlyInACallRegistersIt) {
    WriteModeZeroIni(10);
    Child& recorder = StartWindowed();
    ASSERT_TRUE(ReachesIdle(recorder));
    std::thread feed = FeedInBackground(kLongCall);
    ASSERT_TRUE(WaitUntil([&] {
        const BlockView block;
        return block.get() && LoadWord(block.get()->nRecordingState) == 2;
    }));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Ctl("stop"), 0);
    const bool delivered = WaitUntil([&] { return !Delivered().empty(); });
    feed.join();
    ASSERT_TRUE(delivered) << recorder.Stderr() << Dump(Log());
    EXPECT_EQ(WavProblem(Delivered()), "");
    EXPECT_GT(fs::file_size(Delivered()), 2u * 32'000u) << "three seconds of call, no cut";
    EXPECT_FALSE(recorder.Ended());
    EXPECT_EQ(Ctl("quit"), 0);
    const int code = recorder.WaitExit();
    EXPECT_EQ(code, 0);
    DrillRow("windowed: whole call registered and delivered (" + Bytes(Delivered()) + ")", "-", code);
}

}  // namespace
}  // namespace km7t::e2etest
