#include <gtest/gtest.h>

#include "RecordingControlFixture.h"
#include "platform/RecorderMessages.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::FakeCapture;
namespace fs = std::filesystem;
using test::RecordingControlTest;

// Only the silence timer knows that the end of an automatic recording is
// silence. Stopped by another program's stop command or by the record
// button, the last seconds are speech and stay in the file.
TEST_F(RecordingControlTest, AnAutomaticRecordingNotEndedBySilenceKeepsItsEnd) {
    for (const bool byCommand : {true, false}) {
        SCOPED_TRACE(byCommand ? "stop command" : "record button");
        Build(view, 0);
        Voice(true);
        Elapse(1000);
        ASSERT_EQ(State(), kRecRecording);
        EXPECT_EQ(capture.forcedStop, 1) << "a capture keeps its end until the silence timer ends it";
        Elapse(4000);
        Voice(false);  // the stop comes while the silence timer runs
        Elapse(1000);
        if (byCommand) {
            Command(CMD_KM7T_RecStopCMD);
        } else {
            control->OnBnClickedRecButton();
            Pump();
        }
        EXPECT_EQ(capture.forcedAtFinish, 1);
        EXPECT_EQ(State(), kRecIdle);
        TearDownControl();
    }
}

// A recording in progress shows at a glance in every mode: the red record
// button and the elapsed time beside the status, counted by the recorder's
// own one-second timer, on through PAUSE as the maximum time is.
TEST_F(RecordingControlTest, ARunningRecordingShowsItsElapsedTimeInEveryMode) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        Build(view, mode);
        if (mode == 2) {
            control->OnBnClickedRecButton();
            Pump();
        } else {
            Voice(true);
            Elapse(1000);
        }
        ASSERT_EQ(State(), kRecRecording);
        EXPECT_EQ(view.Icon(IDC_REC_BUTTON), IDI_REC_RUNNING);
        EXPECT_EQ(view.Text(IDC_ELAPSED), "00:00");
        EXPECT_EQ(timers.Period(hwnd(), kElapsedTimerId), 1000ms);
        Elapse(990);
        EXPECT_EQ(view.Text(IDC_ELAPSED), "00:00");
        Elapse(10);
        EXPECT_EQ(view.Text(IDC_ELAPSED), "00:01");
        if (mode != 0) control->OnPauseButton();
        Elapse(41000);
        EXPECT_EQ(view.Text(IDC_ELAPSED), "00:42");
        if (mode != 0) {
            control->OnPauseButton();
            EXPECT_EQ(view.Text(IDC_ELAPSED), "00:42") << "resuming does not start it anew";
            library.voiceState = 0;  // the call is over: nothing starts after the stop
            control->OnBnClickedRecButton();
            Pump();
        } else {
            Voice(false);
            Elapse(3500);
        }
        ASSERT_EQ(State(), kRecIdle);
        EXPECT_EQ(view.Text(IDC_ELAPSED), "") << "no recording runs";
        EXPECT_FALSE(timers.IsRunning(hwnd(), kElapsedTimerId));
        TearDownControl();
    }
}

TEST_F(RecordingControlTest, AutomaticCallIsRecordedThenRegisteredAtOnce) {
    Build(view, 0);
    Voice(true);
    EXPECT_EQ(State(), kRecStartRequested);
    EXPECT_EQ(timers.Period(hwnd(), kStartDelayTimerId), 1000ms);
    EXPECT_EQ(timers.Period(hwnd(), kMaxTimeTimerId), 60550ms) << "RecTimesMax s + 550 ms";

    Elapse(990);
    EXPECT_EQ(capture.threadsCreated, 0) << "the start waits 1 s after the voice";
    Elapse(10);
    ASSERT_EQ(capture.threadsCreated, 1);
    EXPECT_EQ(State(), kRecRecording);
    EXPECT_EQ(view.Text(IDC_STATUS), "録音中");
    EXPECT_EQ(view.Icon(IDC_REC_BUTTON), IDI_REC_RUNNING);
    const std::string captureName = capture.CaptureName();

    Elapse(9000);  // 10 s after the voice
    Voice(false);
    EXPECT_EQ(timers.Period(hwnd(), kSilenceTimerId), 3500ms) << "RecStopInterval s + 500 ms";
    EXPECT_EQ(view.Text(IDC_DIAGNOSTIC), "無音検知タイマー起動");
    Elapse(3490);
    EXPECT_EQ(State(), kRecRecording);
    Elapse(10);

    // Stopped, registered under the pre-registered remark, handed over.
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 12.5);
    EXPECT_EQ(capture.forcedStop, 0) << "the trailing silence is cut";
    ASSERT_EQ(moves.size(), 1u);
    const std::string finalName = Final(captureName, "pre");
    EXPECT_EQ(moves[0].fileName, finalName);
    EXPECT_EQ(moves[0].tempPath, (paths.tempDir / finalName).string());
    EXPECT_EQ(moves[0].localPath, (dir / "dest" / finalName).string());
    EXPECT_TRUE(fs::exists(moves[0].tempPath));
    EXPECT_EQ(capture.CapturePath(), moves[0].tempPath);
    EXPECT_EQ(GetBlockText(block.szLocalDestination), moves[0].localPath);
    EXPECT_EQ(GetBlockText(block.szCurrentFileName), finalName);
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中");
    EXPECT_FALSE(timers.IsRunning(hwnd(), kMaxTimeTimerId));
    EXPECT_EQ(control->voiceState(), kVoiceAbsent);
    EXPECT_EQ(allowed, 1);
    EXPECT_FALSE(control->hasCaptureThread());

    EXPECT_EQ(indicators.calls,
              (std::vector<std::string>{"Blink 1", "Monitor 通話中", "Stop", "Steady",
                                        "Monitor 待機中"}));
    EXPECT_TRUE(LoggedInOrder({
        "音声検知による自動録音処理開始",
        "自動録音開始メッセージ送信：PostMessage CMD_KM7T_RecStartCMD",
        "録音開始要求メッセージ受信処理開始：CMD_KM7T_RecStartCMD",
        "録音スレッド起動",
        "録音開始要求メッセージ受信処理終了：CMD_KM7T_RecStartCMD",
        "自動録音停止メッセージ送信：PostMessage CMD_KM7T_RecStopCMD",
        "録音停止要求メッセージ受信処理開始：CMD_KM7T_RecStopCMD",
        "最大録音時間用タイマー停止",
        "自動録音一時禁止",
        "録音スレッド停止フラグセット",
        "録音スレッド終了:WAIT_OBJECT_0-- 検知",
        "録音スレッドflg",
        "録音ファイル登録処理開始",
        "録音ファイル登録処理終了",
        "録音停止要求メッセージ受信処理終了：CMD_KM7T_RecStopCMD",
    })) << ::testing::PrintToString(LogTexts());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(RecordingControlTest, VoiceBackInTimeKeepsRecordingUntilTheMaximumFromTheVoice) {
    Build(view, 0);
    Voice(true);
    Elapse(5000);
    Voice(false);
    Elapse(3400);
    Voice(true);  // 100 ms before the silence timer would end it
    EXPECT_FALSE(timers.IsRunning(hwnd(), kSilenceTimerId));
    Elapse(20000);
    EXPECT_EQ(State(), kRecRecording);

    // The maximum time counts from the voice detection: 60 s + 550 ms.
    EXPECT_EQ(*timers.DueIn(hwnd(), kMaxTimeTimerId), 60550ms - timers.Now());
    Elapse(static_cast<int>(timers.DueIn(hwnd(), kMaxTimeTimerId)->count()));
    EXPECT_EQ(capture.forcedAtFinish, 1) << "a recording ended by its maximum time keeps its end";
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 59.55);
    EXPECT_EQ(moves.size(), 1u);
    // The caller still speaks: the next recording follows at once.
    EXPECT_EQ(State(), kRecStartRequested);
    EXPECT_TRUE(Logged("最大録音時間経過。"));
    EXPECT_TRUE(
        Logged("最大録音時間用タイマー処理（自動停止メッセージ）：PostMessage CMD_KM7T_RecStopCMD"));
}

TEST_F(RecordingControlTest, ManualRecordingMaximumCountsFromTheCaptureStart) {
    Build(view, 2);
    control->OnBnClickedRecButton();
    EXPECT_EQ(State(), kRecRecording);
    EXPECT_EQ(timers.Period(hwnd(), kMaxTimeTimerId), 60000ms) << "RecTimesMax s, nothing added";
    EXPECT_EQ(indicators.calls, (std::vector<std::string>{"Blink 1", "Monitor 通話中"}));

    Elapse(60000);
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_EQ(capture.forcedStop, 1);
    EXPECT_TRUE(control->awaitingRegistration());
    EXPECT_EQ(view.Text(IDC_STATUS), "登録待ち：" + capture.CapturePath());
    EXPECT_TRUE(moves.empty()) << "a manual stop waits for 登録";
    EXPECT_TRUE(
        Logged("最大録音時間用タイマー処理（手動停止メッセージ）：OnBnClickedRecButton"));
    EXPECT_TRUE(Logged("音声検知状態 -1 -1:非検知、1:音声検知、2:音声検知継続中"));
}

struct FinishCase {
    const char* name;
    int useMonitor;
    int notRecord;
    int recordMs;
    bool deleted;
    const char* text;  // the status and log text before the path
};

class FinishTest : public RecordingControlTest,
                   public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FinishTest, StopCommandDeletesOrRegisters) {
    const FinishCase& c = GetParam();
    Build(view, 0);
    StoreWord(block.UseMonitor, c.useMonitor);
    StoreWord(block.NotRecord, c.notRecord);
    Voice(true);
    Elapse(1000);
    Elapse(c.recordMs);
    const std::string path = capture.CapturePath();
    library.voiceState = 0;
    Command(CMD_KM7T_RecStopCMD);  // as another program sends it

    EXPECT_EQ(State(), kRecIdle);
    EXPECT_EQ(fs::exists(path), false) << "renamed or deleted";
    if (c.deleted) {
        EXPECT_TRUE(moves.empty());
        EXPECT_TRUE(test::RecordingFixtureBase::Files(paths.tempDir).empty());
        EXPECT_EQ(view.Text(IDC_STATUS), c.text + path);
        EXPECT_TRUE(Logged(c.text + path));
    } else {
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_TRUE(fs::exists(moves[0].tempPath));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recording, FinishTest,
    ::testing::Values(
        FinishCase{"TooShort", 0, 0, 999, true, "待機中：過小録音(0秒）ファイルを破棄しました。"},
        FinishCase{"ExactlyTheMinimum", 0, 0, 1000, false, ""},
        FinishCase{"NotWanted", 1, 1, 5000, true, "待機中：録音不要モード ファイルを破棄しました。"},
        FinishCase{"NotRecordAlone", 0, 1, 5000, false, ""},
        FinishCase{"MonitorAlone", 1, 0, 5000, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingControlTest, ModeOneRegistersTheWaitingFileWhenTheNextCallStarts) {
    Build(view, 1);
    Voice(true);
    Elapse(1000);
    EXPECT_TRUE(view.IsEnabled(IDC_REC_BUTTON)) << "mode 1 stops by the button";
    EXPECT_TRUE(view.IsEnabled(IDC_PAUSE));
    Elapse(5000);
    library.voiceState = 0;  // the call has ended
    control->OnBnClickedRecButton();
    Pump();
    ASSERT_TRUE(control->awaitingRegistration());
    const std::string first = capture.CaptureName();
    EXPECT_TRUE(view.IsEnabled(IDC_REGISTER));
    EXPECT_TRUE(view.IsEnabled(IDC_REMARK));
    view.SetText(IDC_REMARK, "客先A");
    control->OnRemarkChanged();

    Voice(true);  // the next call, nobody pressed 登録
    EXPECT_TRUE(Logged("自動録音開始－手動停止モード：音声検知による強制登録"));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].fileName, Final(first, "客先A")) << "the window's remark in mode 1";
    EXPECT_TRUE(control->forcedRegistration());
    EXPECT_FALSE(control->awaitingRegistration());

    // The new call is recorded, not lost to the registration's reset.
    EXPECT_EQ(State(), kRecStartRequested);
    Elapse(1000);
    EXPECT_EQ(capture.threadsCreated, 2);
    EXPECT_EQ(State(), kRecRecording);
}

TEST_F(RecordingControlTest, ModeTwoStartsOnlyByTheButtonAndPauses) {
    Build(view, 2);
    Voice(true);
    EXPECT_TRUE(Logged("自動録音禁止中の音声検知"));
    EXPECT_EQ(timers.RunningCount(), 0u) << "voice never starts a recording in mode 2";

    control->OnBnClickedRecButton();
    ASSERT_EQ(State(), kRecRecording);
    Voice(false);
    EXPECT_FALSE(timers.IsRunning(hwnd(), kSilenceTimerId)) << "nor sets the silence timer";

    control->OnPauseButton();
    EXPECT_EQ(capture.paused, 1);
    EXPECT_EQ(view.Icon(IDC_PAUSE), IDI_PAUSED);
    EXPECT_FALSE(view.IsEnabled(IDC_REC_BUTTON));
    EXPECT_EQ(view.Text(IDC_STATUS), "録音一時停止中");
    EXPECT_TRUE(timers.IsRunning(hwnd(), kMaxTimeTimerId)) << "the maximum time goes on";
    control->OnPauseButton();
    EXPECT_EQ(capture.paused, 0);
    EXPECT_EQ(view.Icon(IDC_PAUSE), IDI_NOT_PAUSED);
    EXPECT_TRUE(view.IsEnabled(IDC_REC_BUTTON));
    EXPECT_EQ(view.Text(IDC_STATUS), "録音中");

    Elapse(3000);
    control->OnPauseButton();
    control->OnBnClickedRecButton();  // stop while paused: the pause ends too
    EXPECT_EQ(capture.paused, 0);
    EXPECT_FALSE(control->paused());
    ASSERT_TRUE(control->awaitingRegistration());
    view.SetText(IDC_REMARK, "memo");
    control->OnRegisterButton();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].fileName.find("STEREO_memo.wav"), std::string::npos);
    EXPECT_FALSE(control->forcedRegistration());
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中");
    EXPECT_EQ(allowed, 0) << "mode 2 never records automatically";
}

TEST_F(RecordingControlTest, AStillPresentVoiceStartsTheNextRecordingAtOnce) {
    Build(view, 0);
    Voice(true);
    Elapse(3000);
    Command(CMD_KM7T_RecStopCMD);  // the voice is still on the line
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_EQ(State(), kRecStartRequested);
    Elapse(1000);
    EXPECT_EQ(capture.threadsCreated, 2);
}

TEST_F(RecordingControlTest, CommandsThatFindNothingToDoAreIgnored) {
    Build(view, 0);
    Command(CMD_KM7T_RecStopCMD);
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_TRUE(Logged("録音停止要求メッセージ受信：録音スレッドがないため無視しました。"));
    EXPECT_FALSE(Logged("録音停止要求メッセージ受信処理開始：CMD_KM7T_RecStopCMD"));

    Voice(true);
    Elapse(1000);
    Command(CMD_KM7T_RecStartCMD);  // a second start while the capture runs
    EXPECT_EQ(capture.threadsCreated, 1);
    EXPECT_EQ(State(), kRecRecording);
    int starts = 0;
    for (const auto& t : LogTexts())
        if (t == "録音開始要求メッセージ受信処理開始：CMD_KM7T_RecStartCMD") ++starts;
    EXPECT_EQ(starts, 1);
}

TEST_F(RecordingControlTest, RemovalDuringARecordingStopsItTellsAndEndsOnce) {
    Build(view, 0);
    Voice(true);
    Elapse(4000);
    const std::string path = capture.CapturePath();
    PostMessage(hwnd(), WM_KM7T_EVENT, 0, EVT_KM7T_DevRemove);
    PostMessage(hwnd(), WM_KM7T_EVENT, 0, EVT_KM7T_DevRemove);  // a second notice
    Pump();

    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "KM7Tデバイスが取り外されました。接続後再度起動してください。");
    EXPECT_EQ(boxes.shown()[0].type, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    EXPECT_EQ(view.raised, 1);
    EXPECT_TRUE(Logged("KM7Tデバイスが取り外されました。", -1));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(exitCode, kExitAdapterRemoved);
    EXPECT_EQ(State(), kRecStartRequested) << "nothing new can start";
    EXPECT_EQ(LoadWord(block.RecMode), 2);
    EXPECT_EQ(capture.forcedStop, 1);
    EXPECT_FALSE(control->hasCaptureThread()) << "stopped as by the record button";
    EXPECT_TRUE(fs::exists(path)) << "the recording stays for the re-transfer";
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(indicators.calls,
              (std::vector<std::string>{"Blink 1", "Monitor 通話中", "Stop", "Blink 2",
                                        "Monitor デバイス異常", "Stop", "Steady",
                                        "Monitor 待機中"}));
}

TEST_F(RecordingControlTest, DiscardDeletesTheWaitingFile) {
    Build(view, 2);
    library.voiceState = 0;
    control->OnBnClickedRecButton();
    Elapse(2000);
    control->OnBnClickedRecButton();
    const std::string path = capture.CapturePath();
    ASSERT_TRUE(fs::exists(path));
    control->OnDiscardButton();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Logged("音声ファイルを破棄しました。" + path + " "));
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中：音声ファイルを破棄しました。" + path + " ");
    EXPECT_FALSE(control->awaitingRegistration());
    EXPECT_TRUE(boxes.shown().empty());

    control->OnDiscardButton();  // nothing left to discard
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"対象の録音ファイルが存在しません。"});
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中：対象の録音ファイルが存在しません。");
}

// Delivery leaves the capture file alone from the start of its recording
// until it is registered or discarded, also while it awaits registration.
TEST_F(RecordingControlTest, TheCaptureFileIsInUseFromItsStartUntilRegisteredOrDiscarded) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Build(view, mode);
        EXPECT_EQ(control->CaptureFileInUse(), "");
        if (mode == 2) {
            control->OnBnClickedRecButton();
        } else {
            Voice(true);
            Elapse(1000);
        }
        ASSERT_EQ(State(), kRecRecording);
        const std::string path = capture.CapturePath();
        EXPECT_EQ(control->CaptureFileInUse(), path);
        Elapse(3000);
        if (mode == 0) {
            Voice(false);
            Elapse(3500);  // the silence timer stops and registers it
        } else {
            library.voiceState = 0;
            control->OnBnClickedRecButton();
            Pump();
            ASSERT_TRUE(control->awaitingRegistration());
            EXPECT_EQ(control->CaptureFileInUse(), path) << "awaiting registration";
            if (mode == 1)
                control->OnRegisterButton();
            else
                control->OnDiscardButton();
        }
        EXPECT_EQ(State(), kRecIdle);
        EXPECT_EQ(control->CaptureFileInUse(), "");
        TearDownControl();
    }
}

TEST(CheckFileNameCharsTest, TakesOutTheFirstRefusedCharacter) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    for (const Case& c : {
             Case{"abc", std::nullopt},
             Case{"客先_A.b-c 1", std::nullopt},
             Case{"a*b", "ab"},
             Case{"a/b:c", "ab:c"},
             Case{"\"<>|?\\", "<>|?\\"},
             Case{"a\tb", "ab"},
             Case{"表\x7f", "表"},
         }) {
        EXPECT_EQ(CheckFileNameChars(c.in), c.out) << c.in;
    }
}

TEST_F(RecordingControlTest, RemarkFilterShowsOneMessagePerRefusedCharacter) {
    Build(view, 2);
    view.SetText(IDC_REMARK, "a*b?c");
    control->OnRemarkChanged();
    EXPECT_EQ(view.Text(IDC_REMARK), "abc");
    EXPECT_EQ(control->remark(), "abc");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"不正な文字です\n", "不正な文字です\n"}));

    // At most 64 single-byte characters; a double-byte one counts as two.
    view.SetText(IDC_REMARK, std::string(63, 'x') + "表");
    control->OnRemarkChanged();
    EXPECT_EQ(view.Text(IDC_REMARK), std::string(63, 'x'));
}

}  // namespace
}  // namespace km7t
