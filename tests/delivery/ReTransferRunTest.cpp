// The operator's re-transfer on the delivery side: the plan over real files
// in a temp folder, and the run's thread with the real mover, reporting to a
// window of the test thread (local copies, a scripted uploader, a closed
// loopback port and the loopback FTP test server).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "MoverTestSupport.h"
#include "delivery/ReTransferRun.h"
#include "support/FtpTestServer.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FolderNames;
using test::WriteRecording;

constexpr const char* kA = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
constexpr const char* kB = "00123-20261214091000_20261214091000_123_201_1_STEREO_test.wav";
constexpr const char* kC = "00123-20261214092000_20261214092000_123_201_1_STEREO_test.wav";

TEST(ReTransferPlanTest, EveryEntryIsOfferedButWhatIsInUseAndWhatIsNoRecording) {
    test::TempDir dir;
    const fs::path temp = dir / "rectmp";
    fs::create_directories(temp / "folder");  // fails in the worker, so the operator sees it
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    test::WriteBytes(temp / "notes.txt", "not a recording");
    EXPECT_EQ(CountTempFiles(temp), 5);
    EXPECT_EQ(CountTempFiles(dir / "missing"), 0);

    FilesInUse inUse;
    inUse.capturePath = temp.string() + "//" + kC;
    inUse.heldPaths = {(temp / kB).string()};
    inUse.moverRunning = true;  // does not hold the operator's run back
    const struct {
        std::int32_t saveLocation;
        const char* prefix;
    } cases[] = {{kSaveLocal, "Local："}, {kSaveFtp, "FTP："}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const ReTransferPlan plan = PlanReTransfer(temp, inUse, c.saveLocation);
        EXPECT_EQ(plan.names, (std::vector<std::string>{kA, "folder"}));
        const std::string p = c.prefix;
        EXPECT_EQ(plan.leftOut, (std::vector<std::string>{
                                    p + "配信中のため再転送しません：" + kB,
                                    p + "録音中のため再転送しません：" + kC,
                                    p + "録音ファイルではないため再転送しません：notes.txt",
                                }));
    }
}

// A run on the test thread as the UI thread: its window hands the statuses
// to the run and keeps its lines.
class ReTransferRunTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path temp = dir / "rectmp";
    fs::path local = dir / "local";
    MemoryLogSink log;
    test::TestWindow window;
    std::vector<std::string> lines;
    std::vector<LPARAM> runStatuses;
    std::atomic<std::uint32_t> exitCode{0};
    std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread =
        [this](WorkerThread::Procedure procedure) {
            // Wraps the procedure to learn its exit code.
            return WorkerThread::Create([this, procedure]() mutable {
                const std::uint32_t code = procedure();
                exitCode = code;
                return code;
            });
        };
    std::unique_ptr<ReTransferRun> run;

    void SetUp() override {
        fs::create_directories(temp);
        fs::create_directories(local);
        window.handler = [this](const Message& m) {
            if (m.message == WM_KM7T_RETRANSFER_STATUS) {
                runStatuses.push_back(m.lParam);
                if (m.lParam == STAT_KM7T_ReTransFileQuit) run->OnQuit();
            } else if (m.message == WM_KM7T_MOVE_STATUS) {
                if (auto line = run->OnMoveStatus(m.wParam, m.lParam)) lines.push_back(line->line);
            }
        };
    }

    RecFileInfoRecord Template(std::int32_t saveLocation) {
        RecFileInfoRecord r;
        r.nSaveLocation = saveLocation;
        r.szLocalPath = local.string();
        r.szFtpIPAddress = "127.0.0.1";
        r.szFtpFolder = "/rec/";
        r.szFtpUserName = "km7t";
        r.nFtpTimeOut = 5;
        r.pControl = &log;
        return r;
    }
    ReTransferRun::Outcome Begin(RecFileInfoRecord record, CKM7TMoveRecFile::Options mover = {},
                                 std::string password = "s3cret-pw") {
        run = std::make_unique<ReTransferRun>(ReTransferRun::Parts{
            temp, std::move(record), std::move(password), [] { return FilesInUse{}; },
            createThread, std::move(mover)});
        return run->Begin(window.hwnd());
    }
    bool Ended(std::chrono::milliseconds limit = 10s) {
        return window.PumpUntil([this] { return run->record().bIsReady == 1; }, limit);
    }
};

TEST_F(ReTransferRunTest, EveryEntryIsDeliveredInOrderByOneThreadThatEndsWith99) {
    for (const char* name : {kC, kA, kB}) WriteRecording(temp / name);
    const auto outcome = Begin(Template(kSaveLocal));
    ASSERT_EQ(outcome.result, ReTransferRun::StartResult::kStarted);
    EXPECT_TRUE(outcome.lines.empty());
    ASSERT_TRUE(Ended());
    EXPECT_FALSE(run->Running());
    EXPECT_EQ(exitCode, kReTransferThreadExitCode);
    EXPECT_EQ(runStatuses, (std::vector<LPARAM>{STAT_KM7T_ReTransFileStart, STAT_KM7T_ReTransFileQuit}));
    std::vector<std::string> expected;
    for (const char* name : {kA, kB, kC})
        for (const char* what : {"登録中：", "登録しました："})
            expected.push_back(std::string("Local：") + what + local.string() + "/" + name);
    EXPECT_EQ(lines, expected);
    for (std::uintptr_t i = 0; i < 3; ++i)
        EXPECT_EQ(window.Statuses(i), (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart,
                                                           STAT_KM7T_MoveRecFieQuit}));
    EXPECT_TRUE(run->AnyDelivered());
    EXPECT_EQ(CountTempFiles(temp), 0);
    EXPECT_EQ(FolderNames(local), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_EQ(run->record().hWndNotify, window.hwnd());
}

// The password reaches the uploader of each entry, never the run's template
// nor the log; an end request stops the run after the entry under way.
TEST_F(ReTransferRunTest, TheEndRequestStopsAfterTheEntryUnderWayAndThePasswordStaysInTheThread) {
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    auto ftp = std::make_shared<test::FtpScript>();
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool reached = false;
    CKM7TMoveRecFile::Options mover{.makeUploader = [&, factory = test::FakeFactory(ftp)] {
        {
            std::unique_lock lock(mutex);
            reached = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        return factory();
    }};
    ASSERT_EQ(Begin(Template(kSaveFtp), mover).result, ReTransferRun::StartResult::kStarted);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return reached; }));
    }
    EXPECT_TRUE(run->RequestEnd());
    {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
    }
    ASSERT_TRUE(Ended());
    EXPECT_EQ(lines, (std::vector<std::string>{std::string("FTP：登録中：/rec/") + kA,
                                               std::string("FTP：登録しました：/rec/") + kA}));
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kB, kC}));
    EXPECT_EQ(ftp->password, "s3cret-pw");
    EXPECT_TRUE(run->record().szFtpPassword.empty());
    EXPECT_FALSE(run->RequestEnd()) << "no thread left to ask";
}

// An unreachable server fails every entry and keeps every file.
TEST_F(ReTransferRunTest, AClosedPortFailsEveryEntryAndKeepsEveryFile) {
    for (const char* name : {kA, kB}) WriteRecording(temp / name);
    RecFileInfoRecord record = Template(kSaveFtp);
    record.wFtpPort = 1;  // nothing listens there on loopback: refused at once
    testing::internal::CaptureStderr();
    ASSERT_EQ(Begin(record).result, ReTransferRun::StartResult::kStarted);
    ASSERT_TRUE(Ended(30s));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         std::string("FTP：登録中：/rec/") + kA,
                         std::string("FTP：登録エラー：/rec/") + kA,
                         std::string("FTP：登録中：/rec/") + kB,
                         std::string("FTP：登録エラー：/rec/") + kB,
                     }));
    EXPECT_EQ(window.Statuses(1).back(), STAT_KM7T_MoveRecFieErrConnect);
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kA, kB}));
    EXPECT_FALSE(run->AnyDelivered());
}

TEST_F(ReTransferRunTest, WithoutAServerAddressNothingRunsAndNothingIsListed) {
    WriteRecording(temp / kA);
    for (const char* address : {"0.0.0.0", ""}) {
        SCOPED_TRACE(address);
        RecFileInfoRecord record = Template(kSaveFtp);
        record.szFtpIPAddress = address;
        const auto outcome = Begin(record);
        EXPECT_EQ(outcome.result, ReTransferRun::StartResult::kNoServerAddress);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{kReTransferNoServerLine});
        EXPECT_FALSE(run->Running());
        EXPECT_TRUE(run->plan().empty());
    }
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{kA});
}

// The real FTP client against the loopback server: the waiting recordings
// arrive whole under their names, the folder is emptied, the log never
// holds the password.
TEST_F(ReTransferRunTest, WaitingRecordingsReachTheFtpTestServer) {
    test::FtpTestServer server(test::FtpTls::None);
    WriteRecording(temp / kA, 100000);
    WriteRecording(temp / kB, 2000);
    RecFileInfoRecord record = Template(kSaveFtp);
    record.wFtpPort = server.port();
    record.szFtpUserName = server.user();
    record.szFtpFolder = "/";
    record.nFtpPassive = 1;
    ASSERT_EQ(Begin(record, {}, server.password()).result, ReTransferRun::StartResult::kStarted);
    ASSERT_TRUE(Ended(30s));
    EXPECT_EQ(server.readStored(kA), test::WavBytes(100000));
    EXPECT_EQ(server.readStored(kB), test::WavBytes(2000));
    EXPECT_EQ(lines.back(), std::string("FTP：登録しました：/") + kB);
    EXPECT_EQ(CountTempFiles(temp), 0);
    for (const auto& [text, number] : log.lines())
        EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
}

// The recorder ends during an upload to a slow server: the stop signal cuts
// it short, the file stays, and the logic is not held for long.
TEST_F(ReTransferRunTest, GoingWhileBusyStopsTheUploadAndKeepsTheFile) {
    test::FtpTestServer server(test::FtpTls::None, {"slow-data=1000000"});
    // Far more than the socket buffers hold: the upload takes seconds.
    WriteRecording(temp / kA, 16u * 1024 * 1024);
    const auto size = fs::file_size(temp / kA);
    RecFileInfoRecord record = Template(kSaveFtp);
    record.wFtpPort = server.port();
    record.szFtpUserName = server.user();
    record.szFtpFolder = "/";
    record.nFtpTimeOut = 30;
    ASSERT_EQ(Begin(record, {}, server.password()).result, ReTransferRun::StartResult::kStarted);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(server.root()))
                if (entry.is_regular_file() && entry.file_size() >= 64 * 1024) return true;
            return false;
        },
        10s))
        << "the upload never began";
    const auto before = std::chrono::steady_clock::now();
    run.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_EQ(fs::file_size(temp / kA), size);
    const auto logged = log.lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        std::pair<std::string, std::int32_t>{
                            "FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。" +
                                (temp / kA).string(),
                            -1}),
              logged.end());
}

}  // namespace
}  // namespace km7t
