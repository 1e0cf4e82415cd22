// The automatic re-delivery on the test thread as the UI thread: its
// schedule on the virtual clock, real recordings in temp folders, real worker
// threads running the real mover (local copies, a scripted FTP uploader).
#include <gtest/gtest.h>

#include <mutex>

#include "MoverTestSupport.h"
#include "delivery/AutoRetransfer.h"
#include "delivery/CKM7TMoveRecFile.h"
#include "platform/VirtualTimerService.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FolderNames;
using test::WriteRecording;

constexpr const char* kA = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
constexpr const char* kB = "00123-20261214091000_20261214091000_123_201_1_STEREO_test.wav";
constexpr const char* kC = "00123-20261214092000_20261214092000_123_201_1_STEREO_test.wav";

class AutoRetransferTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path temp = dir / "rectmp";
    fs::path local = dir / "local";
    MemoryLogSink log;
    VirtualTimerService timers;
    SettingValues settings;
    FilesInUse inUse;
    std::shared_ptr<test::FtpScript> ftp = std::make_shared<test::FtpScript>();
    std::mutex mutex;
    std::vector<std::string> attempted;  // names, in the order the worker got them
    std::unique_ptr<AutoRetransfer> retransfer;

    void SetUp() override {
        fs::create_directories(temp);
        fs::create_directories(local);
        settings.RecFileLocalPcFolder = local.string();
        settings.FtpIPAddress = "127.0.0.1";
        settings.FtpFolder = "/rec";
        settings.FtpPassword = "s3cret-pw";
    }
    void TearDown() override { retransfer.reset(); }

    void Make() {
        retransfer = std::make_unique<AutoRetransfer>(AutoRetransfer::Parts{
            log,
            timers,
            temp,
            [this]() -> const SettingValues& { return settings; },
            [this] { return inUse; },
            {},
            [this](const RecFileInfoRecord& r) {
                {
                    std::lock_guard lock(mutex);
                    attempted.push_back(r.szFileName);
                }
                CKM7TMoveRecFile mover(CKM7TMoveRecFile::Options{.makeUploader = test::FakeFactory(ftp)});
                mover.SetRecord(r);
                return mover.MoveRecFile();
            },
        });
    }
    void FtpDown(bool down) {
        std::lock_guard lock(ftp->mutex);
        if (down)
            ftp->results["Connect"] = -1;
        else
            ftp->results.erase("Connect");
    }

    // Handles the worker's statuses until no delivery runs (real time, for
    // the worker thread only; the schedule is the virtual clock's).
    void Settle() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (retransfer->Busy()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "a delivery did not end";
            Message msg;
            if (GetMessage(msg, 100ms) == GetMessageResult::kMessage) DispatchMessage(msg);
        }
        test::PumpMessages();
    }
    void Elapse(std::chrono::milliseconds by) {
        timers.Advance(by);
        Settle();
    }
    std::optional<std::chrono::milliseconds> DueIn() const {
        return timers.DueIn(retransfer->hwnd(), kRetransferTimerId);
    }
    std::size_t Attempts() {
        std::lock_guard lock(mutex);
        return attempted.size();
    }
    std::vector<std::string> Attempted() {
        std::lock_guard lock(mutex);
        return attempted;
    }
    bool Logged(const std::string& text, std::int32_t number = 0) const {
        for (const auto& line : log.lines())
            if (line == std::make_pair(text, number)) return true;
        return false;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& line : log.lines()) n += line.first == text;
        return n;
    }
    static std::string FailedText(int minutes, const std::string& name) {
        return "未配信ファイルの再配信に失敗しました。次回 " + std::to_string(minutes) + " 分後：" +
               name;
    }
};

// Start-up tries at once; each failure waits twice as long as the one
// before, up to an hour; a success resets the wait.
TEST_F(AutoRetransferTest, FailuresBackOffUpToAnHourAndASuccessResetsTheWait) {
    WriteRecording(temp / kA);
    settings.SaveLocation = kSaveFtp;
    FtpDown(true);
    Make();
    retransfer->Start();
    Settle();
    EXPECT_TRUE(Logged("未配信ファイルの再配信を開始します。1 件"));
    EXPECT_TRUE(Logged(FailedText(1, kA), -1));

    std::size_t tries = 1;
    for (const int minutes : {1, 2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(minutes);
        ASSERT_EQ(DueIn(), std::chrono::minutes(minutes));
        Elapse(std::chrono::minutes(minutes) - 1ms);
        EXPECT_EQ(Attempts(), tries) << "not before its time";
        Elapse(1ms);
        EXPECT_EQ(Attempts(), ++tries);
        EXPECT_TRUE(Logged(FailedText(std::min(minutes * 2, 60), kA), -1));
    }

    FtpDown(false);
    Elapse(60min);
    EXPECT_EQ(ftp->uploaded[kA], test::WavBytes());
    EXPECT_TRUE(FolderNames(temp).empty());
    EXPECT_TRUE(Logged("未配信ファイルを再配信しました。" + std::string(kA)));
    EXPECT_EQ(DueIn(), std::nullopt) << "nothing waits: no timer";
    EXPECT_EQ(retransfer->nextDelay(), 1min);

    // The next failure, here one of the delivery queue, starts again at 1.
    WriteRecording(temp / kB);
    FtpDown(true);
    retransfer->OnMoverEnded(false);
    EXPECT_TRUE(Logged("録音ファイルの配信に失敗したため、1 分後に再配信します。"));
    EXPECT_EQ(DueIn(), 1min);
    Elapse(1min);
    EXPECT_EQ(Attempted().back(), kB);
    EXPECT_EQ(DueIn(), 2min);
}

// A delivery of the queue that succeeded says the destination is back: the
// waiting files go at once, not when the timer would have run out.
TEST_F(AutoRetransferTest, ASuccessfulDeliveryOfTheQueueRetriesAtOnce) {
    WriteRecording(temp / kA);
    WriteRecording(temp / kB);
    settings.SaveLocation = kSaveFtp;
    FtpDown(true);
    Make();
    retransfer->Start();
    Settle();
    Elapse(1min);
    Elapse(2min);
    ASSERT_EQ(DueIn(), 4min);
    ASSERT_EQ(Attempted(), (std::vector<std::string>{kA, kB, kA}))
        << "the file that failed goes after the one not yet tried";

    FtpDown(false);
    const auto now = timers.Now();
    retransfer->OnMoverEnded(true);
    Settle();
    EXPECT_EQ(timers.Now(), now);
    EXPECT_EQ(ftp->uploaded.size(), 2u);
    EXPECT_TRUE(FolderNames(temp).empty());
    EXPECT_EQ(DueIn(), std::nullopt);
    // A failed delivery of the queue while a retry is set leaves it as it is.
    FtpDown(true);
    WriteRecording(temp / kC);
    retransfer->OnMoverEnded(false);
    EXPECT_EQ(DueIn(), 1min);
    Elapse(30s);
    retransfer->OnMoverEnded(false);
    EXPECT_EQ(DueIn(), 30s);
}

// The queue's movers deliver to the same destination: nothing starts while
// one runs, and a pass under way waits for them between two files.
TEST_F(AutoRetransferTest, NothingStartsWhileAMoverOfTheQueueRuns) {
    WriteRecording(temp / kA);
    WriteRecording(temp / kB);
    settings.SaveLocation = kSaveLocal;
    inUse.moverRunning = true;
    Make();
    retransfer->Start();
    Elapse(3h);
    EXPECT_EQ(Attempts(), 0u);
    EXPECT_TRUE(log.lines().empty());

    // The mover ends (even a failed one): the start-up pass is due and runs.
    inUse.moverRunning = false;
    retransfer->OnMoverEnded(false);
    EXPECT_TRUE(retransfer->Busy());
    inUse.moverRunning = true;  // a new recording's mover starts meanwhile
    Settle();
    EXPECT_EQ(Attempted(), std::vector<std::string>{kA});
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{kB}) << "the pass waits";
    EXPECT_EQ(DueIn(), std::nullopt);

    inUse.moverRunning = false;
    retransfer->OnMoverEnded(true);
    Settle();
    EXPECT_EQ(Attempted(), (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(FolderNames(local), (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(Count("未配信ファイルの再配信を開始します。2 件"), 1) << "one pass, paused once";
}

// The recording in progress (also while it awaits registration) and the
// files the queue's slots hold are never touched; what is not a recording is
// left alone and said once. A crash's file goes under its capture name.
TEST_F(AutoRetransferTest, TheCaptureFileAndTheSlotsFilesAreLeftAndOtherFilesSaidOnce) {
    const std::string capture = "00123-20261214093000_20261214093000_123_201_1_STEREO_.wav";
    WriteRecording(temp / kA);  // left by a crash: its capture name
    WriteRecording(temp / capture, 0);
    WriteRecording(temp / kB);
    test::WriteBytes(temp / "notes.txt", "not a recording");
    test::WriteBytes(temp / "short.wav", "RIFF");
    inUse.capturePath = (temp / capture).string();
    inUse.heldPaths = {(temp / kB).string()};
    settings.SaveLocation = kSaveLocal;
    Make();
    retransfer->Start();
    Settle();
    EXPECT_EQ(Attempted(), std::vector<std::string>{kA});
    EXPECT_EQ(FolderNames(local), std::vector<std::string>{kA});
    EXPECT_EQ(FolderNames(temp),
              (std::vector<std::string>{kB, capture, "notes.txt", "short.wav"}));
    EXPECT_TRUE(Logged("未配信ファイルの再配信を開始します。1 件"));
    EXPECT_TRUE(Logged("録音ファイルではないため再配信しません。notes.txt", -1));
    EXPECT_TRUE(Logged("録音ファイルではないため再配信しません。short.wav", -1));
    EXPECT_TRUE(Logged("CopyFile_OK = 1")) << "the mover's own lines";

    // The slot's delivery ends; the recording is registered and delivered
    // by the queue, so the capture name is free.
    fs::remove(temp / kB);
    inUse = {};
    retransfer->OnMoverEnded(true);
    Settle();
    EXPECT_EQ(Attempted(), (std::vector<std::string>{kA, capture}));
    EXPECT_EQ(FolderNames(local), (std::vector<std::string>{kA, capture}));
    EXPECT_EQ(Count("録音ファイルではないため再配信しません。notes.txt"), 1);
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{"notes.txt", "short.wav"}));
}

// A file that always fails goes after the others in the next pass; their
// successes reset the wait.
TEST_F(AutoRetransferTest, AFileThatAlwaysFailsDoesNotHoldBackTheOthers) {
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    fs::create_directories(local / kA / "in-the-way");  // its copy cannot be renamed there
    settings.SaveLocation = kSaveLocal;
    Make();
    retransfer->Start();
    Settle();
    EXPECT_EQ(Attempted(), std::vector<std::string>{kA});
    EXPECT_TRUE(Logged(FailedText(1, kA), -1));
    Elapse(1min);
    EXPECT_EQ(Attempted(), (std::vector<std::string>{kA, kB, kC, kA}));
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{kA});
    EXPECT_EQ(Count(FailedText(1, kA)), 2) << "reset to 1 minute by the two successes";
    EXPECT_EQ(DueIn(), 1min);
}

TEST_F(AutoRetransferTest, TurnedOffItDoesNothingAtAll) {
    WriteRecording(temp / kA);
    test::WriteBytes(temp / "notes.txt", "x");
    settings.AutoRetransfer = 0;
    Make();
    retransfer->Start();
    retransfer->OnMoverEnded(false);
    retransfer->OnMoverEnded(true);
    Elapse(3h);
    EXPECT_EQ(Attempts(), 0u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(timers.RunningCount(), 0u);
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kA, "notes.txt"}));
}

}  // namespace
}  // namespace km7t
