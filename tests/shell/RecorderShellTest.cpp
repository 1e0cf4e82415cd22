#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>

#include "LogReader.h"
#include "RecordingFixture.h"
#include "ShellFixture.h"
#include "platform/Cp932.h"
#include "platform/ProfileIni.h"
#include "platform/VirtualTimerService.h"
#include "shell/RecorderShell.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::ScriptedLibrary;
using test::TableSoundDevices;

// Shared by two causes: no adapter among the sound devices, and a library that cannot open the one
// that was found.
constexpr const char* kNotConnected =
    "KM7Tデバイスが接続されていません。\r\n接続後再度起動してください。";

// The shell is built but not started, which leaves room to write the INI file or script the
// library first. A test that needs other parts builds a new shell over this one.
class RecorderShellTest : public test::ShellFixture {
protected:
    // The code the shell ended the event loop with; -1 means that it has not asked for the end.
    int loopEnded = -1;

    void SetUp() override {
        RecorderShell::Parts parts = Parts();
        // Replaces the end of a real event loop, so a test keeps running after the shell has ended
        // and can look at what is left.
        parts.endLoop = [this](int code) { loopEnded = code; };
        shell = std::make_unique<RecorderShell>(parts);
    }

    std::vector<test::LogLine> Log() const { return test::ReadLogFolder(paths.logDir); }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> out;
        for (const auto& line : Log()) out.push_back(line.message);
        return out;
    }
    bool Logged(const std::string& text) const { return test::HasLine(Log(), text); }
    // Asks whether the name can still be opened, not whether memory is mapped: a block whose name
    // has been removed counts as gone even while a mapping of it lives on. The descriptor is
    // closed at once, and only its value is used for the answer.
    bool BlockExists() const {
        const int fd = ::shm_open(blockName.c_str(), O_RDONLY, 0);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
};

TEST_F(RecorderShellTest, StartUpReachesIdleWithTheAdapterOpenAndPublished) {
    ASSERT_EQ(shell->OnInitDialog(), 0);

    // The complete log of a start without a tray, in order. A step that logs something new, or
    // logs it elsewhere, has to be entered here too.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "ログファイル オープン",
                              "アプリ起動",
                              "CQVMKM7TRecorderDlg_共有メモリーアタッチ",
                              "CQVMKM7TRecorder初期化処理開始",
                              "ini自動録音許可",
                              "CQVMKM7TRecorder保存先フォルダセット",
                              "メッセージ用ウィンドウ設定完了",
                              "CQVMKM7TRecorder初期化処理完了",
                              "CQVMKM7TRecorderタスクトレイ準備",
                              kNoTrayLogText,
                              "CQVMKM7TRecorderアイコン準備",
                          }));
    EXPECT_TRUE(boxes.shown().empty());

    // The library opened the adapter the enumeration found, for this thread.
    EXPECT_EQ(library.adapterName, "KM-7T_00123");
    // The library posts its events to this thread, so a wrong id here would mean they never reach
    // the window.
    EXPECT_EQ(library.threadId, CurrentThreadId());
    EXPECT_EQ(library.calls.back(), "VoiceDetect");

    // The INI file was written at first start and again with what was found.
    EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "DeviceName", "", paths.iniFile), "KM-7T_00123");
    // The serial number is the part of the device name after the underscore: KM-7T_00123 gives
    // 00123, with its leading zeros kept.
    EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "SerialNumber", "", paths.iniFile), "00123");
    // So does the live copy every window takes its settings from.
    EXPECT_EQ(shell->control()->settings().DeviceName, "KM-7T_00123");
    EXPECT_EQ(shell->control()->settings().SerialNumber, "00123");

    const SettingsRecord& block = *shell->control()->block();
    // Other programs read these values from the shared block, so they must be filled in by the
    // time start-up returns.
    EXPECT_EQ(static_cast<HWND>(block.hWinReturn), shell->hwnd());
    EXPECT_EQ(GetBlockText(block.szTempFolder), paths.tempDir.string());
    EXPECT_EQ(GetBlockText(block.captureDevices[0].szShortName), "KM-7T_00123");
    EXPECT_EQ(block.nAudioDeviceId, 3);
    EXPECT_EQ(block.nRecordingState, kRecIdle);
    EXPECT_TRUE(fs::is_directory(paths.tempDir));

    EXPECT_TRUE(view.shown);
    EXPECT_EQ(view.Text(IDC_STATUS), "初期化処理完了");
    EXPECT_EQ(view.Text(IDC_MODE_NAME), "自動録音開始-自動録音停止");
    EXPECT_FALSE(view.IsEnabled(IDC_REC_BUTTON)) << "voice starts recordings in mode 0";
    EXPECT_FALSE(view.IsEnabled(IDC_PAUSE));
    EXPECT_EQ(view.Icon(IDC_REC_BUTTON), IDI_REC_IDLE);
}

// The FTP session object holds the server values of the settings from
// start-up on, connects to nothing by itself, and goes at the end.
TEST_F(RecorderShellTest, TheFtpSessionObjectHoldsTheServerSettingsUntilTheEnd) {
    // Written after the shell was constructed and still in force, because the settings are read in
    // OnInitDialog.
    test::WriteBytes(paths.iniFile, "[FTPServerInfo]\r\nFtpFolder=/rec\r\nFtpIPAddress=127.0.0.1\r\n");
    ASSERT_EQ(shell->OnInitDialog(), 0);
    ASSERT_NE(shell->ftpClient(), nullptr);
    EXPECT_EQ(shell->ftpClient()->Folder(), "/rec");
    EXPECT_FALSE(shell->ftpClient()->IsConnected());
    shell->ShutdownRecorder();
    EXPECT_EQ(shell->ftpClient(), nullptr);
}

// Describes one way for start-up to fail: what the library's Init returns, whether the adapter is
// among the devices, and the message and log line that must follow.
struct FailureCase {
    const char* name;
    bool adapterPresent;
    std::int32_t initResult;
    std::string text;
    bool openingLogged;
};

class StartUpFailureTest : public RecorderShellTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Whatever the cause, start-up must return 1, stop before the message window is set up, never show
// the main window and leave no shared block behind.
TEST_P(StartUpFailureTest, ShowsItsMessageAndEndsBeforeTheWindow) {
    const FailureCase& c = GetParam();
    library.results["Init"] = c.initResult;
    // Leaves only a built-in device in the list, so the search for the adapter finds nothing.
    if (!c.adapterPresent) devices.capture = {SoundDevice{1, "built-in", "Built-in Audio", 2, 0, {}, {}}};

    EXPECT_EQ(shell->OnInitDialog(), 1);
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown().back().text, c.text);
    EXPECT_EQ(Logged("ChDeviceOpen()　に失敗しました"), c.openingLogged);
    EXPECT_FALSE(Logged("メッセージ用ウィンドウ設定完了"));
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(BlockExists());
    // The -1 case reports a folder that could not be made, not a device fault, so the raised
    // window and the warning icon are not asked of it.
    if (c.initResult != -1) {
        EXPECT_EQ(view.raised, 1) << "raised before the device warning";
        // The mask leaves out the button bits, so only the topmost flag and the icon are compared.
        EXPECT_EQ(boxes.shown().back().type & (MB_TOPMOST | kMbIconMask),
                  MB_TOPMOST | MB_ICONEXCLAMATION);
    }
}

// A termination signal while the start-up failure's box is up (its event
// loop handles it): the recorder ends once, and the start goes no further.
TEST_P(StartUpFailureTest, ATerminationWhileItsBoxIsUpEndsItOnce) {
    const FailureCase& c = GetParam();
    library.results["Init"] = c.initResult;
    if (!c.adapterPresent) devices.capture = {SoundDevice{1, "built-in", "Built-in Audio", 2, 0, {}, {}}};
    // Calls OnTerminate from within the box, so the shell is already ended when OnInitDialog goes
    // on. The start must notice this and still return 1.
    boxes.WhileShown([this] { shell->OnTerminate(); });

    EXPECT_EQ(shell->OnInitDialog(), 1);
    EXPECT_FALSE(Logged("メッセージ用ウィンドウ設定完了"));
    EXPECT_FALSE(BlockExists());
}

// In the first case Init would succeed, so the missing device alone stops the start, and no failed
// opening is logged because none was tried. The other three have the device and differ in what
// Init returns: 5, -9 and -1 each lead to their own branch, 5 with the same text as a missing
// adapter.
INSTANTIATE_TEST_SUITE_P(
    Causes, StartUpFailureTest,
    ::testing::Values(
        FailureCase{"NoAdapterDevice", false, 0, kNotConnected, false},
        FailureCase{"LibraryCannotOpenIt", true, 5, kNotConnected, true},
        FailureCase{"LibraryReportsADeviceError", true, -9,
                    "KM7Tデバイスにてエラーが発生しました。\r\n接続後再度起動してください。", true},
        FailureCase{"LibraryReportsMinus1", true, -1, "保存先フォルダの作成に失敗しました。", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A copy a killed run left in the destination folder (by default the work
// folder) is removed at start-up, with a log line.
TEST_F(RecorderShellTest, StartUpRemovesALeftoverCopyFromTheDestination) {
    fs::create_directories(paths.workDir);
    const fs::path leftover = paths.workDir / ".km7t-copy-x1Y2z3";
    test::WriteBytes(leftover, "half a recording");
    ASSERT_EQ(shell->OnInitDialog(), 0);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(test::HasLine(Log(), "中断されたコピーの一時ファイルを削除しました：" + leftover.string()));
}

// A work folder that cannot be made (a file stands where its parent folder
// would be) ends the start with both of its boxes, each logged with -2.
TEST_F(RecorderShellTest, AWorkFolderThatCannotBeMadeEndsTheStart) {
    // A folder can never be made below a regular file, whatever rights the test runs with, so this
    // fails reliably even for root.
    test::WriteBytes(dir / "a-file", "not a folder");
    paths.workDir = dir / "a-file" / "KM7T";
    paths.tempDir = paths.workDir / "rectmp";
    // SetUp built its shell before the paths were changed, so a new one is made from fresh parts.
    RecorderShell::Parts parts = Parts();
    parts.endLoop = [this](int code) { loopEnded = code; };
    shell = std::make_unique<RecorderShell>(parts);
    EXPECT_EQ(shell->OnInitDialog(), 1);
    const std::string workText =
        "ワークフォルダ（" + paths.tempDir.string() + "）の作成に失敗しました。";
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "テンポラリフォルダの作成に失敗しました。\r\n終了します。", workText}));
    std::vector<test::LogLine> failures;
    // Ordinary lines carry the number 0, so this keeps just the failures.
    for (const auto& line : Log())
        if (line.number != 0) failures.push_back(line);
    EXPECT_EQ(failures, (std::vector<test::LogLine>{
                            {"テンポラリフォルダの作成に失敗しました。\r\n終了します。", -2},
                            {workText, -2}}));
    // The folder is checked before the device: Init must not have been called at all.
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "Init"), 0)
        << "the adapter is not opened";
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(BlockExists());
}

// With a tray the idle icon is added at start-up; a tray that restarts gets
// the icon of the state the window shows, also during a recording.
TEST_F(RecorderShellTest, ARestartedTrayGetsTheIconOfTheCurrentState) {
    // Set before OnInitDialog, which decides at start-up whether there is a tray to put an icon
    // in.
    tray.present = true;
    ASSERT_EQ(shell->OnInitDialog(), 0);
    // 136 is the icon shown at idle and 149 the one shown during a recording, as the steps below
    // bring out.
    EXPECT_EQ(tray.calls, std::vector<std::string>{"Add 136"});
    EXPECT_FALSE(Logged(kNoTrayLogText));

    shell->recording()->SetRecStatus(kDisplayRecording, "");
    // SetRecStatus may itself touch the tray; clearing afterwards leaves only the calls made for
    // the restart.
    tray.calls.clear();
    PostMessage(shell->hwnd(), kTrayRestartedMessage, kTrayIconId, 0);
    Pump();
    // The old icon is deleted before the new one is added, and the new one shows the recording
    // that is under way.
    EXPECT_EQ(tray.calls, (std::vector<std::string>{"Delete", "Add 149"}));
    EXPECT_TRUE(boxes.shown().empty());

    // A tray that refuses the icon gets the same two calls; the difference is the box that tells
    // the operator.
    tray.fails = true;
    shell->recording()->SetRecStatus(kDisplayIdle, "");
    tray.calls.clear();
    PostMessage(shell->hwnd(), kTrayRestartedMessage, kTrayIconId, 0);
    Pump();
    EXPECT_EQ(tray.calls, (std::vector<std::string>{"Delete", "Add 136"}));
    EXPECT_EQ(boxes.texts().back(), "Failed to register task tray Icon. OK to proceed, CANCEL to quit");
}

TEST_F(RecorderShellTest, RemovalIsShownOnceAndEndsInOrder) {
    ASSERT_EQ(shell->OnInitDialog(), 0);
    // The device library posts its event to the UI thread; the hook hands it
    // to the main window.
    ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1));
    // Both notices are queued before the first is handled, so the second arrives when the removal
    // is already being dealt with.
    ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1));
    Pump();

    ASSERT_EQ(boxes.shown().size(), 1u) << "a second notice changes nothing";
    EXPECT_EQ(boxes.shown()[0].text, "KM7Tデバイスが取り外されました。接続後再度起動してください。");
    EXPECT_EQ(boxes.shown()[0].caption, "QVMKM7TRecorderEx");
    const auto log = Log();
    // Guards the access to the last line but one.
    ASSERT_GE(log.size(), 2u);
    // The removal is logged with -1 before the end of the program, which is logged with 0 as the
    // very last line.
    EXPECT_EQ(log[log.size() - 2], (test::LogLine{"KM7Tデバイスが取り外されました。", -1}));
    EXPECT_EQ(log.back(), (test::LogLine{"アプリ終了", 0}));
    EXPECT_EQ(library.calls.back(), "UnInit");
    EXPECT_EQ(loopEnded, kExitAdapterRemoved);
    EXPECT_EQ(shell->exitCode(), kExitAdapterRemoved);
    EXPECT_TRUE(view.ended);
    EXPECT_FALSE(BlockExists()) << "unmapped and removed at shutdown";
}

// A supervisor restarts the recorder on a non-zero code: a removal asks for
// it (once the adapter is back), the operator's and the system's ends do not.
TEST_F(RecorderShellTest, OnlyARemovalEndsWithACodeForTheSupervisor) {
    // `end` brings about one kind of end on a started shell, and `want` is the exit code that must
    // come of it.
    struct Row {
        const char* name;
        std::function<void(RecorderShell&)> end;
        int want;
    };
    // The removal only posts a message, which takes effect at the Pump below; the other two end
    // the shell within the call.
    const Row rows[] = {
        {"removal",
         [](RecorderShell&) { PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1); },
         kExitAdapterRemoved},
        {"confirmed close",
         [this](RecorderShell& s) {
             boxes.Script(IDYES);
             s.OnClose();
         },
         kExitNormal},
        {"SIGTERM", [](RecorderShell& s) { s.OnTerminate(); }, kExitNormal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        loopEnded = -1;
        // The old shell goes before the next is built, so the two never hold the shared block of
        // the same name at once.
        shell.reset();
        RecorderShell::Parts parts = Parts();
        parts.endLoop = [this](int code) { loopEnded = code; };
        shell = std::make_unique<RecorderShell>(parts);
        ASSERT_EQ(shell->OnInitDialog(), 0);
        row.end(*shell);
        Pump();
        EXPECT_TRUE(shell->ended());
        EXPECT_EQ(shell->exitCode(), row.want);
        EXPECT_EQ(loopEnded, row.want) << "the code the event loop, and so the process, ends with";
    }
}

// A capture thread that does not end at shutdown is let go of; what it may
// still touch (the control object with its capture engine, the mapping of
// the shared block, the log) is kept, only the block's name goes.
TEST_F(RecorderShellTest, ShutdownKeepsWhatAnAbandonedCaptureThreadUses) {
    // Declared in the test, so it is destroyed before the fixture's members. The shell uses it and
    // must therefore be released before the test returns, which the last line does.
    test::FakeCapture hanging(timers, nullptr, paths.tempDir);
    hanging.behaviour = test::FakeCapture::Behaviour::kHangs;
    RecorderShell::Parts parts = Parts();
    parts.endLoop = [this](int code) { loopEnded = code; };
    parts.capture = &hanging;
    shell = std::make_unique<RecorderShell>(parts);
    ASSERT_EQ(shell->OnInitDialog(), 0);
    // Kept for the comparison after shutdown, when the block must still lie at the same address.
    SettingsRecord* block = shell->control()->block();
    hanging.SetBlock(block);
    // Mode 2 lets the record button start the capture thread that is later to hang.
    StoreWord(block->RecMode, 2);
    shell->OnCommand(IDC_REC_BUTTON);
    Pump();
    ASSERT_EQ(LoadWord(block->nRecordingState), 2);

    // The thread does not end when asked, so shutdown suspends it and moves control into
    // keptControl instead of destroying it.
    shell->ShutdownRecorder();
    EXPECT_TRUE(hanging.suspended);
    EXPECT_TRUE(Logged("録音スレッドが終了しないため、録音部を解放せずに終了します。"));
    EXPECT_EQ(Log().back(), (test::LogLine{"アプリ終了", 0}));
    // Removing the name of a POSIX shared memory object leaves existing mappings valid, so this
    // and the check below can both hold.
    EXPECT_FALSE(BlockExists()) << "other programs see the block gone";
    ASSERT_NE(shell->keptControl(), nullptr);
    EXPECT_EQ(shell->keptControl()->block(), block) << "still mapped";
    // This write would crash the test if shutdown had unmapped the block.
    StoreWord(block->nRecordingState, 3);  // as the thread might, late
    shell.reset();
}

TEST_F(RecorderShellTest, ANewerHookTakesTheDeviceEventsFirst) {
    ASSERT_EQ(shell->OnInitDialog(), 0);
    int seen = 0;
    // The hook set last is asked first. Returning true takes the message, so the shell's older
    // hook is not asked; returning false passes it on.
    const HHOOK front = SetGetMessageHook(CurrentThreadId(), [&seen](Message& m) {
        if (m.message != WM_KM7T_DEVICE_EVENT) return false;
        ++seen;
        return true;
    });
    PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1);
    Pump();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(boxes.shown().empty()) << "the main window did not see it";
    // Removed while `seen` still exists, since the hook refers to it.
    UnhookGetMessageHook(front);
}

// This command is a shorter way out than ShutdownRecorder: the library is closed and the loop ends
// with 0, but control and its block are still there to be read, and the closing log line is not
// written.
TEST_F(RecorderShellTest, EndingCommandClosesTheLibraryAndEndsWithoutTheShutdownSteps) {
    ASSERT_EQ(shell->OnInitDialog(), 0);
    PostMessage(shell->hwnd(), WM_KM7T_COMMAND, 0, CMD_KM7T_StopCMD);
    Pump();
    EXPECT_EQ(library.calls.back(), "UnInit");
    EXPECT_EQ(GetBlockText(shell->control()->block()->szDeviceStatus), "プロセス終了しました。");
    EXPECT_EQ(loopEnded, 0);
    EXPECT_FALSE(Logged("アプリ終了"));
}

TEST_F(RecorderShellTest, CloseAsksAndRefusesWhileRecording) {
    ASSERT_EQ(shell->OnInitDialog(), 0);
    boxes.Script(IDNO);
    shell->OnClose();
    EXPECT_FALSE(shell->ended());

    // The word is set directly in the block, without a real recording, because closing goes by
    // this state.
    StoreWord(shell->control()->block()->nRecordingState, kRecRecording);
    shell->OnClose();
    // The refusal comes in place of the question, so there is nothing to confirm and the shell
    // stays up.
    EXPECT_EQ(boxes.shown().back().text, "録音中です。\r\n録音停止してから終了ボタン押下してください");
    EXPECT_FALSE(shell->ended());

    // Back at idle the ordinary question returns, and only a yes ends the recorder.
    StoreWord(shell->control()->block()->nRecordingState, kRecIdle);
    boxes.Script(IDYES);
    shell->OnClose();
    EXPECT_EQ(boxes.shown().back().text, "アプリケーションを終了します。宜しいですか？");
    EXPECT_TRUE(shell->ended());
    EXPECT_EQ(LogTexts().back(), "アプリ終了");
}

TEST_F(RecorderShellTest, TrayClicksRestoreTheWindowAndShowTheMenu) {
    ASSERT_EQ(shell->OnInitDialog(), 0);
    // `restored` and `menus` are running totals over all clicks so far, so the order of the rows
    // matters: the first restores the window once, the second adds one menu, and the last two must
    // leave both totals at 1.
    struct Click {
        WPARAM icon;
        LPARAM mouse;
        int restored;
        std::size_t menus;
    };
    // The last row is a double click for an icon id that is not the recorder's, and so must be
    // ignored.
    for (const Click c : {Click{kTrayIconId, kTrayDoubleClick, 1, 0},
                          Click{kTrayIconId, kTrayRightButtonUp, 1, 1},
                          Click{kTrayIconId, 0x0202, 1, 1},  // a single click does nothing
                          Click{999, kTrayDoubleClick, 1, 1}}) {
        PostMessage(shell->hwnd(), kTrayMessage, c.icon, c.mouse);
        Pump();
        EXPECT_EQ(view.restored, c.restored);
        EXPECT_EQ(view.menus.size(), c.menus);
    }
    // At idle the settings entry is offered.
    EXPECT_EQ(view.menus, std::vector<bool>{true});
}

TEST_F(RecorderShellTest, AMissingDestinationFolderIsReportedAndStartUpGoesOn) {
    // Names a folder that was never made, written before start-up reads the settings.
    WritePrivateProfileString("RecFileInfo", "RecFileLocalPcFolder", (dir / "gone").string(),
                              paths.iniFile);
    // Only a warning, unlike a missing work folder: start-up still returns 0 and the window is
    // shown.
    ASSERT_EQ(shell->OnInitDialog(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "ローカルPCの保存先フォルダが見つからない、あるいは同じファイル名が存在します。\r\n"
              "保存先フォルダを確認して下さい。");
    EXPECT_TRUE(Logged(boxes.shown()[0].text));
    EXPECT_TRUE(view.shown);
}

TEST_F(RecorderShellTest, DiskSpaceAlarm) {
    const std::pair<std::uint64_t, const char*> texts[] = {
        {300'000'000ULL, "ディスクの空き容量が、300,000,000 バイト未満です。"},
        {500'000'000ULL, "ディスクの空き容量が、500,000,000 バイト未満です。"},
        {1'000'000'000ULL, "ディスクの空き容量が、1,000,000,000 バイト未満です。"},
        {500'000'000'000ULL, "ディスクの空き容量が、500,000,000,000 バイト未満です。"},
    };
    // The digits are grouped in threes whatever the size of the threshold.
    for (const auto& [threshold, text] : texts)
        EXPECT_EQ(RecorderShell::DiskSpaceAlarmText(threshold), text);

    // Free space cannot be less than 0 bytes, so this threshold never raises the alarm, while the
    // largest 64-bit value below always does. Neither depends on the disk the test runs on.
    shell->CheckDiskSpace(dir.path(), 0);
    EXPECT_TRUE(boxes.shown().empty());
    shell->CheckDiskSpace(dir.path(), UINT64_MAX);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // Tests that the text begins this way, since rfind from position 0 can match only there; the
    // threshold and the rest are not compared.
    EXPECT_EQ(boxes.shown()[0].text.rfind("ディスクの空き容量が、", 0), 0u);
}


// ---- Delivery of recordings through the main window ----------------------------

class RecorderShellDeliveryTest : public RecorderShellTest {
protected:
    std::string name = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";

    // The base has to build the shell first. It is then started fully, because a delivery needs
    // the settings, the destination in the block and the window that receives its messages.
    void SetUp() override {
        RecorderShellTest::SetUp();
        ASSERT_EQ(shell->OnInitDialog(), 0);
    }
    // The destination is read from the block on each call, so it follows what start-up put there.
    fs::path LocalPath() const {
        return fs::path(GetBlockText(shell->control()->block()->RecFileLocalPcFolder)) / name;
    }
    // Makes a small finished recording in the temporary folder and hands it over for delivery to
    // the local folder. Returns 0 when the delivery has started; its result arrives later as
    // messages to the shell's window.
    int StartDelivery() {
        test::WriteBytes(paths.tempDir / name, "recording");
        return shell->delivery()->StartMoveRecFile((paths.tempDir / name).string(),
                                                   LocalPath().string(), name,
                                                   shell->control()->settings(), shell->hwnd());
    }
    // Handles messages until no delivery is busy, and gives up with false after ten seconds.
    // Merely waiting would not do, since a delivery stays busy until the window has handled its
    // result.
    bool PumpUntilDelivered() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shell->delivery()->AnyBusy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Message m;
            // The wait is limited to 100 ms, so the loop looks at the clock and at AnyBusy again
            // even when no message comes.
            if (GetMessage(m, std::chrono::milliseconds(100)) == GetMessageResult::kMessage)
                DispatchMessage(m);
        }
        return true;
    }
};

TEST_F(RecorderShellDeliveryTest, StatusMessagesFillTheSaveInformationField) {
    ASSERT_EQ(StartDelivery(), 0);
    // Already set when the start returns, before a message has been pumped.
    EXPECT_EQ(view.Text(IDC_STATUS), "録音ファイル移動中");
    ASSERT_TRUE(PumpUntilDelivered());

    const std::string done = "Local：登録しました。" + LocalPath().string();
    EXPECT_EQ(view.Text(IDC_SAVE_INFO), done);
    EXPECT_EQ(test::ReadBytes(LocalPath()), "recording");
    // Together with the check above, this shows a move: the content is at the destination and the
    // source is gone.
    EXPECT_FALSE(fs::exists(paths.tempDir / name));
    EXPECT_TRUE(Logged(done));
    EXPECT_TRUE(Logged("m_vecRecFileInfo[Index 0].bIsReady"));
    EXPECT_TRUE(boxes.shown().empty());
}

// `answers` are given to the boxes in order, `boxesShown` is how many boxes must come up, and
// `ends` tells whether the shell has ended afterwards.
struct CloseWhileMovingCase {
    const char* name;
    std::vector<int> answers;
    std::size_t boxesShown;
    bool ends;
};

class CloseWhileMovingTest : public RecorderShellDeliveryTest,
                             public ::testing::WithParamInterface<CloseWhileMovingCase> {};

// A delivery counts as running until the window has handled its result.
TEST_P(CloseWhileMovingTest, AsksFirstWhileADeliveryRuns) {
    const CloseWhileMovingCase& c = GetParam();
    // No message is pumped between this and OnClose, so the delivery still counts as running even
    // if the file has already been moved.
    ASSERT_EQ(StartDelivery(), 0);
    for (int answer : c.answers) boxes.Script(answer);
    shell->OnClose();

    const auto shown = boxes.texts();
    // Stops the test before the texts are read by index; each case expects at least one box.
    ASSERT_EQ(shown.size(), c.boxesShown);
    EXPECT_EQ(shown[0], "録音ファイル移動中です。\r\n終了しても宜しいですか？");
    EXPECT_EQ(boxes.shown()[0].type, MB_YESNO);
    if (shown.size() > 1) {
        EXPECT_EQ(shown[1], "アプリケーションを終了します。宜しいですか？");
    }
    EXPECT_EQ(shell->ended(), c.ends);
}

// A no to the delivery question ends the matter after one box. A yes leads on to the ordinary
// closing question, so two boxes appear, and only a second yes ends the recorder.
INSTANTIATE_TEST_SUITE_P(
    RecorderShell, CloseWhileMovingTest,
    ::testing::Values(CloseWhileMovingCase{"No", {IDNO}, 1, false},
                      CloseWhileMovingCase{"YesThenNo", {IDYES, IDNO}, 2, false},
                      CloseWhileMovingCase{"YesThenYes", {IDYES, IDYES}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderShellDeliveryTest, NoDeliveryQuestionOnceEveryDeliveryHasEnded) {
    ASSERT_EQ(StartDelivery(), 0);
    ASSERT_TRUE(PumpUntilDelivered());
    // One answer is enough here: with the delivery handled, OnClose goes straight to the ordinary
    // question.
    boxes.Script(IDNO);
    shell->OnClose();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"アプリケーションを終了します。宜しいですか？"});
}

}  // namespace
}  // namespace km7t
