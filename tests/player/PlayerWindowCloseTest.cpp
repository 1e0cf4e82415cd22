// How the playback window ends: 戻る saves the playback volumes, the close
// box and Esc do not, and all three give the handset back to the telephone
// and put back the output that was the default at the opening; a removal of
// the adapter closes it at once and leaves everything for the recorder's end.
#include <QKeyEvent>
#include <QTest>

#include "PlayerFixture.h"
#include "platform/RecorderMessages.h"

namespace km7t {
namespace {

using test::PlayerFixture;

class PlayerWindowCloseTest : public PlayerFixture {
protected:
    // Plays a file, so that leaving must also stop it.
    void OpenAndPlay() {
        Open();
        player.duration = 4.0;
        logic().LoadPlayFile("/srv/recordings/a.wav");
        Click(IDC_PLAYER_PLAY);
        player.position = 1.0;
        Elapse(300);
        indicators.calls.clear();
        control.lines.clear();
    }
};

TEST_F(PlayerWindowCloseTest, BackSavesTheVolumesAndUndoesTheLineAndTheOutput) {
    OpenAndPlay();
    Slider(IDC_PLAYER_VOL_SEND)->setValue(60);
    Slider(IDC_PLAYER_VOL_RECV)->setValue(30);
    Click(IDC_PLAYER_BACK);
    ASSERT_EQ(control.saved.size(), 1u);
    EXPECT_EQ(control.saved[0].PlayVolDevRecv, 30);
    EXPECT_EQ(control.saved[0].PlayVolDevSend, 60);
    EXPECT_EQ(control.saved[0].PlayVolDevMaster, 60) << "the larger of the two";
    EXPECT_EQ(control.lines, std::vector<int>{0});
    EXPECT_EQ(endpoints.defaultSink, "alsa_output.pci");
    EXPECT_EQ(indicators.calls, std::vector<std::string>{"Stop"});
    EXPECT_EQ(player.calls.back(), "Close");
    EXPECT_EQ(dialog->result(), kPlayerResultOk);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(time.timers.RunningCount(), 0u);
    EXPECT_FALSE(logic().deviceRemoved());
}

enum class Way { CloseBox, Escape };

TEST_F(PlayerWindowCloseTest, TheCloseBoxAndEscapeUndoTheLineAndTheOutputWithoutSaving) {
    for (Way way : {Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(way == Way::CloseBox ? "close box" : "Esc");
        endpoints.defaultSink = "alsa_output.pci";
        OpenAndPlay();
        ASSERT_EQ(endpoints.defaultSink, "km7t_speaker");
        Slider(IDC_PLAYER_VOL_RECV)->setValue(90);
        if (way == Way::CloseBox)
            dialog->close();
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_TRUE(control.saved.empty()) << "the volumes are not saved";
        EXPECT_EQ(control.lines, std::vector<int>{0}) << "the handset hears the telephone";
        EXPECT_EQ(endpoints.defaultSink, "alsa_output.pci") << "the earlier default is back";
        EXPECT_EQ(player.calls.back(), "Close");
        EXPECT_EQ(indicators.calls, std::vector<std::string>{"Stop"});
        EXPECT_EQ(dialog->result(), kPlayerResultCancel);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(time.timers.RunningCount(), 0u);
        dialog.reset();
    }
}

TEST_F(PlayerWindowCloseTest, EnterPressesBack) {
    Open();
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_EQ(control.saved.size(), 1u);
    EXPECT_EQ(dialog->result(), kPlayerResultOk);
}

TEST_F(PlayerWindowCloseTest, ARemovalClosesTheWindowAndLeavesTheRestToTheRecorder) {
    OpenAndPlay();
    boxes.Script(IDOK);
    // The device library's removal event, as it arrives on the UI thread.
    PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1);
    test::PumpMessages();
    EXPECT_TRUE(logic().deviceRemoved());
    EXPECT_EQ(indicators.calls, (std::vector<std::string>{"Stop", "Blink 2",
                                                          "Monitor デバイス異常", "Stop"}));
    EXPECT_EQ(player.calls.back(), "Stop") << "the Stop button was pressed";
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "KM7Tデバイスが取り外されました。接続後再度起動してください。");
    EXPECT_EQ(shown[0].caption, "QVMKM7TRecorderEx");
    EXPECT_EQ(shown[0].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST));
    const std::vector<std::string> tail(control.log.end() - 3, control.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"再生停止 | 0", "KM7Tデバイスが取り外されました。 | -1",
                                              "再生画面を強制的に閉じる：OnCancel。 | -1"}));
    EXPECT_TRUE(control.lines.empty()) << "the line stays: the recorder ends";
    EXPECT_EQ(endpoints.defaultSink, "km7t_speaker");
    EXPECT_TRUE(control.saved.empty());
    EXPECT_EQ(dialog->result(), kPlayerResultCancel);
    // A second removal notice is not handled again.
    PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1);
    test::PumpMessages();
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(PlayerWindowCloseTest, VoiceEventsAreTakenAndIgnoredWhileTheWindowIsOpen) {
    Open();
    int seenBehind = 0;
    // The main window's hook, installed before the window opened, sees none.
    const HHOOK behind = SetGetMessageHook(CurrentThreadId(), [&](Message& msg) {
        if (msg.message == WM_KM7T_DEVICE_EVENT) ++seenBehind;
        return false;
    });
    dialog.reset();
    Open();
    for (LPARAM event : {2, 3}) PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, event);
    test::PumpMessages();
    EXPECT_EQ(seenBehind, 0);
    EXPECT_FALSE(logic().deviceRemoved());
    EXPECT_TRUE(dialog->isVisible());
    UnhookGetMessageHook(behind);
}

}  // namespace
}  // namespace km7t
