// The mover worker on the test thread: local delivery through the safe copy,
// FTP delivery through a scripted uploader, and the statuses it posts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>

#include "MoverTestSupport.h"
#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/LocalFileCopy.h"
#include "delivery/StopSignal.h"
#include "platform/LogSink.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::ReadBytes;
using test::WriteBytes;

// Drives the mover worker without a thread of its own. SetUp writes a recording to a temporary
// folder, Record fills in the job, and Run builds a worker, calls MoveRecFile and pumps the
// window. Tests then read the return value (0 delivered, -1 failed), the files left in the
// folders, the statuses posted to the window and the log lines. Hooks in Options replace the
// uploader and the free-space query or step in after the copy, so that many failures need no real
// server or full disk.
constexpr const char* kName = "00123-20261214090000_20261214090000_00123_201_1_STEREO_test.wav";

class MoverWorkerTest : public ::testing::Test {
protected:
    // Must stay ahead of the two folders: members are initialised in the order of declaration, and
    // both paths are built from it.
    test::TempDir dir;
    fs::path tempFolder = dir / "rectmp";
    fs::path localFolder = dir / "local";
    MemoryLogSink log;
    test::TestWindow window;
    // 200,000 bytes is well above the 64 KiB limits used further down, so a copy cannot finish
    // under them.
    std::string content = test::RecordingBytes(kName, 200000);
    // Shared with the uploader factory, so the recorded calls can still be read after Run has
    // destroyed the worker.
    std::shared_ptr<test::FtpScript> ftp = std::make_shared<test::FtpScript>();

    void SetUp() override {
        fs::create_directories(tempFolder);
        fs::create_directories(localFolder);
        WriteBytes(tempFolder / kName, content);
    }

    // The FTP fields are filled in for a local job too. When a local delivery then makes no FTP
    // calls, the save location alone made the choice.
    RecFileInfoRecord Record(std::int32_t saveLocation) {
        RecFileInfoRecord r;
        // Comes back with the posted statuses; the tests ask for it as window.Statuses(4).
        r.nIndex = 4;
        r.hWndNotify = window.hwnd();
        r.nSaveLocation = saveLocation;
        r.szTempPath = (tempFolder / kName).string();
        r.szLocalPath = (localFolder / kName).string();
        r.szFileName = kName;
        r.szFtpIPAddress = "127.0.0.1";
        r.szFtpFolder = "/rec";
        r.wFtpPort = 2121;
        r.szFtpUserName = "QVM";
        r.szFtpPassword = "s3cret-pw";
        r.nFtpTimeOut = 7;
        r.nFtpsMode = 1;
        r.szFtpCaFile = "/etc/office-ca.pem";
        // A plain pointer to the fixture's log, which outlives the worker that Run creates.
        r.pControl = &log;
        return r;
    }

    int Run(const RecFileInfoRecord& record, CKM7TMoveRecFile::Options options = {}) {
        // A factory set by the test wins. Otherwise the scripted uploader is used, so that no test
        // reaches the network.
        if (!options.makeUploader) options.makeUploader = test::FakeFactory(ftp);
        CKM7TMoveRecFile worker(std::move(options));
        worker.SetRecord(record);
        const int result = worker.MoveRecFile();
        // The statuses arrive as posted messages, so they have to be pumped before Statuses can
        // report them.
        window.PumpPending();
        return result;
    }

    std::vector<std::pair<std::string, std::int32_t>> LogLines() const { return log.lines(); }
};

// ---- Local folder -----------------------------------------------------------

TEST_F(MoverWorkerTest, LocalDeliveryCopiesDeletesAndReportsStartThenQuit) {
    EXPECT_EQ(Run(Record(kSaveLocal)), 0);

    EXPECT_EQ(ReadBytes(localFolder / kName), content);
    EXPECT_FALSE(fs::exists(tempFolder / kName));
    EXPECT_EQ(FolderNames(localFolder), std::vector<std::string>{kName}) << "no copy left over";
    // The whole list is compared, so a status that is repeated, missing or out of order fails as
    // well.
    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_EQ(LogLines(), (std::vector<std::pair<std::string, std::int32_t>>{
                              {"CopyFile_OK = 1", 0}, {"DeleteFile_OK = 1", 0}}));
    EXPECT_TRUE(ftp->Calls().empty());
}

TEST_F(MoverWorkerTest, LocalDeliveryReplacesAnExistingFileOfTheSameName) {
    WriteBytes(localFolder / kName, "an older recording of the same name, longer than nothing");
    EXPECT_EQ(Run(Record(kSaveLocal)), 0);
    EXPECT_EQ(ReadBytes(localFolder / kName), content);
    EXPECT_EQ(FolderNames(localFolder), std::vector<std::string>{kName});
    EXPECT_EQ(window.Statuses(4).back(), STAT_KM7T_MoveRecFieQuit);
}

// One way to break a local delivery: arrange runs after SetUp and spoils one thing, and errorCode
// is the errno value expected in the log line.
struct LocalFailureCase {
    const char* name;
    std::function<void(const fs::path& localFolder, const fs::path& tempFile)> arrange;
    int errorCode;
};

class LocalFailureTest : public MoverWorkerTest,
                         public ::testing::WithParamInterface<LocalFailureCase> {};

// Every failure keeps the recording in the temporary folder, reports Err0
// with the system's code and leaves nothing under the final name.
TEST_P(LocalFailureTest, KeepsTheFileAndReportsErr0) {
    const LocalFailureCase& c = GetParam();
    c.arrange(localFolder, tempFolder / kName);
    RecFileInfoRecord record = Record(kSaveLocal);

    EXPECT_EQ(Run(record), -1);

    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieErr0}));
    EXPECT_EQ(LogLines(), (std::vector<std::pair<std::string, std::int32_t>>{
                              {"CopyFile_Err Code = " + std::to_string(c.errorCode), 0}}));
    // Two of the rows remove the temporary file or put a folder in its place, so the content is
    // compared only where a file is left.
    if (fs::is_regular_file(tempFolder / kName)) {
        EXPECT_EQ(ReadBytes(tempFolder / kName), content);
    }
    // Asks for a regular file and not for mere existence, because in the FinalNameIsAFolder row a
    // folder of that name is there from the start.
    EXPECT_FALSE(fs::is_regular_file(localFolder / kName));
}

INSTANTIATE_TEST_SUITE_P(
    Mover, LocalFailureTest,
    ::testing::Values(
        LocalFailureCase{"DestinationFolderMissing",
                         [](const fs::path& local, const fs::path&) { fs::remove_all(local); },
                         ENOENT},
        LocalFailureCase{"FinalNameIsAFolder",
                         [](const fs::path& local, const fs::path&) {
                             // The inner folder makes the obstacle non-empty, so a simple remove
                             // could not clear it out of the way.
                             fs::create_directories(local / kName / "inside");
                         },
                         EISDIR},
        LocalFailureCase{"TemporaryFileMissing",
                         [](const fs::path&, const fs::path& temp) { fs::remove(temp); }, ENOENT},
        LocalFailureCase{"TemporaryEntryIsAFolder",
                         [](const fs::path&, const fs::path& temp) {
                             // The file has to go first: a folder cannot be created over an
                             // existing file of the same name.
                             fs::remove(temp);
                             fs::create_directories(temp);
                         },
                         EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoverWorkerTest, AFailedDeletionAfterTheCopyStillCountsAsDelivered) {
    // Running as root, no permission makes unlink fail; the file is taken
    // away between the copy and the deletion instead, so unlink really fails
    // (ENOENT) while the recording is already at its destination.
    CKM7TMoveRecFile::Options options;
    options.afterLocalCopy = [](const RecFileInfoRecord& r) { fs::remove(r.szTempPath); };
    // The recording has reached its destination, so the result and the final status are those of a
    // success. The failed deletion shows in the log alone.
    EXPECT_EQ(Run(Record(kSaveLocal), options), 0);

    EXPECT_EQ(ReadBytes(localFolder / kName), content);
    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    EXPECT_EQ(LogLines(), (std::vector<std::pair<std::string, std::int32_t>>{
                              {"CopyFile_OK = 1", 0},
                              {"DeleteFile_Err Code = " + std::to_string(ENOENT), 0}}));
}

// The destination "fills up" part-way: a file-size limit makes write() fail
// with EFBIG after 64 KiB of the 200,000 bytes (SIGXFSZ ignored, as a full
// disk gives ENOSPC at that point). Neither a partial file under the final
// name nor a temporary copy may remain; an older file of that name stays
// whole.
struct InterruptedCase {
    const char* name;
    bool olderFileThere;
};
class InterruptedCopyTest : public MoverWorkerTest,
                            public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedCopyTest, NeverLeavesAPartialFileUnderTheFinalName) {
    const std::string older = "older recording";
    if (GetParam().olderFileThere) WriteBytes(localFolder / kName, older);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Comes before the limit is lowered: by default SIGXFSZ ends the process, and only when it is
    // ignored does write() return EFBIG.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit changes. The hard limit stays, so the old value can be restored without
    // privileges.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later, because the limit holds for the whole process. An
    // assertion that left the test here would leave the limit in force for the tests that follow.
    const int result = Run(Record(kSaveLocal));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler returns after the limit is lifted, so that no write in between can raise the
    // signal with its default action.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(window.Statuses(4).back(), STAT_KM7T_MoveRecFieErr0);
    EXPECT_EQ(LogLines().front().first, "CopyFile_Err Code = " + std::to_string(EFBIG));
    EXPECT_EQ(ReadBytes(tempFolder / kName), content);
    if (GetParam().olderFileThere) {
        EXPECT_EQ(ReadBytes(localFolder / kName), older);
        // Just one name in the folder: the older file is whole and no temporary copy lies beside
        // it.
        EXPECT_EQ(FolderNames(localFolder), std::vector<std::string>{kName});
    } else {
        EXPECT_TRUE(FolderNames(localFolder).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Mover, InterruptedCopyTest,
                         ::testing::Values(InterruptedCase{"NothingThere", false},
                                           InterruptedCase{"OlderFileThere", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy a killed recorder left in the destination folder goes before the
// next local delivery, with a log line; what is not such a copy stays: a
// copy another process is writing (it holds its lock), another user's, a
// link, a folder, a name of another shape.
TEST_F(MoverWorkerTest, ALeftoverCopyIsRemovedBeforeALocalDelivery) {
    // The shape that counts as a leftover is ".km7t-copy-" and six more characters. This one is
    // unlocked, a regular file and the user's own, so it is the one entry that must go.
    const fs::path leftover = localFolder / ".km7t-copy-Ab12Cd";
    WriteBytes(leftover, std::string(1000, 'x'));
    const fs::path running = localFolder / ".km7t-copy-run001";
    WriteBytes(running, "being written");
    // flock works on a read-only descriptor. The descriptor stays open until Run has returned,
    // since closing it would release the lock and make the file look abandoned.
    const int runningFd = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(runningFd, 0);
    ASSERT_EQ(::flock(runningFd, LOCK_EX), 0);
    const fs::path foreign = localFolder / ".km7t-copy-user01";
    WriteBytes(foreign, "another user's");
    // Giving a file to another user needs privileges, so without them the test stops here with the
    // system's message.
    ASSERT_EQ(::chown(foreign.c_str(), ::geteuid() + 1, ::getegid()), 0) << std::strerror(errno);
    const fs::path outside = dir / "outside.wav";
    WriteBytes(outside, "not in the folder");
    // The link has a matching name but points outside the folder. Its target is read again at the
    // end to show that it was not touched.
    fs::create_symlink(outside, localFolder / ".km7t-copy-link01");
    fs::create_directory(localFolder / ".km7t-copy-dir001");
    // "longer1" has seven characters after the prefix instead of six, and the next name lacks the
    // leading dot. Each misses the shape by one character.
    WriteBytes(localFolder / ".km7t-copy-longer1", "another shape");
    WriteBytes(localFolder / "km7t-copy-Ab12Cd", "another shape");

    EXPECT_EQ(Run(Record(kSaveLocal)), 0);
    ::close(runningFd);

    EXPECT_FALSE(fs::exists(leftover));
    // The expected names are in byte order: "." comes before the "0" that starts kName, and "k"
    // comes last.
    EXPECT_EQ(FolderNames(localFolder),
              (std::vector<std::string>{".km7t-copy-dir001", ".km7t-copy-link01",
                                        ".km7t-copy-longer1", ".km7t-copy-run001",
                                        ".km7t-copy-user01", kName, "km7t-copy-Ab12Cd"}));
    EXPECT_EQ(ReadBytes(outside), "not in the folder");
    EXPECT_EQ(ReadBytes(localFolder / kName), content);
    // The removal is logged ahead of the copy, which shows that the clean-up ran first.
    EXPECT_EQ(LogLines(), (std::vector<std::pair<std::string, std::int32_t>>{
                              {"中断されたコピーの一時ファイルを削除しました：" + leftover.string(), 0},
                              {"CopyFile_OK = 1", 0},
                              {"DeleteFile_OK = 1", 0}}));
}

TEST_F(MoverWorkerTest, TheCopyKeepsTheRecordingsPermissionBits) {
    // 0640 is neither the 0600 of a private temporary file nor the common 0644, so the bits must
    // come from the source file.
    fs::permissions(tempFolder / kName, fs::perms(0640));
    EXPECT_EQ(CopyFileReplacing(tempFolder / kName, localFolder / "copy.wav"), 0);
    EXPECT_EQ(fs::status(localFolder / "copy.wav").permissions(), fs::perms(0640));
}

// ---- Room in the destination folder ------------------------------------------

struct RoomCase {
    const char* name;
    std::optional<std::uint64_t> free;  // what the file system answers
    bool delivered;
};

class RoomTest : public MoverWorkerTest, public ::testing::WithParamInterface<RoomCase> {};

// The copy starts only when the recording (200,000 bytes) fits; refused, it
// leaves nothing in the destination folder and says why in the log.
TEST_P(RoomTest, ALocalCopyStartsOnlyWhenTheRecordingFits) {
    const RoomCase& c = GetParam();
    std::vector<fs::path> asked;
    CKM7TMoveRecFile::Options options;
    // Captures by reference, which works because Run finishes while these locals are still alive.
    options.freeSpace = [&](const fs::path& folder) {
        asked.push_back(folder);
        return c.free;
    };
    const int result = Run(Record(kSaveLocal), options);

    // Asked exactly once, and for the folder, not for the path of the file that does not exist
    // yet.
    EXPECT_EQ(asked, std::vector<fs::path>{localFolder});
    if (c.delivered) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadBytes(localFolder / kName), content);
        EXPECT_EQ(window.Statuses(4).back(), STAT_KM7T_MoveRecFieQuit);
        return;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieErr0}));
    // Reading *c.free is valid here: the row without a value counts as delivered and has returned
    // above.
    EXPECT_EQ(LogLines(),
              (std::vector<std::pair<std::string, std::int32_t>>{
                  {"保存先フォルダの空き容量が不足しているため、録音ファイルをコピーしませんでした。"
                   "空き " + std::to_string(*c.free) + " バイト、必要 200000 バイト：" +
                       localFolder.string(),
                   -1}}));
    EXPECT_EQ(ReadBytes(tempFolder / kName), content);
    EXPECT_TRUE(FolderNames(localFolder).empty()) << "not even a temporary copy was made";
}

// 199999 and 200000 lie on either side of the limit, so free space equal to the size is enough.
// When the file system gives no answer the copy goes ahead, since a failed query does not mean a
// full disk.
INSTANTIATE_TEST_SUITE_P(
    Mover, RoomTest,
    ::testing::Values(RoomCase{"Full", 0, false}, RoomCase{"OneByteShort", 199999, false},
                      RoomCase{"ExactlyEnough", 200000, true},
                      RoomCase{"CannotBeAsked", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A real file system too small for the recording: a 64 KiB tmpfs as the
// destination folder (mounting needs the privilege to; skipped without it).
class SmallDestinationTest : public MoverWorkerTest {
protected:
    fs::path small = dir / "small";
    // Stays false when the mount is refused. TearDown runs even after a skipped SetUp and must not
    // unmount what was never mounted.
    bool mounted = false;

    void SetUp() override {
        // The base version has to be called explicitly; it creates the folders and writes the
        // recording that the test delivers.
        MoverWorkerTest::SetUp();
        fs::create_directories(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the mount is detached before dir
        // goes. MNT_DETACH takes it out of the tree even if something still has it in use.
        if (mounted) ::umount2(small.c_str(), MNT_DETACH);
    }
};

TEST_F(SmallDestinationTest, IsRefusedBeforeTheCopyAndAFailedCopyLeavesNothing) {
    RecFileInfoRecord record = Record(kSaveLocal);
    record.szLocalPath = (small / kName).string();

    // As the file system answers: refused before anything is written.
    EXPECT_EQ(Run(record), -1);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].first.rfind("保存先フォルダの空き容量が不足しているため", 0), 0u)
        << LogLines()[0].first;
    EXPECT_NE(LogLines()[0].first.find(small.string()), std::string::npos);
    EXPECT_EQ(window.Statuses(4).back(), STAT_KM7T_MoveRecFieErr0);
    EXPECT_TRUE(FolderNames(small).empty());

    // The room seemed enough when asked but is gone while copying: the copy
    // fails part-way (ENOSPC) and its partial file is removed.
    CKM7TMoveRecFile::Options looksEnough;
    // Claims the largest possible value, which gets the job past the check and lets the copy run
    // into the real limit.
    looksEnough.freeSpace = [](const fs::path&) {
        return std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
    };
    EXPECT_EQ(Run(record, looksEnough), -1);
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(LogLines()[1].first, "CopyFile_Err Code = " + std::to_string(ENOSPC));
    EXPECT_EQ(window.Statuses(4).back(), STAT_KM7T_MoveRecFieErr0);
    EXPECT_TRUE(FolderNames(small).empty()) << "no partial copy is left";
    EXPECT_EQ(ReadBytes(tempFolder / kName), content);
}

// ---- Other SaveLocation values ------------------------------------------------

TEST_F(MoverWorkerTest, AnUnknownSaveLocationReportsAnErrorInsteadOfNothing) {
    // 2 is neither of the two known locations. The start is still reported and an error follows,
    // so whoever watches the window is not left waiting for an end.
    EXPECT_EQ(Run(Record(2)), -1);
    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieErr0}));
    EXPECT_EQ(LogLines(), (std::vector<std::pair<std::string, std::int32_t>>{
                              {"保存先の指定が不正です。SaveLocation = 2", -1}}));
    EXPECT_EQ(ReadBytes(tempFolder / kName), content);
    EXPECT_TRUE(FolderNames(localFolder).empty());
    EXPECT_TRUE(ftp->Calls().empty());
}

// ---- FTP ----------------------------------------------------------------------

TEST_F(MoverWorkerTest, FtpDeliveryRunsTheDialogueInOrderAndRemovesTheFile) {
    EXPECT_EQ(Run(Record(kSaveFtp)), 0);

    // The order matters: server and TLS settings come before Connect, and the folder is changed
    // before the upload. The file name is not part of the PutFile entry, so it is checked through
    // ftp->uploaded below.
    EXPECT_EQ(ftp->Calls(), (std::vector<std::string>{"SetServerInfo 127.0.0.1:2121 QVM 7 /rec",
                                                      "SetFtps", "Connect", "ChangeDir /rec",
                                                      "PutFile", "Close"}));
    EXPECT_EQ(ftp->password, "s3cret-pw");
    EXPECT_EQ(ftp->ftpsMode, 1) << "FtpsMode is passed on";
    EXPECT_EQ(ftp->caFile, "/etc/office-ca.pem");
    EXPECT_EQ(ftp->uploaded[kName], content);
    EXPECT_FALSE(fs::exists(tempFolder / kName));
    EXPECT_TRUE(FolderNames(localFolder).empty());
    EXPECT_EQ(window.Statuses(4),
              (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, STAT_KM7T_MoveRecFieQuit}));
    for (const auto& [text, number] : LogLines())
        EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
}

// One failing step: step is the key under which the script looks up its result, status the code
// the window must get, and calls the dialogue up to and including that step.
struct FtpFailureCase {
    const char* step;
    LPARAM status;
    std::vector<std::string> calls;  // without the SetServerInfo line
};

class FtpFailureTest : public MoverWorkerTest,
                       public ::testing::WithParamInterface<FtpFailureCase> {};

TEST_P(FtpFailureTest, EachStepHasItsCodeAndTheFileStays) {
    const FtpFailureCase& c = GetParam();
    // Only this step fails. The steps before it keep succeeding, so the dialogue gets exactly as
    // far as the row says.
    ftp->results[c.step] = -1;

    EXPECT_EQ(Run(Record(kSaveFtp)), -1);

    std::vector<std::string> calls = ftp->Calls();
    // Drops the SetServerInfo entry, which is the same in each row.
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(window.Statuses(4), (std::vector<LPARAM>{STAT_KM7T_MoveRecFieStart, c.status}));
    EXPECT_EQ(ReadBytes(tempFolder / kName), content);
    // The worker writes no line of its own for a failed step here; the status code carries the
    // news. A requested stop is different, as the test further down shows.
    EXPECT_TRUE(LogLines().empty());
}

// Each row ends at its failing step, so the script records no Close after an earlier failure. In
// the last row the upload itself succeeded, yet the file stays: a delivery counts only when Close
// has succeeded too.
INSTANTIATE_TEST_SUITE_P(
    Mover, FtpFailureTest,
    ::testing::Values(
        FtpFailureCase{"Connect", STAT_KM7T_MoveRecFieErrConnect, {"SetFtps", "Connect"}},
        FtpFailureCase{"ChangeDir",
                       STAT_KM7T_MoveRecFieErrCwd,
                       {"SetFtps", "Connect", "ChangeDir /rec"}},
        FtpFailureCase{"PutFile",
                       STAT_KM7T_MoveRecFieErrStor,
                       {"SetFtps", "Connect", "ChangeDir /rec", "PutFile"}},
        FtpFailureCase{"Close",
                       STAT_KM7T_MoveRecFieErrClose,
                       {"SetFtps", "Connect", "ChangeDir /rec", "PutFile", "Close"}}),
    [](const auto& info) { return std::string(info.param.step); });

// The client gets the log and the stop signal. A failure once the stop was
// requested is the recorder ending: one line says where the file stays; an
// upload that got through despite the stop is a delivery like any other.
TEST_F(MoverWorkerTest, AnUploadCutShortByTheStopSaysTheFileStaysInTheTemporaryFolder) {
    const std::string kept = "FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。" +
                             (tempFolder / kName).string();
    struct Case {
        const char* name;
        int putFile;
        LPARAM status;
        std::vector<std::pair<std::string, std::int32_t>> log;
    };
    const Case cases[] = {
        {"cut short", -1, STAT_KM7T_MoveRecFieErrStor, {{kept, -1}}},
        {"got through", 0, STAT_KM7T_MoveRecFieQuit, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row, because a successful upload deletes it. The rows then do not
        // depend on their order.
        WriteBytes(tempFolder / kName, content);
        // Run passes the current ftp member to the factory, so replacing it here gives the row an
        // empty call list and its own results.
        ftp = std::make_shared<test::FtpScript>();
        ftp->results["PutFile"] = c.putFile;
        MemoryLogSink caseLog;
        StopSignal stop;
        // The stop is already requested when the worker starts, but the scripted upload still
        // answers as told. PutFile's result therefore decides between the two rows.
        stop.Request();
        RecFileInfoRecord record = Record(kSaveFtp);
        record.pControl = &caseLog;
        record.pStop = &stop;

        // The worker's result equals the scripted one in both rows: -1 when cut short, 0 when the
        // upload got through.
        EXPECT_EQ(Run(record), c.putFile);

        // Compares addresses: the client must get the very objects named in the record, or a later
        // Request would not reach it.
        EXPECT_EQ(ftp->stop, &stop);
        EXPECT_EQ(ftp->log, &caseLog);
        EXPECT_EQ(window.Statuses(4).back(), c.status);
        EXPECT_EQ(fs::exists(tempFolder / kName), c.putFile != 0);
        // A log of its own for each row, so the list holds the lines of this run alone: one for
        // the interruption, none for the delivery.
        EXPECT_EQ(caseLog.lines(), c.log);
    }
}

TEST_F(MoverWorkerTest, TheWorkerForgetsThePasswordOnceItIsHandedToTheClient) {
    // Built directly and not through Run, because the worker's record has to be read after the
    // delivery.
    CKM7TMoveRecFile worker(CKM7TMoveRecFile::Options{.makeUploader = test::FakeFactory(ftp)});
    worker.SetRecord(Record(kSaveFtp));
    // Shows that the password was there before the run; without this the empty string below would
    // prove nothing.
    EXPECT_EQ(worker.record().szFtpPassword, "s3cret-pw");
    worker.MoveRecFile();
    window.PumpPending();
    EXPECT_TRUE(worker.record().szFtpPassword.empty());
    EXPECT_EQ(ftp->password, "s3cret-pw");
}

}  // namespace
}  // namespace km7t
