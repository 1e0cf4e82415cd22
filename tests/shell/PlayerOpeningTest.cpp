// The main window's 再生 button around a playback window the test stands in
// for: automatic recording held while it is open, the light and the monitor
// file, and what the recorder takes up again after each way the window ends.
#include <gtest/gtest.h>

#include "LogReader.h"
#include "RecordingCore.h"
#include "RecordingFixture.h"
#include "ShellFixture.h"
#include "platform/ProfileIni.h"
#include "shell/RecorderShell.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the whole shell with a function in place of the playback window. That function notes the
// recorder's state while the window counts as open, and the tests compare it with the state after
// the command returns.
class PlayerOpeningTest : public test::ShellFixture {
protected:
    // Keeps the light's calls as text, name and argument, in the order they were made.
    test::RecordingCore light;
    fs::path memo = paths.workDir / "monitor" / "SendMemo.sys";
    // Takes the base's timers and paths, which are ready because base members are built before
    // these.
    test::FakeCapture capture{timers, nullptr, paths.tempDir};
    // What the stand-in window saw and does.
    PlayerOutcome outcome = PlayerOutcome::Closed;
    int opened = 0;
    bool heldWhileOpen = false;
    // Starts at -1 because 0 and 1 are both real answers; -1 left over means the window never
    // opened.
    int autoAllowedWhileOpen = -1;
    std::string memoWhileOpen;
    std::int32_t recvVolumeHanded = -1;
    // Run in the middle of the open window, if set; it is looked up at each opening, so a test may
    // set it after Start.
    std::function<void()> whileOpen;

    // The INI and monitor files and the light's connect result must be in place before
    // OnInitDialog, where start-up takes its settings. The capture gets its block only afterwards,
    // when control has one.
    void Start(int recMode) {
        fs::create_directories(memo.parent_path());
        test::WriteBytes(memo, "");
        test::WriteBytes(paths.iniFile,
                         "[DevInfoRecCond]\r\nRecMode=" + std::to_string(recMode) +
                             "\r\nRecTimesMin=0\r\nUseBusylight=1\r\nUseMonitor=1\r\n"
                             "[DevInfoVolume]\r\nPlayVolDevRecv=37\r\n");
        light.SetConnectResult(1);
        RecorderShell::Parts parts = Parts();
        parts.capture = &capture;
        // Called inside OnCommand, which returns only after this has, as with a modal window.
        // Whatever is read here is the state during the opening.
        parts.openPlayer = [this](PlayerOpening& opening) {
            ++opened;
            heldWhileOpen = shell->recording()->heldByWindow();
            autoAllowedWhileOpen = shell->control()->autoRecordingAllowed();
            memoWhileOpen = Memo0();
            recvVolumeHanded = opening.settings.PlayVolDevRecv;
            // Appears in the light's calls as "WlLightOn 3"; the stop below appears as
            // "WlLightOff".
            opening.indicators.BlinkBusylight(3);
            if (whileOpen) whileOpen();
            // As the window leaves: its blink ends.
            opening.indicators.StopBusylight();
            return outcome;
        };
        shell = std::make_unique<RecorderShell>(parts);
        ASSERT_EQ(shell->OnInitDialog(), 0);
        capture.SetBlock(shell->control()->block());
        // Drops the calls made during start-up, so the first one a test sees belongs to the
        // window.
        light.Reset();
    }
    // The default tells a key that is absent from one that is present but empty; the removal test
    // expects the empty value.
    std::string Memo0() const { return GetPrivateProfileString("Memo", "Memo0", "<missing>", memo); }
    std::vector<test::LogLine> Log() const { return test::ReadLogFolder(paths.logDir); }
    // The log's messages from `first` on.
    std::vector<std::string> LogFrom(const std::string& first) const {
        std::vector<std::string> out;
        // Everything after the first match is kept, because `out` is then no longer empty. From A,
        // B, C, D and first = C this gives C, D; without a match the result is empty.
        for (const test::LogLine& l : Log())
            if (!out.empty() || l.message == first) out.push_back(l.message);
        return out;
    }
    int RecState() const { return LoadWord(shell->control()->block()->nRecordingState); }
};

TEST_F(PlayerOpeningTest, RecordingIsHeldWhileTheWindowIsOpenAndTheVoiceIsTakenUpAfterwards) {
    Start(0);
    // A voice comes while the window is open: the window takes the device
    // events, the main window records nothing.
    whileOpen = [this] {
        library.voiceState = 1;
        PostMessage(shell->hwnd(), WM_KM7T_EVENT, 0, EVT_KM7T_VoiceOn);
        Pump();
        // Twice the second that starts a recording once the window has closed, so the absence of a
        // capture thread comes from the hold and not from too short a wait.
        time.Advance(2000ms);
        Pump();
    };
    shell->OnCommand(IDC_PLAY);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_EQ(autoAllowedWhileOpen, 0);
    EXPECT_EQ(memoWhileOpen, "検索・再生中");
    EXPECT_EQ(recvVolumeHanded, 37) << "a copy of the live settings";
    EXPECT_EQ(capture.threadsCreated, 0);

    EXPECT_FALSE(shell->recording()->heldByWindow());
    EXPECT_EQ(shell->control()->autoRecordingAllowed(), 1);
    EXPECT_EQ(Memo0(), "待機中");
    const auto calls = light.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "WlLightOn 3") << "the window's blink";
    EXPECT_EQ(calls.back(), "WlLightOn 1") << "steady again";
    EXPECT_EQ(calls[calls.size() - 2], "WlLightOff");
    EXPECT_FALSE(view.IsEnabled(IDC_REGISTER));
    EXPECT_FALSE(view.IsEnabled(IDC_REMARK));
    EXPECT_EQ(LogFrom("再生画面自動録音禁止"),
              (std::vector<std::string>{"再生画面自動録音禁止", "Open 再生画面",
                                        "自動録音禁止中の音声検知", "再生画面自動録音許可",
                                        "Close 再生画面"}))
        << test::Dump(Log());

    // The voice still on the line starts the recording it could not start.
    Pump();
    // No new voice event is posted: the recorder has to find the voice by itself after the hold is
    // lifted.
    time.Advance(1000ms);
    Pump();
    EXPECT_EQ(capture.threadsCreated, 1);
    EXPECT_EQ(RecState(), kRecRecording);
}

TEST_F(PlayerOpeningTest, NoVoiceAfterTheWindowLeavesTheRecorderIdle) {
    Start(0);
    library.voiceState = 0;
    shell->OnCommand(IDC_PLAY);
    // The window has closed by now, so a call recorded from here on would come from a blink that
    // was still running.
    light.Reset();
    Pump();
    time.Advance(3000ms);
    Pump();
    EXPECT_TRUE(light.Calls().empty()) << "the blink ended with the window";
    EXPECT_EQ(capture.threadsCreated, 0);
    EXPECT_EQ(shell->recording()->phase(), RecordingPhase::Idle);
    EXPECT_TRUE(shell->recording()->settingsAllowed());
}

TEST_F(PlayerOpeningTest, ARemovalWhileTheWindowIsOpenEndsTheRecorder) {
    Start(0);
    outcome = PlayerOutcome::AdapterRemoved;
    shell->OnCommand(IDC_PLAY);
    EXPECT_TRUE(shell->ended());
    EXPECT_EQ(shell->exitCode(), kExitAdapterRemoved);
    const auto lines = LogFrom("Open 再生画面");
    // The next line reads the second entry. It must be the close directly after the opening: in
    // the ordinary ending, the line allowing automatic recording again comes between them.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Close 再生画面");
    EXPECT_EQ(lines.back(), "アプリ終了");
    EXPECT_EQ(Memo0(), "") << "the exit empties the status";
}

TEST_F(PlayerOpeningTest, AWindowThatCannotBeCreatedIsSaidAndTheRecorderGoesBackToIdle) {
    Start(0);
    outcome = PlayerOutcome::NotCreated;
    shell->OnCommand(IDC_PLAY);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Dialog box could not be created!"});
    EXPECT_FALSE(shell->ended());
    EXPECT_FALSE(shell->recording()->heldByWindow());
    EXPECT_EQ(shell->control()->autoRecordingAllowed(), 1);
    EXPECT_EQ(Memo0(), "待機中");
}

TEST_F(PlayerOpeningTest, TheWindowOpensFromIdleOnly) {
    Start(2);
    // Mode 2 lets the button start a recording, and the assertion below makes sure the recorder
    // has left idle before playback is asked for.
    shell->OnCommand(IDC_REC_BUTTON);
    ASSERT_NE(RecState(), kRecIdle);
    shell->OnCommand(IDC_PLAY);
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace km7t
