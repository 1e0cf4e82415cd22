// The presence light and the monitor status file as the recorder drives
// them: the real operators, Glowlink on its recording double, a blink timer
// ticked by the test and a capture on the virtual clock.
#include <gtest/gtest.h>

#include "RecordingCore.h"
#include "RecordingFixture.h"
#include "ShellFixture.h"
#include "platform/ManualPeriodicTimer.h"
#include "platform/Cp932.h"
#include "platform/ProfileIni.h"
#include "shell/RecorderShell.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LightAndMonitorTest : public test::ShellFixture {
protected:
    test::RecordingCore light;  // before the first light call of the process
    fs::path memo = paths.workDir / "monitor" / "SendMemo.sys";
    ManualPeriodicTimer& blink = time.periodic;
    test::FakeCapture capture{timers, nullptr, paths.tempDir};

    void Start(int useBusylight, int useMonitor, int connected = 1) {
        const std::string ini = "[DevInfoMain]\r\nExtensionNumber=00201\r\nBaseNumber=00001\r\n"
                                "[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=0\r\nUseBusylight=" +
                                std::to_string(useBusylight) +
                                "\r\nUseMonitor=" + std::to_string(useMonitor) + "\r\n";
        test::WriteBytes(paths.iniFile, ini);
        light.SetConnectResult(connected);
        RecorderShell::Parts parts = Parts();
        parts.capture = &capture;
        shell = std::make_unique<RecorderShell>(parts);
        ASSERT_EQ(shell->OnInitDialog(), 0);
        capture.SetBlock(shell->control()->block());
    }
    void Post(std::uint32_t message, LPARAM code) {
        PostMessage(shell->hwnd(), message, 0, code);
        Pump();
    }
    // The calls since the last look.
    std::vector<std::string> Calls() {
        const auto calls = light.Calls();
        light.Reset();
        return calls;
    }
    std::string Memo(const char* key) const {
        return GetPrivateProfileString("Memo", key, "<missing>", memo);
    }
};

TEST_F(LightAndMonitorTest, FollowEveryTransitionOfACallAndTheRemoval) {
    fs::create_directories(memo.parent_path());
    test::WriteBytes(memo, "[Other]\r\nKey = v\r\n");
    Start(1, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlBlInit", "WlIsBlConnect", "WlLightOn 1"}));
    EXPECT_EQ(Memo("Memo0"), "待機中");
    EXPECT_EQ(Memo("Memo1"), "00201");
    EXPECT_EQ(Memo("Memo2"), "00001");
    EXPECT_EQ(GetPrivateProfileString("Other", "Key", "", memo), "v");

    library.voiceState = 1;
    Post(WM_KM7T_EVENT, EVT_KM7T_VoiceOn);
    timers.Advance(1000ms);
    Pump();
    ASSERT_EQ(LoadWord(shell->control()->block()->nRecordingState), kRecRecording);
    EXPECT_EQ(Calls(), std::vector<std::string>{"WlLightOn 1"});
    EXPECT_EQ(Memo("Memo0"), "通話中");

    // The blink: off and on every 500 ms.
    EXPECT_EQ(blink.Period(blink.Running().front()), 500ms);
    blink.Tick();
    blink.Tick();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlLightOff", "WlLightOn 1"}));

    library.voiceState = 0;
    Post(WM_KM7T_COMMAND, CMD_KM7T_RecStopCMD);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlLightOff", "WlLightOn 1"}))
        << "stopped, then steady";
    EXPECT_EQ(Memo("Memo0"), "待機中");
    blink.Tick();
    EXPECT_TRUE(Calls().empty()) << "no blink after the stop";

    Post(WM_KM7T_EVENT, EVT_KM7T_DevRemove);
    EXPECT_TRUE(shell->ended());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlLightOff", "WlLightOn 2",  // removal
                                                 "WlLightOff", "WlLightOff", "WlBlUnInit"}));
    // The exit empties what the recorder owns and keeps the rest.
    EXPECT_EQ(Memo("Memo0"), "");
    EXPECT_EQ(Memo("Memo1"), "");
    EXPECT_EQ(Memo("Memo2"), "");
    EXPECT_EQ(GetPrivateProfileString("Other", "Key", "", memo), "v");
}

TEST_F(LightAndMonitorTest, ConfirmedCloseSwitchesOffAndEmptiesTheStatus) {
    fs::create_directories(memo.parent_path());
    test::WriteBytes(memo, "");
    Start(1, 1);
    Calls();
    boxes.Script(IDYES);
    shell->OnClose();
    EXPECT_TRUE(shell->ended());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlLightOff", "WlLightOff", "WlLightOff",
                                                 "WlBlUnInit"}));
    EXPECT_EQ(Memo("Memo0"), "");
    EXPECT_EQ(Memo("Memo1"), "");
}

TEST_F(LightAndMonitorTest, UnusedLightAndMonitorAreNeverTouched) {
    fs::create_directories(memo.parent_path());
    const std::string before = "[Memo]\r\nMemo0 = other\r\n";
    test::WriteBytes(memo, before);
    Start(0, 0);
    library.voiceState = 1;
    Post(WM_KM7T_EVENT, EVT_KM7T_VoiceOn);
    timers.Advance(1000ms);
    Pump();
    library.voiceState = 0;
    Post(WM_KM7T_COMMAND, CMD_KM7T_RecStopCMD);
    boxes.Script(IDYES);
    shell->OnClose();
    EXPECT_EQ(light.CallCount(), 0) << "UseBusylight 0: not one light call";
    EXPECT_EQ(test::ReadBytes(memo), before);
    for (const std::string& text : boxes.texts()) {
        EXPECT_EQ(text.find("モニター機能"), std::string::npos) << text;
        EXPECT_EQ(text.find("Busylight"), std::string::npos) << text;
    }
}

TEST_F(LightAndMonitorTest, AMissingLightOrMonitorFileIsSaidAndTheRecorderGoesOn) {
    Start(1, 1, 0);  // no light answers, no SendMemo.sys in the monitor folder
    const auto texts = boxes.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), kBusylightNotConnectedText), texts.end());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"WlBlInit", "WlIsBlConnect", "WlLightOn 1"}))
        << "a missing light is still addressed";
    EXPECT_NE(std::find(texts.begin(), texts.end(), kMonitorFileMissingText), texts.end());
    EXPECT_FALSE(fs::exists(memo)) << "the recorder never creates the file";
    EXPECT_FALSE(shell->ended());
}

}  // namespace
}  // namespace km7t
