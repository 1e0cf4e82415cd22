// Where an upload lands on the server (tools/ftp-test-server on loopback):
// under the final name only once the server has all of it, never as a
// truncated file, whatever the server supports and however the upload ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "FtpClientTestSupport.h"
#include "delivery/StopSignal.h"
#include "platform/LogSink.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using test::FtpTestServer;
using test::FtpTls;
using test::Op;
using test::RequestFor;
using test::SampleBytes;
using test::StoredNames;
using test::TempDir;
using test::Upload;
using test::UploadOutcome;
using test::UploadRequest;
using test::WriteBytes;
using LogLines = std::vector<std::pair<std::string, std::int32_t>>;

constexpr const char* kOlder = "an older recording of the same name";
const std::string kRenameRefused =
    "FTPサーバーが名前の変更に対応していないため、最終名で直接転送します。rec.wav";
const std::string kPartialDeleted = "FTPサーバー上の転送途中のファイルを削除しました。rec.wav.part";
const std::string kPartialKept =
    "FTPサーバー上の転送途中のファイルを削除できませんでした。rec.wav.part ";

// The commands from TYPE I on: the part of the dialogue that places the file.
std::vector<std::string> PlacingCommands(const FtpTestServer& server) {
    std::vector<std::string> commands = server.commands();
    const auto type = std::find(commands.begin(), commands.end(), "TYPE I");
    commands.erase(commands.begin(), type);
    return commands;
}

// A server folder "in" (with an older rec.wav when asked) and a local file.
struct ServerAndFile {
    FtpTestServer server;
    TempDir dir;
    std::string bytes;
    MemoryLogSink log;

    ServerAndFile(FtpTls tls, std::vector<std::string> faults, bool olderFile, std::size_t size)
        : server({.tls = tls, .faults = std::move(faults)}) {
        fs::create_directory(server.root() / "in");
        if (olderFile) WriteBytes(server.root() / "in" / "rec.wav", kOlder);
        if (size > 10u * 1000 * 1000) {
            // Zeros, without writing them: enough to keep the client sending.
            WriteBytes(dir / "rec.wav", "");
            fs::resize_file(dir / "rec.wav", size);
        } else {
            bytes = SampleBytes(size);
            WriteBytes(dir / "rec.wav", bytes);
        }
    }
    UploadRequest Request() {
        UploadRequest r = RequestFor(server, dir / "rec.wav");
        r.ftpsMode = server.certFile().empty() ? 0 : 1;
        r.caFile = server.certFile().string();
        r.log = &log;
        return r;
    }
};

// --- uploads that succeed ---

struct PlacementCase {
    const char* name;
    FtpTls tls;
    std::vector<std::string> faults;
    bool olderFile;
    std::vector<std::string> commands;  // from TYPE I on
    LogLines log;
};

const std::vector<std::string> kRenamed = {"TYPE I", "STOR rec.wav.part", "RNFR rec.wav.part",
                                           "RNTO rec.wav", "QUIT"};
const std::vector<std::string> kDirect = {"TYPE I",           "STOR rec.wav.part",
                                          "RNFR rec.wav.part", "DELE rec.wav.part",
                                          "PASV",             "STOR rec.wav",
                                          "QUIT"};

const PlacementCase kPlacements[] = {
    {"RenamedIntoPlace", FtpTls::None, {}, false, kRenamed, {}},
    {"RenamedOverAnOlderFile", FtpTls::None, {}, true, kRenamed, {}},
    // Servers that will not rename over an existing file: the older file
    // goes first, as STOR replaced it.
    {"OlderFileDeletedWhenTheServerWillNotRenameOverIt",
     FtpTls::None,
     {"rename-no-replace"},
     true,
     {"TYPE I", "STOR rec.wav.part", "RNFR rec.wav.part", "RNTO rec.wav", "DELE rec.wav",
      "RNFR rec.wav.part", "RNTO rec.wav", "QUIT"},
     {}},
    {"NoOlderFileNoDelete", FtpTls::None, {"rename-no-replace"}, false, kRenamed, {}},
    {"ServerWithoutRenameGetsTheDirectStor",
     FtpTls::None,
     {"no-rename"},
     false,
     kDirect,
     {{kRenameRefused, 0}, {kPartialDeleted, 0}}},
    {"ServerWithoutRenameReplacesAnOlderFile",
     FtpTls::None,
     {"no-rename"},
     true,
     kDirect,
     {{kRenameRefused, 0}, {kPartialDeleted, 0}}},
    // The second data connection shakes hands again.
    {"ServerWithoutRenameOverTls",
     FtpTls::Explicit,
     {"no-rename"},
     false,
     kDirect,
     {{kRenameRefused, 0}, {kPartialDeleted, 0}}},
};

class FtpUploadPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FtpUploadPlacement, TheWholeFileEndsUnderTheFinalNameAndNothingElseRemains) {
    const PlacementCase& c = GetParam();
    ServerAndFile s(c.tls, c.faults, c.olderFile, 300 * 1000);

    const UploadOutcome o = Upload(s.Request());

    ASSERT_EQ(o.failed, Op::None) << ToString(o.failedState);
    EXPECT_EQ(StoredNames(s.server, "in"), std::vector<std::string>{"rec.wav"});
    EXPECT_TRUE(s.server.readStored("in/rec.wav") == s.bytes) << "stored bytes differ";
    EXPECT_EQ(PlacingCommands(s.server), c.commands);
    EXPECT_EQ(s.log.lines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Table, FtpUploadPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// --- uploads that fail once the server began the file ---

struct FailureCase {
    const char* name;
    std::vector<std::string> faults;
    bool olderFile;
    FtpState failedState;
    std::vector<std::string> left;  // in the server folder afterwards
    LogLines log;
    int timeoutSeconds = 2;
    std::size_t fileBytes = 300 * 1000;
};

const FailureCase kFailures[] = {
    {"FinalReply451", {"final-fail"}, false, FtpState::Final, {}, {{kPartialDeleted, 0}}},
    {"DataConnectionCut", {"cut-data=65536"}, false, FtpState::Transfer, {},
     {{kPartialDeleted, 0}}, 2, 64u * 1024 * 1024},
    {"DataConnectionStalled", {"stall-data"}, false, FtpState::Transfer, {},
     {{kPartialDeleted, 0}}, 1, 64u * 1024 * 1024},
    // The older file of that name is no longer touched by a failed upload.
    {"OlderFileStaysWhole", {"final-fail"}, true, FtpState::Final, {"rec.wav"},
     {{kPartialDeleted, 0}}},
    // No reply: the dialogue is out of step, nothing more can be asked.
    {"NoFinalReply", {"no-final"}, false, FtpState::Final, {"rec.wav.part"},
     {{kPartialKept + "the control connection is not in step", -1}}, 1},
    {"DeleteRefused", {"final-fail", "dele-fail"}, false, FtpState::Final, {"rec.wav.part"},
     {{kPartialKept + "reply \"550 Permission denied.\", expected 250", -1}}},
};

class FtpFailedUpload : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FtpFailedUpload, LeavesNothingUnderTheFinalNameAndReportsTheFirstFailure) {
    const FailureCase& c = GetParam();
    ServerAndFile s(FtpTls::None, c.faults, c.olderFile, c.fileBytes);
    UploadRequest request = s.Request();
    request.timeoutSeconds = c.timeoutSeconds;

    testing::internal::CaptureStderr();
    const UploadOutcome o = Upload(request);
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(o.failed, Op::PutFile);
    EXPECT_EQ(o.failedState, c.failedState) << ToString(o.failedState);
    // The diagnostics are those of the failure, whatever the tidying up met.
    const std::string first = "KM7TFtpClientWinSock " + std::to_string(StepNumber(c.failedState)) + "行:";
    EXPECT_EQ(diagnostics.rfind(first, 0), 0u) << diagnostics;
    EXPECT_EQ(diagnostics.find("行:", first.size()), std::string::npos) << diagnostics;
    EXPECT_FALSE(o.controlOpenAfter);
    EXPECT_EQ(StoredNames(s.server, "in"), c.left);
    if (c.olderFile) {
        EXPECT_EQ(s.server.readStored("in/rec.wav"), kOlder);
    }
    EXPECT_EQ(s.log.lines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Table, FtpFailedUpload, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a stop request (the recorder ends) ---

struct StopCase {
    const char* name;
    std::vector<std::string> faults;
    // What the server shows once the client waits where the stop is to hit.
    std::function<bool(const FtpTestServer&)> waiting;
    FtpState failedState;
    LogLines log;
    std::uintmax_t fileBytes = 16u * 1024 * 1024;
};

const StopCase kStops[] = {
    {"WhileSendingToASlowServer",
     {"slow-data=1000000"},
     [](const FtpTestServer& server) {
         // The server has begun the file (under whatever name).
         for (const auto& entry : fs::directory_iterator(server.root() / "in"))
             if (entry.is_regular_file() && entry.file_size() >= 64 * 1024) return true;
         return false;
     },
     FtpState::Transfer,
     {{kPartialDeleted, 0}}},
    // The whole file fits in the socket buffers: the client waits for the
    // final reply while the server still takes the file slowly. The data
    // connection, only half closed, is reset, the owed reply read and the
    // unfinished file deleted.
    {"WhileTheFinalReplyIsOwed",
     {"slow-data=16000"},
     [](const FtpTestServer& server) {
         for (const auto& entry : fs::directory_iterator(server.root() / "in"))
             if (entry.is_regular_file() && entry.file_size() >= 8 * 1024) return true;
         return false;
     },
     FtpState::Final,
     {{kPartialDeleted, 0}},
     40 * 1024},
    {"WhileWaitingForTheGreeting",
     {"slow-replies=3000"},
     [](const FtpTestServer& server) { return server.waitForLogLine("-- connect", {}); },
     FtpState::Greeting,
     {}},
};

class FtpStoppedUpload : public ::testing::TestWithParam<StopCase> {};

TEST_P(FtpStoppedUpload, EndsAtOnceAndLeavesNothingOnTheServer) {
    const StopCase& c = GetParam();
    ServerAndFile s(FtpTls::None, c.faults, false, c.fileBytes);
    StopSignal stop;
    UploadRequest request = s.Request();
    request.timeoutSeconds = 30;  // only the stop can end the waits soon
    request.stop = &stop;

    testing::internal::CaptureStderr();
    std::future<UploadOutcome> upload = std::async(std::launch::async, [&] { return Upload(request); });
    const bool reached = test::WaitFor([&] { return c.waiting(s.server); }, std::chrono::seconds(10));
    const auto stopped = std::chrono::steady_clock::now();
    stop.Request();
    const UploadOutcome o = upload.get();
    const auto ended = std::chrono::steady_clock::now();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reached);

    EXPECT_LT(ended - stopped, std::chrono::milliseconds(kStopCleanupMs + 500));
    EXPECT_EQ(o.failedState, c.failedState) << ToString(o.failedState);
    EXPECT_NE(diagnostics.find(":stopped\nstopped: the recorder is ending\n"), std::string::npos)
        << diagnostics;
    EXPECT_FALSE(o.controlOpenAfter);
    EXPECT_FALSE(o.dataOpenAfter);
    EXPECT_TRUE(StoredNames(s.server, "in").empty());
    EXPECT_EQ(s.log.lines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Table, FtpStoppedUpload, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace km7t
