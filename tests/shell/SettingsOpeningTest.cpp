// Menu 145 and its 設定 around a settings sheet the test stands in for:
// automatic recording held while it is open, and what the recorder takes up
// from the settings after each way the sheet ends.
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

class SettingsOpeningTest : public test::ShellFixture {
protected:
    test::RecordingCore light;
    fs::path memo = paths.workDir / "monitor" / "SendMemo.sys";
    test::FakeCapture capture{timers, nullptr, paths.tempDir};
    // What the stand-in sheet saw and does: it writes `written` into the INI
    // file as a page's OK would, and ends with `outcome`.
    SettingsOutcome outcome = SettingsOutcome::Ok;
    std::vector<std::pair<std::string, std::string>> written;
    int opened = 0;
    bool heldWhileOpen = false;
    int autoAllowedWhileOpen = -1;
    std::string folderHanded;

    void Start(int recMode) {
        fs::create_directories(memo.parent_path());
        test::WriteBytes(memo, "");
        test::WriteBytes(paths.iniFile, "[DevInfoRecCond]\r\nRecMode=" + std::to_string(recMode) +
                                            "\r\nRecTimesMin=0\r\nUseBusylight=1\r\nUseMonitor=1\r\n"
                                            "[FTPServerInfo]\r\nFtpFolder=/before\r\n");
        light.SetConnectResult(1);
        RecorderShell::Parts parts = Parts();
        parts.capture = &capture;
        parts.openSettings = [this](SettingsOpening& opening) {
            ++opened;
            heldWhileOpen = shell->recording()->heldByWindow();
            autoAllowedWhileOpen = shell->control()->autoRecordingAllowed();
            folderHanded = opening.settings.FtpFolder;
            for (const auto& [key, value] : written) {
                const std::string section = key == "FtpFolder"                ? "FTPServerInfo"
                                            : key.rfind("Voice", 0) == 0 ? "VoiceDetect"
                                                                         : "DevInfoRecCond";
                WritePrivateProfileString(section, key, value, paths.iniFile);
            }
            return outcome;
        };
        shell = std::make_unique<RecorderShell>(parts);
        ASSERT_EQ(shell->OnInitDialog(), 0);
        capture.SetBlock(shell->control()->block());
        light.Reset();
    }
    std::string Memo0() const { return GetPrivateProfileString("Memo", "Memo0", "<missing>", memo); }
    std::vector<std::string> LogFrom(const std::string& first) const {
        std::vector<std::string> out;
        for (const test::LogLine& l : test::ReadLogFolder(paths.logDir))
            if (!out.empty() || l.message == first) out.push_back(l.message);
        return out;
    }
    void OpenFromTheMenu() {
        view.menuAnswer = kMenuSettings;
        PostMessage(shell->hwnd(), kTrayMessage, kTrayIconId, kTrayRightButtonUp);
        Pump();
    }
};

// OK with a manual mode and the monitor switched off: the recorder takes
// the new settings up at once.
TEST_F(SettingsOpeningTest, AfterOkTheRecorderFollowsTheNewSettings) {
    Start(0);
    written = {{"RecMode", "2"}, {"UseMonitor", "0"}, {"FtpFolder", "/after"},
               {"VoiceOnLevel", "-40"}, {"VoiceOffLevel", "-45"}};
    view.SetText(IDC_SAVE_INFO, "old");
    OpenFromTheMenu();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_EQ(autoAllowedWhileOpen, 0);
    EXPECT_EQ(folderHanded, "/before");

    EXPECT_FALSE(shell->recording()->heldByWindow());
    EXPECT_EQ(LoadWord(shell->control()->block()->RecMode), 2);
    EXPECT_EQ(view.Text(IDC_MODE_NAME), kRecModeNames[2]);
    EXPECT_TRUE(view.IsEnabled(IDC_REC_BUTTON)) << "mode 2 records by the button";
    EXPECT_EQ(shell->control()->autoRecordingAllowed(), 0);
    EXPECT_EQ(view.Text(IDC_STATUS), "待機中");
    EXPECT_EQ(view.Text(IDC_SAVE_INFO), "");
    EXPECT_EQ(Memo0(), "") << "monitoring switched off empties the status file";
    EXPECT_EQ(shell->ftpClient()->Folder(), "/after");
    // The voice detector listens with the new thresholds from now on.
    EXPECT_EQ(library.voiceParams.nOnLevelDb, -40);
    EXPECT_EQ(library.voiceParams.nOffLevelDb, -45);
    EXPECT_EQ(LogFrom("設定画面自動録音禁止"),
              (std::vector<std::string>{"設定画面自動録音禁止", "Open 設定画面",
                                        "ini設定自動録音禁止", "設定画面自動録音禁止",
                                        "Close 設定画面"}));
}

// Cancel in an automatic mode: automatic recording is allowed again, and a
// voice already on the line starts the recording it could not start.
TEST_F(SettingsOpeningTest, AfterCancelTheVoiceOnTheLineStartsARecording) {
    Start(0);
    library.voiceState = 1;
    outcome = SettingsOutcome::Cancelled;
    OpenFromTheMenu();
    EXPECT_FALSE(view.IsEnabled(IDC_REC_BUTTON));
    EXPECT_EQ(shell->control()->autoRecordingAllowed(), 1);
    Pump();
    time.Advance(1000ms);
    Pump();
    EXPECT_EQ(capture.threadsCreated, 1);
    std::vector<std::string> lines = LogFrom("Open 設定画面");
    lines.resize(5);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Open 設定画面", "ini自動録音許可", "設定画面自動録音許可",
                                        "Close 設定画面", "音声検知による自動録音処理開始"}));
}

TEST_F(SettingsOpeningTest, ARemovedAdapterEndsTheRecorderAndAMissingSheetIsSaid) {
    Start(0);
    outcome = SettingsOutcome::NotCreated;
    OpenFromTheMenu();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Dialog box could not be created!"});
    EXPECT_FALSE(shell->recording()->heldByWindow());

    outcome = SettingsOutcome::AdapterRemoved;
    OpenFromTheMenu();
    EXPECT_TRUE(shell->ended());
    EXPECT_EQ(shell->exitCode(), kExitAdapterRemoved);
    const auto lines = LogFrom("Open 設定画面");
    EXPECT_EQ(lines.back(), "アプリ終了");
}

// While a call is recorded the menu greys 設定 out and the sheet stays shut;
// without a tray the window's own menu is the same menu, with one it is not
// offered.
TEST_F(SettingsOpeningTest, TheSheetOpensFromIdleOnlyAndWithoutATrayFromTheWindow) {
    Start(2);
    shell->OnCommand(IDC_REC_BUTTON);
    OpenFromTheMenu();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(view.menus, std::vector<bool>{false});
    shell->OnCommand(IDC_REC_BUTTON);
    shell->OnCommand(IDC_REGISTER);
    Pump();

    outcome = SettingsOutcome::Cancelled;
    shell->OnWindowMenuRequest();  // the fixture's desktop has no tray
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(view.menus, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace km7t
