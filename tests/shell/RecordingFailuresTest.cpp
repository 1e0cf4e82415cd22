// Recording control when things go wrong: a capture that does not stop or
// never runs, a start that never records, the disk guard, start commands
// that fail and failed registrations.
#include <gtest/gtest.h>

#include "RecordingControlFixture.h"
#include "platform/RecorderMessages.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::FakeCapture;
using test::kDeviceErrorText;
using test::RecordingControlTest;
namespace fs = std::filesystem;

TEST_F(RecordingControlTest, ACaptureThatDoesNotStopEndsTheRecorderAndKeepsTheFile) {
    Build(view, 0);
    capture.behaviour = FakeCapture::Behaviour::kHangs;
    Voice(true);
    Elapse(3000);
    const std::string path = capture.CapturePath();
    Command(CMD_KM7T_RecStopCMD);

    EXPECT_TRUE(capture.suspended);
    EXPECT_TRUE(Logged("録音スレッド継続中", 259));
    EXPECT_EQ(allowed, 0);
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown()[0].text, kDeviceErrorText);
    EXPECT_EQ(boxes.shown()[0].type, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    EXPECT_EQ(ended, 1) << "the abort it posts ends the program";
    EXPECT_EQ(exitCode, kExitAbort);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(indicators.calls.back(), "Stop");
}

TEST_F(RecordingControlTest, ManualStartThatNeverRunsIsBounded) {
    struct Case {
        FakeCapture::Behaviour behaviour;
        int ended;
        const char* box;
    };
    for (const Case c : {Case{FakeCapture::Behaviour::kEndsWithoutRunning, 0,
                              kManualStartFailedText},
                         Case{FakeCapture::Behaviour::kNeverRuns, 1, kDeviceErrorText}}) {
        SCOPED_TRACE(c.box);
        TearDownControl();
        const std::size_t before = boxes.shown().size();
        ended = 0;
        sleeper.Clear();
        capture.behaviour = c.behaviour;
        Build(view, 2);
        control->OnBnClickedRecButton();
        Pump();
        ASSERT_GT(boxes.shown().size(), before);
        EXPECT_EQ(boxes.shown()[before].text, c.box);
        EXPECT_EQ(ended, c.ended);
        EXPECT_FALSE(timers.IsRunning(hwnd(), kMaxTimeTimerId));
        if (c.ended == 0) {
            EXPECT_EQ(State(), kRecIdle);
            EXPECT_EQ(view.Text(IDC_STATUS), c.box);
            EXPECT_FALSE(control->hasCaptureThread());
        } else {
            EXPECT_EQ(sleeper.elapsed(), kManualStartLimit);
        }
    }
}

// A voice-started capture that cannot make its file (a full disk) or open
// the device tells the operator without waiting, cleans up and leaves the
// recorder idle: the next call is recorded.
TEST_F(RecordingControlTest, AnAutomaticStartThatNeverRecordsReturnsToIdleForTheNextCall) {
    Build(view, 0);
    capture.behaviour = FakeCapture::Behaviour::kEndsWithoutRunning;
    Voice(true);
    Elapse(1500);
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_FALSE(control->hasCaptureThread());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kAutoStartFailedText);
    EXPECT_FALSE(boxes.shown()[0].waited);
    EXPECT_TRUE(Logged(kAutoStartFailedText, -1));
    EXPECT_EQ(view.Text(IDC_STATUS), kAutoStartFailedText);
    for (const auto id : {kMaxTimeTimerId, kSilenceTimerId, kDiskGuardTimerId})
        EXPECT_FALSE(timers.IsRunning(hwnd(), id));
    EXPECT_EQ(indicators.calls, (std::vector<std::string>{"Blink 1", "Monitor 通話中", "Stop",
                                                          "Steady", "Monitor 待機中"}));

    // The voice still on the line does not retry at once; the next voice
    // onset does. A failure again is logged, the box is not shown again.
    Elapse(3000);
    EXPECT_EQ(capture.threadsCreated, 1);
    Voice(false);
    Elapse(100);
    Voice(true);
    Elapse(1500);
    EXPECT_EQ(capture.threadsCreated, 2);
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_EQ(boxes.shown().size(), 1u);

    // The same call goes on; the next voice onset starts a recording.
    capture.behaviour = FakeCapture::Behaviour::kRuns;
    Voice(false);
    Elapse(100);
    Voice(true);
    Elapse(1000);
    ASSERT_EQ(State(), kRecRecording);
    Elapse(3000);
    Voice(false);
    Elapse(3600);
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_EQ(moves.size(), 1u) << "recorded and handed to delivery";
    EXPECT_EQ(ended, 0);
}

// Low free space ends a recording as its maximum time does, before the
// disk is full: registered at once in mode 0, waiting for registration in
// mode 2. The floor is 50 MB, or twice the recording when that is more.
TEST_F(RecordingControlTest, TheDiskGuardEndsARecordingBeforeTheDiskIsFull) {
    struct Case {
        const char* name;
        int mode;
        std::uint32_t bytesPerSecond;
        std::uint64_t freeBefore;  // at the first look, 5 s into the recording
        std::uint64_t freeAfter;   // at the third
    };
    const Case cases[] = {
        {"mode 0 below 50 MB", 0, 32000, 51'000'000, 49'000'000},
        {"mode 2 below 50 MB", 2, 32000, 51'000'000, 49'000'000},
        // 40 MB recorded at the first look, 120 MB at the third.
        {"mode 0 below twice the file", 0, 8'000'000, 200'000'000, 200'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDownControl();
        moves.clear();
        const std::size_t boxesBefore = boxes.shown().size();
        capture.bytesPerSecond = c.bytesPerSecond;
        freeBytes = c.freeBefore;
        Build(view, c.mode);
        if (c.mode == 2) {
            control->OnBnClickedRecButton();
            Pump();
        } else {
            Voice(true);
            Elapse(1000);
        }
        ASSERT_EQ(State(), kRecRecording);
        EXPECT_EQ(timers.Period(hwnd(), kDiskGuardTimerId), kDiskGuardInterval);
        Elapse(5000);
        ASSERT_EQ(State(), kRecRecording) << "enough room at the first look";
        EXPECT_EQ(freeSpaceAskedFor, paths.tempDir);
        freeBytes = std::nullopt;  // not known: nothing happens
        Elapse(5000);
        ASSERT_EQ(State(), kRecRecording);
        freeBytes = c.freeAfter;
        library.voiceState = 0;  // no voice left to start the next recording at once
        Elapse(5000);
        EXPECT_EQ(State(), kRecIdle);
        EXPECT_EQ(capture.forcedAtFinish, 1) << "the end is kept";
        ASSERT_EQ(boxes.shown().size(), boxesBefore + 1);
        EXPECT_EQ(boxes.shown()[boxesBefore].text, kDiskGuardText);
        EXPECT_FALSE(boxes.shown()[boxesBefore].waited);
        EXPECT_FALSE(timers.IsRunning(hwnd(), kDiskGuardTimerId));
        if (c.mode == 0) {
            EXPECT_EQ(moves.size(), 1u) << "registered and delivered";
        } else {
            EXPECT_TRUE(control->awaitingRegistration());
        }
    }
    TearDownControl();
    capture.bytesPerSecond = 32000;
}

TEST_F(RecordingControlTest, StartCommandFailuresReturnToIdle) {
    struct Case {
        bool createFails;
        bool resumeFails;
        const char* text;
    };
    for (const Case c : {Case{true, false, "録音スレッドの起動に失敗しました。 "},
                         Case{false, true, "録音スレッドの起動に失敗しました。"}}) {
        TearDownControl();
        const std::size_t before = boxes.shown().size();
        capture.createFails = c.createFails;
        capture.resumeFails = c.resumeFails;
        library.voiceState = 0;
        Build(view, 0);
        StoreWord(block.nRecordingState, kRecStartRequested);
        Command(CMD_KM7T_RecStartCMD);
        EXPECT_EQ(State(), kRecIdle);
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown()[before].text, c.text);
        EXPECT_TRUE(Logged(c.text, -1));
        EXPECT_EQ(view.Text(IDC_STATUS), c.text);
        EXPECT_FALSE(control->hasCaptureThread());
        EXPECT_TRUE(indicators.calls.empty());
    }
}

TEST_F(RecordingControlTest, RegistrationFailures) {
    Build(view, 2);
    library.voiceState = 0;
    control->OnBnClickedRecButton();
    Elapse(2000);
    control->OnBnClickedRecButton();
    ASSERT_TRUE(control->awaitingRegistration());

    // The delivery could not be started: the file stays in the temporary
    // folder under its final name.
    moveResult = -1;
    control->OnRegisterButton();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(view.Text(IDC_STATUS),
              "待機中：音声ファイルの保存に失敗しました。" + moves[0].tempPath + moves[0].localPath +
                  " ");
    EXPECT_TRUE(fs::exists(moves[0].tempPath));
    // The hand-over was the last step: the closing line carries 0, the
    // refusal has its own line from the mover.
    EXPECT_TRUE(Logged("録音ファイル登録処理終了", 0));
    EXPECT_FALSE(Logged("録音ファイル登録処理終了", -1));

    // Registering a file that is gone.
    fs::remove(moves[0].tempPath);
    control->OnRegisterButton();
    EXPECT_EQ(boxes.texts().back(), "対象の録音ファイルが存在しません。");
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中：対象の録音ファイルが存在しません。");
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_TRUE(Logged("録音ファイル登録処理終了", -1));
}

TEST_F(RecordingControlTest, AFailedForcedRegistrationEndsTheRecorderAtTheNextManualStop) {
    Build(view, 1);
    library.voiceState = 1;
    Voice(true);
    Elapse(3000);
    control->setRegistrationFailed();  // as the delivery reports it
    library.voiceState = 0;
    control->OnBnClickedRecButton();
    Pump();
    EXPECT_EQ(boxes.texts().back(),
              "前回の登録処理時にエラーが発生したため、APを終了します。\r\n"
              "OKボタンを押下しますとAPが終了します。\r\n"
              "その後、KM-7Tを抜き差し後、APを起動してください。");
    EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace km7t
