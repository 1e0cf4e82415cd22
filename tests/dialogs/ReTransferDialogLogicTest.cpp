// The re-transfer dialog's logic over a fake view: the real run's thread and
// mover on real files, the start timer on the virtual clock, scripted boxes.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "ReTransferFixture.h"
#include "delivery/AutoRetransfer.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FolderNames;
using test::kA;
using test::kB;
using test::kC;
using test::WriteRecording;

// Keeps what the logic shows instead of drawing it. Statuses and lines are kept as whole
// histories, so a test can check their order and not just the last one.
class FakeReTransferView final : public ReTransferView {
public:
    std::vector<std::string> statuses;  // every text shown, in order
    std::vector<std::string> lines;
    // Both buttons start enabled, so a disabled one in a test is the logic's doing.
    std::map<int, bool> enabled = {{IDC_RETRANSFER_OK, true}, {IDC_RETRANSFER_CANCEL, true}};
    std::optional<int> ended;

    void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
    void AddLine(std::string_view line) override { lines.emplace_back(line); }
    void Enable(int control, bool on) override { enabled[control] = on; }
    void EndDialog(int result) override { ended = result; }
    std::string status() const { return statuses.empty() ? "" : statuses.back(); }
};

class ReTransferDialogLogicTest : public test::ReTransferFixture {
protected:
    FakeReTransferView view;
    std::unique_ptr<ReTransferDialogLogic> logic;

    // As in the dialog's own test, the fixture is taken down while the logic still exists.
    void TearDown() override {
        ReTransferFixture::TearDown();
        logic.reset();
    }
    // A second call in one test builds the new logic before the old one is destroyed; both refer
    // to the same view.
    void Open(RecFileInfoRecord record) {
        logic = std::make_unique<ReTransferDialogLogic>(view, Parts(std::move(record)));
        logic->OnInitDialog();
    }
    bool Ended() { return PumpUntil([this] { return logic->record().bIsReady == 1; }); }
    // Builds an expected line: Local("登録中：", kA) is "Local：登録中：" followed by the target folder, a
    // slash and the name.
    std::string Local(const char* what, const char* name) const {
        return std::string("Local：") + what + local.string() + "/" + name;
    }
};

TEST_F(ReTransferDialogLogicTest, ThreeWaitingFilesAreDeliveredAndOnlyOkClosesTheWindowAfterwards) {
    // Written in the order C, A, B and expected in the order A, B, C: the run goes by name, not by
    // the order of writing.
    for (const char* name : {kC, kA, kB}) WriteRecording(temp / name);
    Open(Template());
    EXPECT_FALSE(view.enabled[IDC_RETRANSFER_OK]);
    // OK is disabled, and a press that still arrives must do nothing; the check of view.ended near
    // the end covers this one too.
    logic->OnOK();
    // 99 ms and then 1 ms more set the start at exactly 100 ms.
    timers.Advance(99ms);
    EXPECT_EQ(threadsCreated, 0) << "the run starts once the window shows";
    timers.Advance(1ms);
    // A timer left running would tick again and start a second run over the same files.
    EXPECT_FALSE(timers.IsRunning(logic->hwnd(), kReTransferStartTimerId)) << "one tick";
    EXPECT_EQ(threadsCreated, 1);
    // The run's thread reports by messages to this window, so the record must carry the logic's
    // handle.
    EXPECT_EQ(logic->record().hWndNotify, logic->hwnd());
    // This status comes from the tick itself; the next one, 再転送処理開始, waits for the run's first
    // message to be pumped.
    EXPECT_EQ(view.status(), "録音ファイル移動中");
    // Before the run's Start has arrived there is nothing to cancel.
    logic->OnCancel();
    EXPECT_TRUE(boxes.shown().empty());

    ASSERT_TRUE(Ended());
    // Nine statuses in all: two at the start, two for each of the three files and one at the end.
    // The lines come to six, two for each file.
    std::vector<std::string> statuses = {"録音ファイル移動中", "再転送処理開始"};
    std::vector<std::string> lines;
    for (const char* name : {kA, kB, kC}) {
        statuses.insert(statuses.end(), {"ファイル転送中", "ファイル転送完了"});
        lines.insert(lines.end(), {Local("登録中：", name), Local("登録しました：", name)});
    }
    statuses.push_back("再転送処理終了");
    EXPECT_EQ(view.statuses, statuses);
    EXPECT_EQ(view.lines, lines);
    EXPECT_EQ(CountTempFiles(temp), 0);
    EXPECT_EQ(FolderNames(local), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_TRUE(view.enabled[IDC_RETRANSFER_OK]);
    EXPECT_FALSE(view.enabled[IDC_RETRANSFER_CANCEL]);
    EXPECT_FALSE(logic->busy());
    // One report when the run begins and one when it ends. The first value tells whether a run is
    // on; the second is true at the end of this run and false after the failed one further down.
    EXPECT_EQ(runChanges, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    // The worker's lines only; the run writes none of its own.
    std::vector<std::pair<std::string, std::int32_t>> logged;
    // The copy is logged before the deletion for each file, so the waiting file goes only after
    // its copy has been made.
    for (int i = 0; i < 3; ++i)
        logged.insert(logged.end(), {{"CopyFile_OK = 1", 0}, {"DeleteFile_OK = 1", 0}});
    EXPECT_EQ(log.lines(), logged);

    // With the run over there is nothing left to stop, so no question comes.
    logic->OnCancel();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(view.ended, std::nullopt) << "キャンセル never closes";
    logic->OnOK();
    EXPECT_EQ(view.ended, IDOK);
}

// The operator cancels while the first of three files is on its way: a No
// changes nothing; a Yes lets that file finish and leaves the others; a
// second Cancel asks nothing.
TEST_F(ReTransferDialogLogicTest, CancelBetweenTwoFilesLeavesTheRest) {
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    // Holds the run at its first file, so that both answers fall while that file is under way.
    gate->Allow(0);
    Open(Template());
    timers.Advance(100ms);
    // busy() must be true first: a cancel before the run's start message is ignored, as the first
    // test shows.
    ASSERT_TRUE(PumpUntil([this] { return logic->busy(); }));
    ASSERT_TRUE(gate->WaitReached(1));

    boxes.Script(IDNO);
    logic->OnCancel();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kReTransferAskText);
    EXPECT_EQ(boxes.shown()[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(view.enabled[IDC_RETRANSFER_CANCEL]);
    // The No leaves the status as it was and the button enabled, so the operator can ask again.
    EXPECT_EQ(view.status(), "再転送処理開始");

    boxes.Script(IDYES);
    logic->OnCancel();
    EXPECT_FALSE(view.enabled[IDC_RETRANSFER_CANCEL]);
    EXPECT_EQ(view.status(), "キャンセル処理中");
    logic->OnCancel();
    // Two questions for three presses: the No, the Yes, and a third press that finds the cancel
    // already asked for.
    EXPECT_EQ(boxes.shown().size(), 2u) << "asked once more only";

    gate->Allow(1 << 30);
    ASSERT_TRUE(Ended());
    // The file held at the gate is finished with both its lines; the cancel takes effect before
    // the next file.
    EXPECT_EQ(view.lines, (std::vector<std::string>{Local("登録中：", kA), Local("登録しました：", kA)}));
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kB, kC}));
    EXPECT_EQ(view.status(), "再転送処理終了");
    EXPECT_TRUE(view.enabled[IDC_RETRANSFER_OK]);
    EXPECT_FALSE(logic->busy());
    // A run that was cancelled still ends with true, since the file it did handle went through.
    EXPECT_EQ(runChanges.back(), (std::pair<bool, bool>{false, true}));
    EXPECT_EQ(view.ended, std::nullopt);
}

// The capture file, a slot's file (or the automatic re-delivery's) and what
// is no recording are left with their lines, ahead of the run's lines.
TEST_F(ReTransferDialogLogicTest, FilesInUseAndOtherFilesAreLeftWithTheirLines) {
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    test::WriteBytes(temp / "notes.txt", "not a recording");
    // Three names are kept from the run for different reasons: C is being recorded, A is held, and
    // notes.txt is no recording. That leaves B.
    inUse.capturePath = (temp / kC).string();
    inUse.heldPaths = {(temp / kA).string()};
    // A mover at work elsewhere does not hold up the run; B is delivered all the same.
    inUse.moverRunning = true;
    Open(Template());
    timers.Advance(100ms);
    ASSERT_TRUE(Ended());
    // The skipped files come first, in name order, although B stands between A and C; the
    // delivered file's lines follow.
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              std::string("Local：配信中のため再転送しません：") + kA,
                              std::string("Local：録音中のため再転送しません：") + kC,
                              "Local：録音ファイルではないため再転送しません：notes.txt",
                              Local("登録中：", kB),
                              Local("登録しました：", kB),
                          }));
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kA, kC, "notes.txt"}));
}

// The recorder adds the file its automatic re-delivery is delivering to the
// files in use: the run leaves it to that delivery.
TEST_F(ReTransferDialogLogicTest, TheFileTheAutomaticReDeliveryIsDeliveringIsLeftToIt) {
    for (const char* name : {kA, kB}) WriteRecording(temp / name);
    // Declared before the re-delivery, which gets the settings by reference and so must not
    // outlive them.
    SettingValues settings;
    settings.RecFileLocalPcFolder = local.string();
    // A gate of its own, so the automatic delivery can stand still while the dialog's run passes
    // freely. It is shared because the mover's callbacks keep a copy of the pointer.
    auto autoGate = std::make_shared<test::MoverGate>();
    autoGate->Allow(0);
    AutoRetransfer automatic(AutoRetransfer::Parts{
        .log = log,
        .timers = timers,
        .tempFolder = temp,
        .settings = [&]() -> const SettingValues& { return settings; },
        .filesInUse = [] { return FilesInUse{}; },
        .moveRecFile =
            [autoGate](const RecFileInfoRecord& r) {
                // The gate sits after the local copy. While it holds, A is already in the target
                // folder but still in the temporary one, so the dialog's run does meet it.
                CKM7TMoveRecFile mover(CKM7TMoveRecFile::Options{
                    .afterLocalCopy = [autoGate](const RecFileInfoRecord&) { autoGate->Pass(); }});
                mover.SetRecord(r);
                return mover.MoveRecFile();
            },
    });
    automatic.Start();
    // From here the automatic delivery is known to have A in hand, which makes CurrentFile() below
    // certain.
    ASSERT_TRUE(autoGate->WaitReached(1));
    EXPECT_EQ(automatic.CurrentFile().string(), (temp / kA).string());

    inUse.heldPaths = {automatic.CurrentFile().string()};
    Open(Template());
    timers.Advance(100ms);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              std::string("Local：配信中のため再転送しません：") + kA,
                              Local("登録中：", kB),
                              Local("登録しました：", kB),
                          }));
    // Let go only after the dialog's run has ended, so the two deliveries overlapped for the whole
    // of that run.
    autoGate->Allow(1 << 30);
    ASSERT_TRUE(PumpUntil([&] { return !automatic.Busy(); }));
    // An idle re-delivery names no file, so nothing would be held back from a later run.
    EXPECT_EQ(automatic.CurrentFile().string(), "");
    EXPECT_EQ(FolderNames(local), (std::vector<std::string>{kA, kB}));
    EXPECT_TRUE(FolderNames(temp).empty());
}

TEST_F(ReTransferDialogLogicTest, AnUnreachableServerFailsEveryEntryAndKeepsEveryFile) {
    for (const char* name : {kA, kB}) WriteRecording(temp / name);
    // A subfolder is an entry too: on the way to the server it gets the same two lines as a file
    // and stays as well.
    fs::create_directories(temp / "folder");
    // Keeps what is written to stderr during the failed connections out of the test's output; the
    // text is taken below and dropped.
    testing::internal::CaptureStderr();
    Open(Template(kSaveFtp));
    timers.Advance(100ms);
    ASSERT_TRUE(Ended());
    testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (const std::string name : {kA, kB, "folder"})
        lines.insert(lines.end(), {"FTP：登録中：/rec/" + name, "FTP：登録エラー：/rec/" + name});
    EXPECT_EQ(view.lines, lines);
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kA, kB, "folder"}));
    // The last status but one: the failure of the last entry stays in the history, although the
    // end text has replaced it on the window.
    EXPECT_EQ(view.statuses.end()[-2], "ファイル転送エラー");
    EXPECT_EQ(view.status(), "再転送処理終了");
    // The run came to its end, but with false as its second value, unlike a cancelled run.
    EXPECT_EQ(runChanges.back(), (std::pair<bool, bool>{false, false}));
}

// Without a server address or without a thread there is no run: the window
// says why and can be closed; every file stays.
TEST_F(ReTransferDialogLogicTest, WithoutAnAddressOrAThreadNothingRunsAndOkCloses) {
    WriteRecording(temp / kA);
    // Hands over a thread that is already running and ignores the procedure it was given. The
    // logic's own attempt to start it then fails, and no delivery can run by accident.
    const auto resumedAlready = [](WorkerThread::Procedure) {
        auto thread = WorkerThread::Create([] { return 0u; });
        thread->Resume();
        return thread;
    };
    // The two ways to fail show differently: a missing address gives a line and the end status but
    // no box, a thread that fails gives a box but neither line nor status.
    const struct Case {
        const char* name;
        const char* address;
        std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> create;
        std::vector<std::string> boxTexts;
        std::vector<std::string> lines;
        std::vector<std::string> statuses;
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", WorkerThread::Create, {}, {kReTransferNoServerLine},
         {"再転送処理終了"}},
        {"no address", "", WorkerThread::Create, {}, {kReTransferNoServerLine}, {"再転送処理終了"}},
        {"not created", "127.0.0.1", [](WorkerThread::Procedure) { return nullptr; },
         {kReTransferCreateFailedText}, {}, {}},
        {"not started", "127.0.0.1", resumedAlready, {kReTransferStartFailedText}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place rather than made anew, because the logic holds a reference to this
        // view.
        view = FakeReTransferView{};
        // The boxes pile up over the cases, so this case's texts are those from this index on.
        const std::size_t boxesBefore = boxes.shown().size();
        const auto newBoxTexts = [&] {
            const auto texts = boxes.texts();
            return std::vector<std::string>(texts.begin() + static_cast<long>(boxesBefore),
                                            texts.end());
        };
        runChanges.clear();
        createThread = c.create;
        RecFileInfoRecord record = Template(kSaveFtp);
        record.szFtpIPAddress = c.address;
        Open(record);
        timers.Advance(100ms);
        // Delivers any message still waiting, so the checks for nothing shown are not merely too
        // early.
        test::PumpMessages();
        EXPECT_EQ(newBoxTexts(), c.boxTexts);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(view.statuses, c.statuses);
        EXPECT_TRUE(view.enabled[IDC_RETRANSFER_OK]);
        // No begin and no end is reported, so whoever listens never takes the program to be
        // delivering.
        EXPECT_TRUE(runChanges.empty());
        logic->OnCancel();
        EXPECT_EQ(newBoxTexts().size(), c.boxTexts.size()) << "nothing to cancel";
        logic->OnOK();
        EXPECT_EQ(view.ended, IDOK);
    }
    // Checked after all four cases: the one file has survived each failed start.
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{kA});
}

}  // namespace
}  // namespace km7t
