// The re-delivery of waiting recordings as the recorder runs it: the real
// shell with its delivery queue and re-delivery, real recordings in the
// temporary folder and the destination, the recorder's timers on the virtual
// clock and a capture that records on it.
#include <gtest/gtest.h>

#include "LogReader.h"
#include "RecordingFixture.h"
#include "ShellFixture.h"
#include "delivery/MoverTestSupport.h"
#include "shell/RecorderShell.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FolderNames;

// A crash or a quit during a call leaves the capture name; a failed delivery
// the final name.
constexpr const char* kCrashed = "00123-20261213170000_20261213170000_123_201_1_STEREO_.wav";
constexpr const char* kFailed = "00123-20261213171500_20261213171500_123_201_1_STEREO_test.wav";

class RetransferShellTest : public test::ShellFixture {
protected:
    test::FakeCapture capture{timers, nullptr, paths.tempDir};
    fs::path dest = dir / "dest";

    void SetUp() override {
        fs::create_directories(paths.tempDir);
        fs::create_directories(dest);
    }
    void Start(const std::string& ini) {
        test::WriteBytes(paths.iniFile, "[RecFileInfo]\r\nRecFileLocalPcFolder=" + dest.string() +
                                            "\r\n" + ini);
        RecorderShell::Parts parts = Parts();
        parts.capture = &capture;
        shell = std::make_unique<RecorderShell>(parts);
        ASSERT_EQ(shell->OnInitDialog(), 0);
        capture.SetBlock(shell->control()->block());
    }
    // Handles the window's messages until no delivery runs (real time, for
    // the worker threads only).
    void Settle() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (shell->retransfer()->Busy() || shell->delivery()->AnyBusy()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "a delivery did not end";
            Message msg;
            if (GetMessage(msg, 100ms) == GetMessageResult::kMessage) DispatchMessage(msg);
        }
        Pump();
    }
    void Elapse(std::chrono::milliseconds by) {
        timers.Advance(by);
        Settle();
    }
    std::optional<std::chrono::milliseconds> RetryIn() const {
        return timers.DueIn(shell->retransfer()->hwnd(), kRetransferTimerId);
    }
    std::vector<test::LogLine> Log() const { return test::ReadLogFolder(paths.logDir); }
    bool Logged(const std::string& text, int number = 0) const {
        const auto log = Log();
        return std::find(log.begin(), log.end(), test::LogLine{text, number}) != log.end();
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : Log()) n += line.message.rfind(prefix, 0) == 0;
        return n;
    }
};

// After a restart the recordings left behind go to the local folder by
// themselves, under the names they have; AutoRetransfer=0 leaves them.
TEST_F(RetransferShellTest, AtStartUpWaitingRecordingsReachTheLocalFolder) {
    for (const int on : {1, 0}) {
        SCOPED_TRACE(on);
        test::WriteRecording(paths.tempDir / kCrashed, 32000);
        test::WriteRecording(paths.tempDir / kFailed, 16000);
        test::WriteBytes(paths.tempDir / "notes.txt", "not a recording");
        Start("AutoRetransfer=" + std::to_string(on) + "\r\n");
        Settle();

        const auto log = Log();
        if (on == 0) {
            EXPECT_TRUE(FolderNames(dest).empty());
            EXPECT_EQ(FolderNames(paths.tempDir),
                      (std::vector<std::string>{kCrashed, kFailed, "notes.txt"}));
            EXPECT_EQ(Count("未配信"), 0);
            EXPECT_EQ(Count("録音ファイルではない"), 0);
            EXPECT_EQ(RetryIn(), std::nullopt);
            break;
        }
        EXPECT_EQ(FolderNames(dest), (std::vector<std::string>{kCrashed, kFailed}));
        EXPECT_EQ(test::ReadBytes(dest / kCrashed), test::WavBytes(32000));
        EXPECT_EQ(test::ReadBytes(dest / kFailed), test::WavBytes(16000));
        EXPECT_EQ(FolderNames(paths.tempDir), std::vector<std::string>{"notes.txt"});
        // After start-up, in the order of the files.
        const auto at = [&](const std::string& text) {
            return std::find(log.begin(), log.end(), test::LogLine{text, 0}) - log.begin();
        };
        EXPECT_LT(at("CQVMKM7TRecorderアイコン準備"), at("未配信ファイルの再配信を開始します。2 件"));
        EXPECT_LT(at("未配信ファイルの再配信を開始します。2 件"),
                  at(std::string("未配信ファイルを再配信しました。") + kCrashed));
        EXPECT_LT(at(std::string("未配信ファイルを再配信しました。") + kCrashed),
                  at(std::string("未配信ファイルを再配信しました。") + kFailed));
        EXPECT_LT(at(std::string("未配信ファイルを再配信しました。") + kFailed),
                  std::ssize(log));
        EXPECT_TRUE(Logged("録音ファイルではないため再配信しません。notes.txt", -1));
        EXPECT_EQ(view.Text(IDC_SAVE_INFO), std::string("未配信ファイルを再配信しました。") + kFailed);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(RetryIn(), std::nullopt);

        shell.reset();
        ::shm_unlink(blockName.c_str());
        fs::remove_all(paths.logDir);
        fs::remove_all(dest);
        fs::create_directories(dest);
        fs::remove(paths.tempDir / "notes.txt");
    }
}

// A recording that failed at start-up is tried again after a minute, also
// during a call, whose capture file is left alone; a delivery of the queue
// that succeeds sends what still waits at once.
TEST_F(RetransferShellTest, RetriesDuringACallLeaveTheCaptureFileAndASuccessSendsAtOnce) {
    test::WriteRecording(paths.tempDir / kCrashed);
    test::WriteRecording(paths.tempDir / kFailed);
    fs::create_directories(dest / kCrashed / "in-the-way");  // the copy cannot take its name
    Start("[DevInfoRecCond]\r\nRecMode=2\r\nRecTimesMin=0\r\n");
    Settle();
    EXPECT_TRUE(Logged(std::string("未配信ファイルの再配信に失敗しました。次回 1 分後：") + kCrashed, -1));
    EXPECT_EQ(RetryIn(), 1min);

    shell->OnCommand(IDC_REC_BUTTON);  // a call is recorded
    ASSERT_EQ(LoadWord(shell->control()->block()->nRecordingState), kRecRecording);
    const std::string captureName = capture.CaptureName();
    Elapse(1min);  // the crash's file still cannot go; the other does
    EXPECT_TRUE(Logged("未配信ファイルの再配信を開始します。2 件")) << "the capture file is not counted";
    EXPECT_EQ(FolderNames(dest), (std::vector<std::string>{kCrashed, kFailed}));
    EXPECT_EQ(FolderNames(paths.tempDir), (std::vector<std::string>{kCrashed, captureName}));
    EXPECT_EQ(RetryIn(), 1min) << "the success reset the wait";

    fs::remove_all(dest / kCrashed);
    Elapse(20s);
    shell->OnCommand(IDC_REC_BUTTON);  // stopped: awaits registration
    Settle();
    EXPECT_EQ(FolderNames(paths.tempDir), (std::vector<std::string>{kCrashed, captureName}));
    shell->OnCommand(IDC_REGISTER);
    Settle();
    // The queue delivered the call; its success sent the waiting file before
    // the minute was over.
    EXPECT_LT(timers.Now(), 2min + 20s);
    EXPECT_EQ(RetryIn(), std::nullopt);
    EXPECT_TRUE(FolderNames(paths.tempDir).empty());
    const std::vector<std::string> delivered = FolderNames(dest);
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0], kCrashed);
    EXPECT_EQ(delivered[1], kFailed);
    EXPECT_EQ(delivered[2].rfind(captureName.substr(0, captureName.size() - 4), 0), 0u)
        << delivered[2];
    EXPECT_TRUE(Logged(std::string("未配信ファイルを再配信しました。") + kCrashed));
}

// Closing while a waiting recording is being delivered asks first, as it
// does while a new one is.
TEST_F(RetransferShellTest, CloseAsksWhileAWaitingRecordingIsBeingDelivered) {
    test::WriteRecording(paths.tempDir / kFailed);
    Start("");
    ASSERT_TRUE(shell->retransfer()->Busy());  // its end is not handled yet
    boxes.Script(IDNO);
    shell->OnClose();
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"録音ファイル移動中です。\r\n終了しても宜しいですか？"});
    EXPECT_FALSE(shell->ended());
    Settle();
    EXPECT_EQ(FolderNames(dest), std::vector<std::string>{kFailed});
}


// The operator's re-transfer leaves alone what the re-delivery is sending,
// and while it runs the re-delivery starts nothing; its end with a file
// delivered sends what still waits at once.
TEST_F(RetransferShellTest, TheOperatorsReTransferAndTheReDeliveryNeverSendTheSameFile) {
    test::WriteRecording(paths.tempDir / kFailed);
    Start("");
    ASSERT_TRUE(shell->retransfer()->Busy());
    EXPECT_EQ(shell->FilesInUseForReTransfer().heldPaths,
              std::vector<std::string>{(paths.tempDir / kFailed).string()});
    Settle();
    EXPECT_TRUE(shell->FilesInUseForReTransfer().heldPaths.empty());

    test::WriteRecording(paths.tempDir / kCrashed);
    shell->retransfer()->OnMoverEnded(false);  // a delivery of the queue failed
    ASSERT_EQ(RetryIn(), 1min);

    shell->OnManualReTransfer(true, false);
    Elapse(1min);
    EXPECT_FALSE(shell->retransfer()->Busy());
    EXPECT_EQ(FolderNames(paths.tempDir), std::vector<std::string>{kCrashed});
    shell->OnManualReTransfer(false, true);
    Settle();
    EXPECT_TRUE(FolderNames(paths.tempDir).empty());
    EXPECT_EQ(FolderNames(dest), (std::vector<std::string>{kCrashed, kFailed}));
}

}  // namespace
}  // namespace km7t
