// Deliveries end to end with the recorder's FTP client and the loopback test
// server: one of the queue's mover threads over explicit FTPS, the recorder's
// end during an upload, and the re-delivery of waiting recordings on its own
// thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "MoverTestSupport.h"
#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/AutoRetransfer.h"
#include "delivery/DeliveryQueue.h"
#include "platform/VirtualTimerService.h"
#include "support/FtpTestServer.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// Delivery to the root folder of `server` with its account.
SettingValues FtpSettings(const test::FtpTestServer& server) {
    SettingValues settings;
    settings.SaveLocation = kSaveFtp;
    settings.FtpIPAddress = "127.0.0.1";
    settings.FtpPort = server.port();
    settings.FtpUserName = server.user();
    settings.FtpPassword = server.password();
    settings.FtpFolder = "/";
    return settings;
}

TEST(DeliveryQueueFtpTest, UploadsOverExplicitTlsAndRemovesTheTemporaryFile) {
    test::FtpTestServer server(test::FtpTls::Explicit);
    test::TempDir dir;
    MemoryLogSink log;
    ScriptedMessageBox boxes;
    test::TestWindow window;
    VirtualSleeper sleeper;
    std::vector<std::string> saveInfo;
    DeliveryQueue queue(DeliveryQueue::Parts{
        .boxes = boxes,
        .log = log,
        .sleeper = sleeper,
        .showSaveInfo = [&](std::string_view t) { saveInfo.emplace_back(t); },
    });
    window.handler = [&](const Message& m) {
        if (m.message == WM_KM7T_MOVE_STATUS) queue.OnMoveRecFileStatus(m.wParam, m.lParam);
    };

    const std::string name = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";
    const std::string bytes = test::RecordingBytes(name, 300000);
    test::WriteBytes(dir / name, bytes);
    SettingValues settings = FtpSettings(server);
    settings.FtpsMode = 1;  // without it passed on, the upload would go in the clear
    settings.FtpCaFile = server.certFile().string();

    ASSERT_EQ(queue.StartMoveRecFile((dir / name).string(), (dir / "local" / name).string(), name,
                                     settings, window.hwnd()),
              0);
    ASSERT_TRUE(window.PumpUntil([&] { return !queue.AnyBusy(); }, std::chrono::seconds(30)));

    EXPECT_EQ(window.Statuses(0),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_EQ(saveInfo.back(), "FTP：登録しました。/" + name) << "folder \"/\" and the name, one separator";
    EXPECT_EQ(server.readStored(name), bytes);
    EXPECT_FALSE(fs::exists(dir / name));
    const auto commands = server.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AUTH TLS"), commands.end());
    for (const auto& [text, number] : log.lines())
        EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
}

// The recordings a crash and a failed delivery left wait until the server
// can be reached, then go under their own names: the capture name for the
// crash's file.
TEST(AutoRetransferFtpTest, WaitingRecordingsReachTheServerOnceItAnswers) {
    using namespace std::chrono_literals;
    test::FtpTestServer server(test::FtpTls::None);
    test::TempDir dir;
    const fs::path temp = dir / "rectmp";
    fs::create_directories(temp);
    const std::string crashed = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
    const std::string failed = "00123-20261214091000_20261214091000_123_201_1_STEREO_test.wav";
    test::WriteRecording(temp / crashed, 100000);
    test::WriteRecording(temp / failed, 2000);

    MemoryLogSink log;
    VirtualTimerService timers;
    SettingValues settings = FtpSettings(server);
    settings.FtpPort = 1;  // nothing listens there: refused at once
    settings.FtpPassive = 1;
    AutoRetransfer retransfer(AutoRetransfer::Parts{
        log, timers, temp, [&]() -> const SettingValues& { return settings; },
        [] { return FilesInUse{}; }});
    const auto settle = [&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (retransfer.Busy() && std::chrono::steady_clock::now() < end) {
            Message msg;
            if (GetMessage(msg, 100ms) == GetMessageResult::kMessage) DispatchMessage(msg);
        }
        return !retransfer.Busy();
    };

    retransfer.Start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(test::FolderNames(temp), (std::vector<std::string>{crashed, failed}));
    EXPECT_EQ(timers.DueIn(retransfer.hwnd(), kRetransferTimerId), 1min);

    settings.FtpPort = server.port();
    timers.Advance(1min);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.readStored(crashed), test::WavBytes(100000));
    EXPECT_EQ(server.readStored(failed), test::WavBytes(2000));
    EXPECT_TRUE(test::FolderNames(temp).empty());
    for (const auto& [text, number] : log.lines())
        EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
}

// The recorder ends (the queue goes) while a recording is on its way to a
// slow server: the upload stops at once, nothing is left on the server (no
// truncated file under the final name, no unfinished one under its
// temporary name), the recording stays in the temporary folder and the log
// says so.
TEST(DeliveryQueueFtpTest, TheRecordersEndCutsAnUploadShortAndLeavesNothingOnTheServer) {
    test::FtpTestServer server(test::FtpTls::None, {"slow-data=1000000"});
    test::TempDir dir;
    MemoryLogSink log;
    ScriptedMessageBox boxes;
    test::TestWindow window;
    VirtualSleeper sleeper;
    auto queue = std::make_unique<DeliveryQueue>(DeliveryQueue::Parts{.boxes = boxes, .log = log, .sleeper = sleeper});

    const std::string name = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";
    // Far more than the socket buffers hold: the upload takes seconds.
    test::WriteBytes(dir / name, "");
    fs::resize_file(dir / name, 16u * 1024 * 1024);
    SettingValues settings = FtpSettings(server);
    settings.FtpTimeOut = 30;
    ASSERT_EQ(queue->StartMoveRecFile((dir / name).string(), (dir / "local" / name).string(), name,
                                      settings, window.hwnd()),
              0);
    // The server has begun the file (under whatever name).
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(server.root()))
                if (entry.is_regular_file() && entry.file_size() >= 64 * 1024) return true;
            return false;
        },
        std::chrono::seconds(10)))
        << "the upload never began";

    queue.reset();

    EXPECT_EQ(sleeper.calls(), (std::vector<VirtualSleeper::Call>{
                                   {VirtualSleeper::Kind::kWaitThread, kShutdownGrace}}));
    EXPECT_LT(sleeper.elapsed(), kShutdownGrace) << "the thread was abandoned";
    EXPECT_EQ(test::FolderNames(server.root()), std::vector<std::string>{});
    EXPECT_EQ(fs::file_size(dir / name), 16u * 1024 * 1024) << "the recording stays";
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::pair<std::string, std::int32_t>{
                            "FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。" +
                                (dir / name).string(),
                            -1}),
              lines.end());
    EXPECT_TRUE(server.waitForLogLine("DELE " + name + ".part"));
}

// The log tells failed uploads apart by their reason (the server's reply or
// the system's error), and never holds the password.
TEST(MoverFtpErrorLogTest, TheReasonOfAFailedUploadIsLogged) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        bool closedPort;
        const char* reason;  // in the log line
    };
    const Case cases[] = {
        {"ConnectionRefused", {}, true, std::strerror(ECONNREFUSED)},
        {"WrongPassword", {"login-fail"}, false, "530"},
        {"StoreRefused", {"stor-fail"}, false, "550"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FtpTestServer server(test::FtpTls::None, c.faults);
        test::TempDir dir;
        const std::string name = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";
        test::WriteBytes(dir / name, test::RecordingBytes(name, 1000));
        MemoryLogSink log;
        RecFileInfoRecord record;
        record.nSaveLocation = kSaveFtp;
        record.szTempPath = (dir / name).string();
        record.szFileName = name;
        record.szFtpIPAddress = "127.0.0.1";
        record.wFtpPort = static_cast<std::uint16_t>(c.closedPort ? 1 : server.port());
        record.szFtpUserName = server.user();
        record.szFtpPassword = server.password();
        record.szFtpFolder = "/";
        record.nFtpPassive = 1;
        record.nFtpTimeOut = 10;
        record.pControl = &log;
        CKM7TMoveRecFile mover;
        mover.SetRecord(record);
        testing::internal::CaptureStderr();
        EXPECT_NE(mover.MoveRecFile(), 0);
        testing::internal::GetCapturedStderr();
        int reasons = 0;
        for (const auto& [text, number] : log.lines()) {
            EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
            if (text.rfind("FTP転送エラー：", 0) != 0) continue;
            ++reasons;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_NE(text.find(name), std::string::npos) << text;
            EXPECT_EQ(number, -1);
        }
        EXPECT_EQ(reasons, 1);
    }
}

}  // namespace
}  // namespace km7t
