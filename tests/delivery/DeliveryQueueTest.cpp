// The delivery queue on the test thread as the main window: real mover
// threads, real files in temp folders, a scripted FTP uploader and virtual
// time for the waits of the UI thread.
#include <gtest/gtest.h>

#include <poll.h>

#include <condition_variable>
#include <future>

#include "MoverTestSupport.h"
#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/DeliveryQueue.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadBytes;
using test::WriteBytes;
using Kind = VirtualSleeper::Kind;

// Every message box the queue shows in these tests is expected to carry this caption, whatever the
// text.
constexpr const char* kCaption = "QVMKM7TRecorderEx";

// Gives each n its own recording name by placing the digit at the end of both time stamps, so
// Name(1) starts with "00123-20261214090001_20261214090001". Use a single digit, as a larger n
// would lengthen the stamps.
std::string Name(int n) {
    return "00123-2026121409000" + std::to_string(n) + "_2026121409000" + std::to_string(n) +
           "_00123_201_1_STEREO_test.wav";
}

// Shared setup for all the queue tests. The queue is built only at the first Start, so a test can
// change the worker, the thread creation and the sleeper beforehand. Results come back on two
// paths: through the callbacks, which fill the members below, and through messages that the test
// pumps from its window.
class DeliveryQueueTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path tempFolder = dir / "rectmp";
    fs::path localFolder = dir / "local";
    MemoryLogSink log;
    ScriptedMessageBox boxes;
    test::TestWindow window;
    VirtualSleeper sleeper;
    // Held by shared_ptr because the fake uploaders made on the mover threads use the same script
    // that the test fills in and reads.
    std::shared_ptr<test::FtpScript> ftp = std::make_shared<test::FtpScript>();
    SettingValues settings;

    std::vector<std::string> statusTexts;
    std::vector<std::string> saveInfo;
    int raised = 0;
    // Read through a callback whenever the queue asks, so a test can set it at any time before the
    // decision is taken.
    bool forcedRegistration = false;
    bool registrationFailed = false;
    // Here and in autoAllowed, -1 means that the queue has not called the callback. The forced
    // termination test relies on this to show that the recorder's state was left alone.
    int recordingState = -1;
    int autoAllowed = -1;
    // What the mover threads run; replaced by a test before its first start.
    std::function<int(const RecFileInfoRecord&)> worker = [this](const RecFileInfoRecord& r) {
        CKM7TMoveRecFile mover(CKM7TMoveRecFile::Options{.makeUploader = test::FakeFactory(ftp)});
        mover.SetRecord(r);
        return mover.MoveRecFile();
    };
    // Empty unless a test sets it. It is handed over as it stands when the queue is built, so set
    // it before the first Start; the worker, in contrast, is looked up each time a mover runs.
    std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread;
    std::unique_ptr<DeliveryQueue> queue;
    // Each mover's end as told: {delivered, a slot still in use}.
    std::vector<std::pair<bool, bool>> moversEnded;

    void SetUp() override {
        fs::create_directories(tempFolder);
        fs::create_directories(localFolder);
        settings.FtpIPAddress = "127.0.0.1";
        settings.FtpFolder = "/rec";
        settings.FtpPassword = "s3cret-pw";
        // Movers only post messages. The queue handles them here, on the test thread, while the
        // window is being pumped, so no slot changes state between two pumps because of a finished
        // mover.
        window.handler = [this](const Message& m) {
            if (m.message == WM_KM7T_MOVE_STATUS) queue->OnMoveRecFileStatus(m.wParam, m.lParam);
        };
    }
    // The callbacks write into members of this fixture, and moversEnded is declared after queue
    // and would be destroyed before it. Ending the queue here keeps every target of a callback
    // alive until the queue is gone.
    void TearDown() override { queue.reset(); }

    // The parts are given by position and must follow the order of their declaration. Several
    // neighbours have the same signature, such as the two text callbacks or the two that take an
    // int, so swapping them would still compile and only mix up the results.
    void MakeQueue() {
        queue = std::make_unique<DeliveryQueue>(DeliveryQueue::Parts{
            boxes,
            log,
            sleeper,
            [this](std::string_view t) { statusTexts.emplace_back(t); },
            [this](std::string_view t) { saveInfo.emplace_back(t); },
            [this] { ++raised; },
            [this] { return forcedRegistration; },
            [this] { registrationFailed = true; },
            [this](int s) { recordingState = s; },
            [this](int a) { autoAllowed = a; },
            [this](const RecFileInfoRecord& r) { return worker(r); },
            createThread,
            [this](bool delivered) { moversEnded.push_back({delivered, queue->AnyBusy()}); },
        });
    }

    // Queues recording n and returns the queue's own result, which is 0 when the mover was started
    // and -1 when not. It overwrites settings.SaveLocation each time, so pass the location as an
    // argument instead of setting it beforehand.
    int Start(int n, std::int32_t saveLocation = kSaveLocal) {
        if (!queue) MakeQueue();
        // The file has to exist before the call below, because the mover may open it on its own
        // thread before StartMoveRecFile returns.
        WriteBytes(tempFolder / Name(n), "recording " + std::to_string(n));
        settings.SaveLocation = saveLocation;
        return queue->StartMoveRecFile((tempFolder / Name(n)).string(),
                                       (localFolder / Name(n)).string(), Name(n), settings,
                                       window.hwnd());
    }
    // Pumping is what makes progress here: a mover's last status frees its slot only when the
    // window hands it to the queue. It returns false when the slots are still busy as the pump
    // gives up.
    bool PumpUntilIdle() {
        return window.PumpUntil([this] { return !queue->AnyBusy(); });
    }
    std::vector<std::string> QueueLog() const {
        // Without the workers' own lines, which interleave with the window's.
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of a line, so a line that merely
        // mentions one of these words further on is kept.
        for (const auto& [text, number] : log.lines())
            if (text.rfind("CopyFile", 0) != 0 && text.rfind("DeleteFile", 0) != 0)
                out.push_back(text);
        return out;
    }
    // Compares the whole line and ignores its number. As the log is never cleared, a line from an
    // earlier delivery in the same test counts too.
    bool Logged(const std::string& text) const {
        for (const auto& line : log.lines())
            if (line.first == text) return true;
        return false;
    }
};

// Lets `count` mover threads in only together: proves they run at once.
class Rendezvous {
public:
    explicit Rendezvous(int count) : m_left(count) {}
    bool Arrive() {
        std::unique_lock lock(m_mutex);
        // With a count of 2, the first arrival takes m_left to 1 and waits; the second takes it to
        // 0, wakes the first and finds its own condition already met. Any later arrival goes below
        // 0 and passes at once, hence the "<= 0" in the wait.
        if (--m_left == 0) m_cv.notify_all();
        // The limit of 5 s turns movers that run one after the other into a false result instead
        // of a hang.
        return m_cv.wait_for(lock, 5s, [this] { return m_left <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_left;
};

TEST_F(DeliveryQueueTest, TwoQuickRegistrationsRunTwoThreadsAndAThirdReusesSlot0) {
    Rendezvous both(2);
    std::atomic<int> together{0};
    // A copy, because worker is replaced on the next line; calling worker from inside the
    // replacement would call itself without end.
    auto real = worker;
    worker = [&, real](const RecFileInfoRecord& r) {
        // The third recording runs alone once the first two have met. It would pass the rendezvous
        // at once and raise the count to 3, so it is left out.
        if (r.szFileName != Name(3) && both.Arrive()) ++together;
        return real(r);
    };

    ASSERT_EQ(Start(1), 0);
    // Slot 0 cannot be free at this point, since no message has been pumped since the first start.
    // The second recording therefore has to take a new slot.
    ASSERT_EQ(Start(2), 0);
    ASSERT_EQ(queue->records().size(), 2u);
    EXPECT_EQ(queue->threadCount(), 2u);
    EXPECT_TRUE(queue->HasThread(0));
    EXPECT_TRUE(queue->HasThread(1));
    EXPECT_EQ(queue->records()[1].nIndex, 1);
    EXPECT_TRUE(queue->AnyBusy());

    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(together.load(), 2) << "both deliveries ran at the same time";
    for (int n : {1, 2}) {
        EXPECT_EQ(ReadBytes(localFolder / Name(n)), "recording " + std::to_string(n));
        EXPECT_FALSE(fs::exists(tempFolder / Name(n)));
    }
    EXPECT_FALSE(queue->HasThread(0));
    EXPECT_FALSE(queue->HasThread(1));
    // Both recordings were appended, so the line about overwriting a free slot must not exist yet.
    // This also makes the same check after the third start meaningful.
    EXPECT_FALSE(Logged("使用可能インデックスに上書き m_vecRecFileInfo[Index 0]"));

    ASSERT_EQ(Start(3), 0);
    EXPECT_EQ(queue->records().size(), 2u) << "slot 0 reused, nothing appended";
    EXPECT_EQ(queue->records()[0].szFileName, Name(3));
    EXPECT_EQ(queue->records()[0].bIsReady, 0);
    EXPECT_TRUE(Logged("使用可能インデックスに上書き m_vecRecFileInfo[Index 0]"));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(ReadBytes(localFolder / Name(3)), "recording 3");

    // The window keeps its statuses for the whole test, so slot 0 shows two full runs, recordings
    // 1 and 3, while slot 1 shows one.
    EXPECT_EQ(window.Statuses(0),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit,
                                   STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_EQ(window.Statuses(1),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DeliveryQueueTest, ALocalDeliveryShowsAndLogsEveryStepInOrder) {
    ASSERT_EQ(Start(1), 0);
    // Checked before any pumping: the status text is set by the start itself, not by the mover's
    // first message.
    EXPECT_EQ(statusTexts, std::vector<std::string>{"録音ファイル移動中"});
    ASSERT_TRUE(PumpUntilIdle());

    const std::string local = (localFolder / Name(1)).string();
    EXPECT_EQ(saveInfo, (std::vector<std::string>{"(親) Local：登録中：" + local,
                                                  "Local：登録しました。" + local}));
    EXPECT_EQ(QueueLog(),
              (std::vector<std::string>{
                  "登録スレッド開始",
                  "(親) 録音ファイル移動スレッドメッセージ受信：処理開始 Index = 0 "
                  ":STAT_KM7T_MoveRecFieStart",
                  "(親) Local：登録中：" + local,
                  "録音ファイル移動スレッドメッセージ受信：処理終了 Index = 0 "
                  ":STAT_KM7T_MoveRecFieQuit",
                  "Local：登録しました。" + local,
                  "録音ファイル移動スレッド終了 Index = 0",
                  "m_vecRecFileInfo[Index 0].bIsReady",
              }));
    // The worker's own lines come before its result was handled.
    const auto lines = log.lines();
    // Gives the position of a line, or the number of lines when it is missing. A missing line on
    // the left of EXPECT_LT thus fails, and the exact list above already proves that the last line
    // compared is there.
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].first == text) return i;
        return lines.size();
    };
    // The source may be deleted only after the copy has succeeded, or a failed copy would lose the
    // recording.
    EXPECT_LT(at("CopyFile_OK = 1"), at("DeleteFile_OK = 1"));
    EXPECT_LT(at("DeleteFile_OK = 1"), at("Local：登録しました。" + local));
    // The thread ended at once: no long wait, far from a forced termination.
    for (const auto& call : sleeper.calls()) EXPECT_EQ(call.kind, Kind::kSleep);
    // 6400 ms is what the queue spends before it gives up on a thread: 7 sleeps of 200 ms and one
    // wait of 5000 ms.
    EXPECT_LT(sleeper.elapsed(), 6400ms);
    EXPECT_EQ(queue->records()[0].bIsReady, 1);
}

TEST_F(DeliveryQueueTest, AnFtpDeliveryShowsFolderAndNameAndKeepsNoPassword) {
    ASSERT_EQ(Start(1, kSaveFtp), 0);
    EXPECT_TRUE(queue->records()[0].szFtpPassword.empty()) << "only the thread's copy has it";
    ASSERT_TRUE(PumpUntilIdle());

    EXPECT_EQ(saveInfo, (std::vector<std::string>{"FTP：登録中：/rec/" + Name(1),
                                                  "FTP：登録しました。/rec/" + Name(1)}));
    EXPECT_EQ(ftp->password, "s3cret-pw");
    EXPECT_EQ(ftp->uploaded[Name(1)], "recording 1");
    EXPECT_FALSE(fs::exists(tempFolder / Name(1)));
    // Looks at every line, those of the mover included, because the mover is the one that holds
    // the password.
    for (const auto& [text, number] : log.lines())
        EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
}

// The server folder and the name are joined by one "/" in the texts; the
// folder reaches the server as it is set.
TEST_F(DeliveryQueueTest, FtpTextsJoinFolderAndNameWithOneSeparator) {
    // "/" must give "/" plus the name and not "//", "/rec" gains a separator, and "/rec/" keeps
    // the one it has.
    const struct Case {
        const char* folder;
        const char* shown;  // before the name
    } cases[] = {{"/", "/"}, {"/rec", "/rec/"}, {"/rec/", "/rec/"}, {"/a/b", "/a/b/"}};
    // Each case uses its own number. "/rec" and "/rec/" lead to the same text, so with a shared
    // name the log line of one case would satisfy the check of the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        settings.FtpFolder = c.folder;
        // Both lists grow over the life of the fixture, and the checks below expect the entries of
        // one case only.
        saveInfo.clear();
        ftp->calls.clear();
        ASSERT_EQ(Start(++n, kSaveFtp), 0);
        ASSERT_TRUE(PumpUntilIdle());
        const std::string shown = c.shown + Name(n);
        EXPECT_EQ(saveInfo, (std::vector<std::string>{"FTP：登録中：" + shown,
                                                      "FTP：登録しました。" + shown}));
        EXPECT_TRUE(Logged("FTP：登録しました。" + shown));
        const auto calls = ftp->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("ChangeDir ") + c.folder),
                  calls.end())
            << "the command keeps the folder as set";
    }
}

// One way for a delivery to fail, with the status the mover must report. localTexts chooses both
// the wording and the target shown: the local path, or the server folder with the name.
struct ErrorCase {
    const char* name;
    std::int32_t saveLocation;
    const char* failingStep;  // of the fake uploader; nullptr: none
    bool removeLocalFolder;
    LPARAM status;
    bool localTexts;
};

class DeliveryErrorTest : public DeliveryQueueTest,
                          public ::testing::WithParamInterface<ErrorCase> {};

// A failed delivery shows only in the save information and the log; the
// file stays and the slot is free again.
TEST_P(DeliveryErrorTest, ShowsTheErrorFreesTheSlotAndKeepsTheFile) {
    const ErrorCase& c = GetParam();
    if (c.failingStep) ftp->results[c.failingStep] = -1;
    if (c.removeLocalFolder) fs::remove_all(localFolder);

    ASSERT_EQ(Start(1, c.saveLocation), 0);
    ASSERT_TRUE(PumpUntilIdle());

    // An error status takes the place of the quit status. It must end the mover on its own, as no
    // second message follows.
    EXPECT_EQ(window.Statuses(0), (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, c.status}));
    const std::string target =
        c.localTexts ? (localFolder / Name(1)).string() : "/rec/" + Name(1);
    const std::string shown = (c.localTexts ? "Local：登録エラー。" : "FTP：登録エラー。") + target;
    ASSERT_EQ(saveInfo.size(), 2u);
    EXPECT_EQ(saveInfo.back(), shown);
    std::vector<std::string> tail = QueueLog();
    // Keeps the last five lines, from the error message on. The lines of the start before them are
    // the same as for a delivery that succeeds and are checked there.
    tail.erase(tail.begin(), tail.end() - 5);
    // The message names the Err0 status for every error, and only ErrCode, in decimal, tells them
    // apart. The line for the ended thread is expected twice, before and after the slot becomes
    // ready, whereas a successful delivery logs it once.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "録音ファイル移動スレッドメッセージ受信：移動エラー Index = 0 "
                        ":STAT_KM7T_MoveRecFieErr0 ErrCode = " +
                            std::to_string(c.status),
                        shown,
                        "録音ファイル移動スレッド終了 Index = 0",
                        "m_vecRecFileInfo[Index 0].bIsReady",
                        "録音ファイル移動スレッド終了 Index = 0",
                    }));
    EXPECT_EQ(ReadBytes(tempFolder / Name(1)), "recording 1");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(queue->HasThread(0));

    // The window goes on: the next registration reuses the slot.
    fs::create_directories(localFolder);
    // Together with the folder created again, this removes the cause of the first failure, so a
    // second failure could only come from the slot.
    ftp->results.clear();
    ASSERT_EQ(Start(2, kSaveLocal), 0);
    EXPECT_EQ(queue->records().size(), 1u);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(ReadBytes(localFolder / Name(2)), "recording 2");
}

// The location 2 stands for a value that is neither local nor FTP; it must end with the general
// error and the FTP texts. The lambda makes the test names, for which GoogleTest accepts only
// letters, digits and underscores, each used once.
INSTANTIATE_TEST_SUITE_P(
    Delivery, DeliveryErrorTest,
    ::testing::Values(
        ErrorCase{"LocalFolderMissing", kSaveLocal, nullptr, true, STAT_KM7T_MoveRecFieErr0, true},
        ErrorCase{"FtpConnect", kSaveFtp, "Connect", false, STAT_KM7T_MoveRecFieErrConnect, false},
        ErrorCase{"FtpCwd", kSaveFtp, "ChangeDir", false, STAT_KM7T_MoveRecFieErrCwd, false},
        ErrorCase{"FtpStor", kSaveFtp, "PutFile", false, STAT_KM7T_MoveRecFieErrStor, false},
        ErrorCase{"FtpClose", kSaveFtp, "Close", false, STAT_KM7T_MoveRecFieErrClose, false},
        ErrorCase{"UnknownSaveLocation", 2, nullptr, false, STAT_KM7T_MoveRecFieErr0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The re-delivery waits for the movers: it learns of each end, with its
// result, once the slot is free, and which files the slots hold meanwhile.
TEST_F(DeliveryQueueTest, TellsEachEndedMoverWithItsResultOnceItsSlotIsFree) {
    ASSERT_EQ(Start(1), 0);
    EXPECT_EQ(queue->HeldFiles(), std::vector<std::string>{(tempFolder / Name(1)).string()});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(queue->HeldFiles().empty());

    ftp->results["Connect"] = -1;
    ASSERT_EQ(Start(2, kSaveFtp), 0);
    ASSERT_TRUE(PumpUntilIdle());
    // The second value is sampled inside the callback. If the queue told of the end before freeing
    // the slot, the pairs would read {true, true} and {false, true}.
    EXPECT_EQ(moversEnded, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

TEST_F(DeliveryQueueTest, OtherCodesAndIndexesAreIgnoredAndStopIsOnlyLogged) {
    ASSERT_EQ(Start(1), 0);
    ASSERT_TRUE(PumpUntilIdle());
    // Ignored means without a trace, so the number of log lines must not change. The calls go
    // straight to the queue, without the window, and index 5 lies beyond the single record.
    const auto before = log.lines().size();
    queue->OnMoveRecFileStatus(5, STAT_KM7T_MoveRecFieQuit);
    queue->OnMoveRecFileStatus(0, 0x8148);
    queue->OnMoveRecFileStatus(0, 0x8136);
    EXPECT_EQ(log.lines().size(), before);
    queue->OnMoveRecFileStatus(0, STAT_KM7T_MoveRecFieStop);
    EXPECT_EQ(log.lines().back().first, "録音ファイル移動処理停止");
    // Still the two texts of the finished delivery, in progress and done: neither the stray codes
    // nor the stop adds one.
    EXPECT_EQ(saveInfo.size(), 2u);
}

struct StartFailureCase {
    const char* name;
    bool resumeFails;  // else creation fails
    std::string text;
};

class StartFailureTest : public DeliveryQueueTest,
                         public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailureTest, ShowsItsMessageAndBlocksTheQueueUntilRestart) {
    const StartFailureCase& c = GetParam();
    // Has to be set before Start builds the queue. A null thread plays the failed creation; a
    // thread that is already running makes the queue's own Resume fail.
    createThread = [&c](WorkerThread::Procedure procedure) -> std::unique_ptr<WorkerThread> {
        if (!c.resumeFails) return nullptr;
        auto thread = WorkerThread::Create(std::move(procedure));
        thread->Resume();  // the queue's own Resume then fails
        return thread;
    };
    // In the "Start" case the thread really runs, as it was resumed above. This worker posts
    // nothing, so no status can free the slot and hide the failure.
    worker = [](const RecFileInfoRecord&) { return 0; };

    EXPECT_EQ(Start(1), -1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, c.text);
    EXPECT_EQ(boxes.shown()[0].caption, kCaption);
    EXPECT_EQ(log.lines().back(), std::make_pair(c.text, -1));
    // The line is written between creation and resuming, so it appears only when there was a
    // thread to resume.
    EXPECT_EQ(Logged("登録スレッド開始"), c.resumeFails);
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_TRUE(queue->AnyBusy()) << "the slot stays in use";

    // The two sequences now differ in length: nothing is queued any more.
    EXPECT_EQ(Start(2), -1);
    const std::string mismatch =
        "録音ファイル移動モニタースレッドで、データリスト数に矛盾が発生しました。\r\n"
        "アプリを再起動してください。";
    EXPECT_EQ(boxes.shown().back().text, mismatch);
    EXPECT_EQ(log.lines().back(), std::make_pair(mismatch, -1));
    // The refused registration must leave no record behind, or each further attempt would widen
    // the mismatch.
    EXPECT_EQ(queue->records().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, StartFailureTest,
    ::testing::Values(
        StartFailureCase{"Creation", false, "録音ファイル移動モニタースレッドの作成に失敗しました。"},
        StartFailureCase{"Start", true, "録音ファイル移動モニタースレッドの起動に失敗しました。"}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of the queue stops what still runs: a mover that watches the stop
// (as an upload does) is waited for and its last line still reaches the
// log; one that does not is abandoned once the grace has run out, and what
// it writes later is dropped.
TEST_F(DeliveryQueueTest, TheEndStopsRunningMoversAndWaitsForThemWithinTheGrace) {
    sleeper = VirtualSleeper(10ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Tells the test that the abandoned mover has written its line. Without it, the check that the
    // line is absent could pass merely because it came too early.
    std::promise<void> lateLineWritten;
    worker = [&, released](const RecFileInfoRecord& r) {
        if (r.szFileName == Name(1)) {
            // Wakes as soon as the stop is requested. The limit of 10 s keeps the test from
            // hanging if the request never comes.
            pollfd p{r.pStop->Fd(), POLLIN, 0};
            ::poll(&p, 1, 10000);
            r.pControl->WriteLog("stopped " + r.szFileName, -1);
        } else {
            // Does not look at the stop at all, so the queue has to give up on this mover.
            released.wait();
            r.pControl->WriteLog("late " + r.szFileName, -1);
            lateLineWritten.set_value();
        }
        return -1;
    };
    ASSERT_EQ(Start(1), 0);
    ASSERT_EQ(Start(2), 0);

    queue.reset();
    // Only after the queue is gone, so that the late line is certain to be written after the mover
    // was abandoned.
    release.set_value();
    ASSERT_EQ(lateLineWritten.get_future().wait_for(5s), std::future_status::ready);

    EXPECT_TRUE(Logged("stopped " + Name(1)));
    EXPECT_FALSE(Logged("late " + Name(2)));
    const auto& calls = sleeper.calls();
    // One wait for each thread, the second with what is left: if the first mover takes 3 ms to
    // end, the second gets the grace less 3 ms, not a full grace of its own.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (VirtualSleeper::Call{Kind::kWaitThread, kShutdownGrace}));
    EXPECT_EQ(calls[1].kind, Kind::kWaitThread);
    // What the first thread left of the grace (it ended at once).
    EXPECT_GE(calls[1].duration, kShutdownGrace - 100ms);
    EXPECT_LE(sleeper.elapsed(), kShutdownGrace) << "all threads together wait at most the grace";
}

// A mover whose worker reports and then never returns: its thread does not
// end on the quit message and is abandoned after about 6.4 s (virtual).
struct ForcedCase {
    const char* name;
    bool forcedRegistration;
    std::string text;  // with TEMP for the temporary folder
};

// Runs the same stuck mover with and without a forced registration. With it, recording continues
// in a new slot; without it, the recorder is told to end.
class ForcedTerminationTest : public DeliveryQueueTest,
                              public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(ForcedTerminationTest, AbandonsTheThreadAndWarns) {
    const ForcedCase& c = GetParam();
    forcedRegistration = c.forcedRegistration;
    sleeper = VirtualSleeper(10ms);
    // Posts the statuses itself, with index 0, which is right only because the test queues a
    // single recording at first. Nobody fulfils the promise, so the thread stays blocked after a
    // regular quit message.
    worker = [](const RecFileInfoRecord& r) {
        PostMessage(r.hWndNotify, WM_KM7T_MOVE_STATUS, 0, STAT_KM7T_MoveRecFieStart);
        PostMessage(r.hWndNotify, WM_KM7T_MOVE_STATUS, 0, STAT_KM7T_MoveRecFieQuit);
        std::promise<void> never;
        never.get_future().wait();
        return 0;
    };
    ASSERT_EQ(Start(1), 0);
    // Waits for the message box instead of idle slots, because this slot is never marked ready
    // again.
    ASSERT_TRUE(window.PumpUntil([&] { return !boxes.shown().empty(); }));
    // Delivers what was posted while the box was being shown, so that the search through the
    // received messages below sees all of it.
    window.PumpPending();

    // 7 checks 200 ms apart, then the 5000 ms wait: 6.4 s before giving up.
    std::vector<VirtualSleeper::Call> expected(7, {Kind::kSleep, 200ms});
    expected.push_back({Kind::kWaitThread, 5000ms});
    // A forced registration sleeps once more after giving up, which makes 6.6 s in total.
    if (c.forcedRegistration) expected.push_back({Kind::kSleep, 200ms});
    EXPECT_EQ(sleeper.calls(), expected);

    std::string text = c.text;
    // The table of cases is built before the fixture has its temporary folder, so the path is put
    // in here.
    text.replace(text.find("TEMP"), 4, tempFolder.string());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text);
    EXPECT_EQ(boxes.shown()[0].caption, kCaption);
    EXPECT_EQ(boxes.shown()[0].type, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(Logged("登録スレッドを強制終了しました。"));
    EXPECT_EQ(queue->records()[0].bIsReady, 0) << "an abandoned thread's slot is never reused";
    EXPECT_FALSE(Logged("m_vecRecFileInfo[Index 0].bIsReady"));

    bool abortPosted = false;
    for (const Message& m : window.received())
        if (m.message == WM_APP + 100 && m.lParam == 0x80F6) abortPosted = true;

    if (c.forcedRegistration) {
        EXPECT_TRUE(registrationFailed);
        EXPECT_EQ(recordingState, -1);
        EXPECT_EQ(autoAllowed, -1);
        EXPECT_FALSE(abortPosted);
        EXPECT_FALSE(queue->HasThread(0));
        EXPECT_EQ(log.lines().back().first, "録音ファイル移動スレッド終了 Index = 0");
        // Recording goes on: the next registration takes a new slot.
        worker = [](const RecFileInfoRecord&) { return 0; };
        EXPECT_EQ(Start(2), 0);
        // Slot 0 is not ready, so a record is appended. After an ordinary error the same step
        // reuses the slot and the size stays 1.
        EXPECT_EQ(queue->records().size(), 2u);
    } else {
        EXPECT_FALSE(registrationFailed);
        EXPECT_EQ(recordingState, 3);
        EXPECT_EQ(autoAllowed, 0);
        EXPECT_TRUE(abortPosted);
        // Nothing follows the termination line here, whereas the forced registration goes on to
        // log the end of the thread.
        EXPECT_EQ(log.lines().back().first, "登録スレッドを強制終了しました。");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, ForcedTerminationTest,
    ::testing::Values(
        ForcedCase{"ForcedRegistration", true,
                   "登録エラー\r\n１つ前の録音ファイルはTEMPに保存されます。\r\n録音は開始します。"
                   "OKボタンを押下しますとメッセージが閉じます。"},
        ForcedCase{"EndsTheRecorder", false,
                   "登録エラー\r\n録音ファイルはTEMPに保存されます。\r\nOKボタンを押下しますとAP"
                   "が終了します。\r\nその後、KM - 7Tを抜き差し後、APを起動してください。"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace km7t
