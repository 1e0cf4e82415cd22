// The device page's test recording and test playback on the scripted capture
// and player, and the adapter's removal while the page is open.
#include <gtest/gtest.h>

#include <filesystem>

#include "DevicePageFixture.h"

namespace km7t::test {
namespace {

using namespace std::chrono_literals;
using Behaviour = FakeCapture::Behaviour;

TEST_F(DevicePage, TestRecordingIsPcmUncutAndLocksThePageUntilStopped) {
    Open();
    sheet.ok = false;  // the sheet's state before the test, given back after it
    logic->OnTestRecordButton();
    EXPECT_EQ(logic->testRecordState(), 1);
    EXPECT_EQ(BlockRecFormat(), 0);
    EXPECT_EQ(LoadWord(control.block->RecMode), 2);
    EXPECT_EQ(capture.forcedStop, 1);
    EXPECT_FALSE(sheet.cancel);
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_RECORD));
    EXPECT_EQ(view.Text(IDC_DEV_TEST_RECORD), "停止");
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_PLAY));

    time.Advance(50ms);
    EXPECT_EQ(logic->testRecordState(), 2);
    EXPECT_TRUE(control.Logged("試聴録音中"));
    // 停止 comes alive three seconds later, once.
    time.Advance(2900ms);
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_RECORD));
    logic->OnTestRecordButton();  // a click on the disabled button does nothing
    EXPECT_EQ(logic->testRecordState(), 2);
    time.Advance(100ms);
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_RECORD));

    logic->OnTestRecordButton();
    EXPECT_EQ(logic->testRecordState(), 0);
    EXPECT_EQ(BlockRecFormat(), 1);
    EXPECT_EQ(LoadWord(control.block->RecMode), 0);
    EXPECT_EQ(LoadWord(control.block->nRecordingState), 0) << "the test run was no recording";
    EXPECT_FALSE(sheet.ok);
    EXPECT_TRUE(sheet.cancel);
    EXPECT_EQ(view.Text(IDC_DEV_TEST_RECORD), "試聴録音");
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_PLAY));
    const std::string first = logic->testFile();
    ASSERT_TRUE(std::filesystem::exists(first));
    // Out of the temporary folder, where it would wait for delivery.
    EXPECT_EQ(first, (dir / kTestFileName).string());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "rectmp"));
    EXPECT_TRUE(control.Logged(" 試聴音声ファイルを保存しました。" + first + " "));
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 3.05);
    EXPECT_TRUE(boxes.texts().empty());

    // The next test recording replaces the first; closing the page deletes it.
    logic->OnTestRecordButton();
    EXPECT_FALSE(std::filesystem::exists(first));
    time.Advance(4s);
    logic->OnTestRecordButton();
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 4.0);
    const std::string second = logic->testFile();
    EXPECT_TRUE(std::filesystem::exists(second));
    logic->OnCancel();
    EXPECT_FALSE(std::filesystem::exists(second));
}

// Every way a start fails gives the page back, with the block as it was.
TEST_F(DevicePage, FailedStartsUnlockThePage) {
    struct Case {
        const char* name;
        bool createFails, resumeFails;
        Behaviour behaviour;
        std::chrono::milliseconds waited;
        const char* text;
    };
    const Case cases[] = {
        {"no thread", true, false, Behaviour::kRuns, 0ms, "試聴録音スレッド起動に失敗しました"},
        {"not resumed", false, true, Behaviour::kRuns, 0ms,
         "試聴録音モニタースレッドの起動に失敗しました。"},
        {"ends", false, false, Behaviour::kEndsWithoutRunning, 50ms,
         "試聴録音を開始できませんでした。"},
        {"never runs", false, false, Behaviour::kNeverRuns, 10s,
         "試聴録音を開始できませんでした。"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.createFails = c.createFails;
        capture.resumeFails = c.resumeFails;
        capture.behaviour = c.behaviour;
        capture.suspended = false;
        const std::size_t shown = boxes.texts().size();
        logic->OnTestRecordButton();
        if (c.waited > 0ms) {
            time.Advance(c.waited - 50ms);
            EXPECT_EQ(boxes.texts().size(), shown) << "not before its time";
            time.Advance(50ms);
        }
        ASSERT_EQ(boxes.texts().size(), shown + 1);
        EXPECT_EQ(boxes.texts().back(), c.text);
        EXPECT_EQ(logic->testRecordState(), 0);
        EXPECT_TRUE(sheet.ok && sheet.cancel);
        EXPECT_EQ(BlockRecFormat(), 1);
        EXPECT_EQ(view.Text(IDC_DEV_TEST_RECORD), "試聴録音");
        EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_RECORD));
        EXPECT_EQ(capture.suspended, c.behaviour == Behaviour::kNeverRuns);
    }
    EXPECT_TRUE(control.Logged("試聴録音開始スレッド起動に失敗しました", -1));
}

TEST_F(DevicePage, TestPlaybackSwitchesTheLineAndEndsOnTheRunsNotice) {
    Open();
    // The test file gone behind the page's back: nothing to play.
    Record();
    std::filesystem::remove(logic->testFile());
    logic->OnTestPlayButton();
    EXPECT_EQ(boxes.texts().at(0), "試聴録音済みの音声ファイルがありません。");
    EXPECT_TRUE(control.Logged("試聴録音済みの音声ファイルがありません。", -1));
    EXPECT_TRUE(player.started.empty());
    EXPECT_TRUE(sheet.ok && sheet.cancel);

    Record();
    logic->OnTestPlayButton();
    EXPECT_EQ(player.started.at(0), logic->testFile());
    EXPECT_EQ(player.window, logic->hwnd());
    EXPECT_EQ(control.lines, std::vector<int>{1});
    EXPECT_FALSE(sheet.ok || sheet.cancel);
    EXPECT_EQ(view.Text(IDC_DEV_TEST_PLAY), "停止");
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_RECORD));

    logic->OnTestPlayButton();  // 停止
    EXPECT_EQ(player.stopRequests, 1);
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_PLAY));
    EXPECT_TRUE(logic->testPlaying()) << "until the run says it has ended";
    player.Finish();
    PumpMessages();
    EXPECT_FALSE(logic->testPlaying());
    EXPECT_EQ(player.released, 1);
    EXPECT_EQ(control.lines, (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(sheet.ok && sheet.cancel);
    EXPECT_EQ(view.Text(IDC_DEV_TEST_PLAY), "試聴再生");
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_PLAY));
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_RECORD));
    EXPECT_TRUE(control.Logged("試聴再生終了"));

    player.startResult = -2;
    logic->OnTestPlayButton();
    EXPECT_EQ(boxes.texts().back(),
              "再生開始ｽﾚｯﾄﾞの作成に失敗しました。\r\nアプリケーションを再起動してください。");
    EXPECT_TRUE(control.Logged("再生開始ｽﾚｯﾄﾞの作成に失敗しました。", -1));
    EXPECT_EQ(control.lines, (std::vector<int>{1, 0, 0, 1, 0}));
    EXPECT_FALSE(logic->testPlaying());
    EXPECT_TRUE(sheet.ok && sheet.cancel);
    EXPECT_EQ(view.Text(IDC_DEV_TEST_PLAY), "試聴再生");
}

// The removal reaches the page through its hook (voice events do not): a
// running test recording ends, the light blinks, one topmost box, and the
// sheet closes as by Cancel, once however often the notice comes.
TEST_F(DevicePage, RemovalDuringATestRecordingClosesTheSheetOnce) {
    Open();
    logic->OnTestRecordButton();
    time.Advance(50ms);
    ASSERT_EQ(logic->testRecordState(), 2);
    PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 2);  // voice on
    PumpMessages();
    EXPECT_EQ(sheet.cancelPresses, 0);
    sheet.cancel = false;
    for (int i = 0; i < 2; ++i) {
        PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1);
        PumpMessages();
    }
    EXPECT_TRUE(logic->adapterRemoved());
    EXPECT_EQ(sheet.cancelPresses, 1);
    EXPECT_TRUE(sheet.cancel);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kDeviceRemovedText);
    EXPECT_EQ(boxes.shown()[0].type, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    EXPECT_EQ(indicators.calls,
              (std::vector<std::string>{"Stop", "Blink 2", "Monitor デバイス異常", "Stop"}));
    EXPECT_EQ(logic->testRecordState(), 0);
    EXPECT_EQ(capture.CaptureRunning(), 0);
    EXPECT_EQ(BlockRecFormat(), 1);
    EXPECT_TRUE(control.Logged("試聴録音終了処理。", -1));
    EXPECT_TRUE(control.Logged("設定画面を強制的に閉じる：BM_CLICK。", -1));
}

// A write error of the capture closes the same way, without the box; a
// playback that runs is asked to stop.
TEST_F(DevicePage, WriteErrorClosesWithoutTheBox) {
    indicators.inUse = false;
    Open();
    Record();
    logic->OnTestPlayButton();
    PostMessage(logic->hwnd(), WM_KM7T_EVENT, 0, EVT_KM7T_DevAbort);
    PumpMessages();
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_EQ(player.stopRequests, 1);
    EXPECT_EQ(sheet.cancelPresses, 1);
    EXPECT_EQ(indicators.calls, std::vector<std::string>{"Monitor デバイス異常"});
}

}  // namespace
}  // namespace km7t::test
