// One delivery end to end: the queue's own mover thread and worker with the
// recorder's FTP client, over explicit FTPS to the loopback test server.
#include <gtest/gtest.h>

#include "MoverTestSupport.h"
#include "delivery/DeliveryQueue.h"
#include "support/FtpTestServer.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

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
        .showSaveInfo = [&](std::string_view t) { saveInfo.emplace_back(t); },
    });
    queue.SetSleeper(sleeper);
    window.handler = [&](const Message& m) {
        if (m.message == WM_KM7T_MOVE_STATUS) queue.OnMoveRecFileStatus(m.wParam, m.lParam);
    };

    const std::string name = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";
    const std::string bytes = test::RecordingBytes(name, 300000);
    test::WriteBytes(dir / name, bytes);
    SettingValues settings;
    settings.SaveLocation = kSaveFtp;
    settings.FtpIPAddress = "127.0.0.1";
    settings.FtpPort = server.port();
    settings.FtpUserName = server.user();
    settings.FtpPassword = server.password();
    settings.FtpFolder = "/";
    settings.FtpsMode = 1;  // without it passed on, the upload would go in the clear
    settings.FtpCaFile = server.certFile().string();

    ASSERT_EQ(queue.StartMoveRecFile((dir / name).string(), (dir / "local" / name).string(), name,
                                     settings, window.hwnd()),
              0);
    ASSERT_TRUE(window.PumpUntil([&] { return !queue.AnyBusy(); }, std::chrono::seconds(30)));

    EXPECT_EQ(window.Statuses(0),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_EQ(saveInfo.back(), "FTP：登録しました。//" + name) << "folder \"/\", then \"/\", then the name";
    EXPECT_EQ(server.readStored(name), bytes);
    EXPECT_FALSE(fs::exists(dir / name));
    const auto commands = server.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AUTH TLS"), commands.end());
    for (const auto& [text, number] : log.lines())
        EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
}

}  // namespace
}  // namespace km7t
