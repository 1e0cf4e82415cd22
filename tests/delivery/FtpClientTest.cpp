// The upload client against a real FTP/FTPS server on loopback
// (tools/ftp-test-server, one per test), including servers that misbehave.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FtpClientTestSupport.h"
#include "platform/Cp932.h"

namespace km7t {
namespace {

using test::FtpTestServer;
using test::FtpTls;
using test::HasCommand;
using test::Op;
using test::RequestFor;
using test::SampleBytes;
using test::TempDir;
using test::Upload;
using test::UploadOutcome;
using test::UploadRequest;
using test::WriteBytes;

// --- server behaviours against expected results ---

enum class Stored { Identical, Absent };

// One row of the table: the faults the server is started with and the whole result expected from
// Upload. The two fields with defaults stand last, so a row names them only when it differs, and a
// new field without a default has to go before them in every row.
struct Behaviour {
    const char* name;
    std::vector<std::string> faults;
    // The call inside Upload that returns non-zero, or None when the file arrives. The test
    // compares failedState as well, even on success, where the client must still report
    // FtpState::Stop.
    Op failing;
    FtpState failedState;
    // Also decides whether the test looks for a left-over .part file: without a usable dialogue
    // the client cannot delete it.
    bool quitSent;  // the control connection was still in step at the end
    Stored stored;
    // Feeds the limit on the elapsed time too, so a row with a longer time-out is allowed to run
    // longer.
    int timeoutSeconds = 2;
    // Above 10,000,000 the local file is made of zeros and the test keeps no copy to compare with.
    // Such a row can therefore only expect Stored::Absent.
    std::size_t fileBytes = 300 * 1000;
};

// A refused command leaves the dialogue in step, because its reply was read whole, so those rows
// expect QUIT. A reply that is missing, late or over-long leaves it out of step, and they expect
// none. The slow-replies fault appears on both sides of the limit: 150 passes with the two-second
// default, 2500 fails in Greeting with one second. The 64 MiB rows need a file too large for the
// buffers on the way, or the client could hand over everything before it notices the stall or the
// cut.
const Behaviour kBehaviours[] = {
    {"Normal", {}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"MultiLineGreeting", {"multiline-greeting"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"SplitGreeting", {"split-greeting"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"SplitReplies", {"split-replies"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"BytesAfterAReply", {"trailing-bytes"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"UserAnswered230", {"user-230"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"PassAnswered202", {"pass-202"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"Final250", {"final-250"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"WrongPasvAddressIgnored", {"wrong-pasv-address"}, Op::None, FtpState::Stop, true,
     Stored::Identical},
    {"SlowReplies", {"slow-replies=150"}, Op::None, FtpState::Stop, true, Stored::Identical},
    {"LoginFails", {"login-fail"}, Op::Connect, FtpState::Pass, true, Stored::Absent},
    {"HomeCwdFails", {"cwd-fail"}, Op::Connect, FtpState::CwdHome, true, Stored::Absent},
    {"FolderCwdFails", {"cwd-fail=/in"}, Op::ChangeDir, FtpState::Cwd, true, Stored::Absent},
    {"StorFails", {"stor-fail"}, Op::PutFile, FtpState::Stor, true, Stored::Absent},
    {"StorWithoutPreliminary", {"stor-no-preliminary"}, Op::PutFile, FtpState::Stor, true,
     Stored::Absent},
    // The server has the bytes but says it failed: not a delivery, and
    // nothing under the final name.
    {"FinalFails", {"final-fail"}, Op::PutFile, FtpState::Final, true, Stored::Absent},
    {"NoFinalReply", {"no-final"}, Op::PutFile, FtpState::Final, false, Stored::Absent, 1},
    // The server answers 426 once the stalled data connection is reset: the
    // dialogue is in step again for DELE and QUIT.
    {"StalledData", {"stall-data"}, Op::PutFile, FtpState::Transfer, true, Stored::Absent, 1,
     64u * 1024 * 1024},
    {"DataConnectionCut", {"cut-data=65536"}, Op::PutFile, FtpState::Transfer, true,
     Stored::Absent, 2, 64u * 1024 * 1024},
    {"GreetingTooLate", {"slow-replies=2500"}, Op::Connect, FtpState::Greeting, false,
     Stored::Absent, 1},
    {"GreetingTooLong", {"long-reply"}, Op::Connect, FtpState::Greeting, false, Stored::Absent},
    {"UserReplyTooLong", {"long-reply=USER"}, Op::Connect, FtpState::User, false, Stored::Absent},
    {"DroppedAfterPass", {"drop-after-pass"}, Op::Connect, FtpState::CwdHome, false,
     Stored::Absent},
};

// Holds no state: each row starts its own server and temporary folder, so no fault or stored file
// carries over to the next.
class FtpServerBehaviour : public ::testing::TestWithParam<Behaviour> {};

// Starts a server with the row's faults, runs one upload, then checks the result from three sides:
// what the client reports, what the server logged, and what lies in the server's folder.
TEST_P(FtpServerBehaviour, UploadsOrFailsAtTheRightStepAndClosesEverything) {
    const Behaviour& b = GetParam();
    FtpTestServer server({.faults = b.faults});
    // The default folder of an UploadRequest is /in, so it has to exist or ChangeDir would fail in
    // the rows that are about something else.
    std::filesystem::create_directory(server.root() / "in");
    TempDir dir;
    std::string bytes;
    if (b.fileBytes > 10u * 1000 * 1000) {
        // Zeros, without writing them: the point is to fill every buffer.
        WriteBytes(dir / "rec.wav", "");
        // resize_file works on an existing file only, which is why the empty one is written first.
        // The added length reads as zeros: 64 MiB without that much data being written.
        std::filesystem::resize_file(dir / "rec.wav", b.fileBytes);
    } else {
        // Kept in memory for the comparison with the stored file at the end.
        bytes = SampleBytes(b.fileBytes);
        WriteBytes(dir / "rec.wav", bytes);
    }
    UploadRequest request = RequestFor(server, dir / "rec.wav");
    request.timeoutSeconds = b.timeoutSeconds;

    // Upload calls Close only when all the earlier steps succeeded. After a failure the two open
    // flags therefore show whether the failing step itself closed the connections.
    const UploadOutcome o = Upload(request);

    EXPECT_EQ(o.failed, b.failing) << test::ToString(o.failed);
    EXPECT_EQ(o.failedState, b.failedState) << ToString(o.failedState);
    EXPECT_FALSE(o.controlOpenAfter) << "control connection left open";
    EXPECT_FALSE(o.dataOpenAfter) << "data connection left open";
    if (b.quitSent) {
        // The server logs a command before it answers it, and the client
        // waited for the answer.
        EXPECT_TRUE(HasCommand(server, "QUIT"));
    } else {
        // The wait comes first: only once the server has logged the end of the connection does a
        // missing QUIT in its log mean that none was sent.
        EXPECT_TRUE(server.waitForLogLine("-- disconnect")) << "the server saw no end";
        EXPECT_FALSE(HasCommand(server, "QUIT")) << "QUIT on a connection out of step";
    }
    // Every wait is bounded by the time-out: at most one wait runs out.
    EXPECT_LT(o.seconds, b.timeoutSeconds + 3.5);

    // The name the client gives the file only at the end, by a rename from rec.wav.part.
    const auto stored = server.root() / "in" / "rec.wav";
    // An unfinished upload is removed while the dialogue allows it.
    if (b.quitSent) {
        // With QUIT answered, an earlier DELE has been answered too, so the folder can be read
        // here without waiting. After a success the rename has taken the .part name away.
        EXPECT_FALSE(std::filesystem::exists(server.root() / "in" / "rec.wav.part"));
    }
    switch (b.stored) {
    case Stored::Identical:
        // Compared inside EXPECT_TRUE so that a difference does not print 300,000 binary bytes
        // twice.
        EXPECT_TRUE(server.readStored("in/rec.wav") == bytes) << "stored bytes differ";
        break;
    case Stored::Absent:
        // Holds for the rows without a usable dialogue as well: a partial upload may remain there,
        // but never under the name a reader would take for a finished recording.
        EXPECT_FALSE(std::filesystem::exists(stored));
        break;
    }
}

// The lambda turns the row's name into part of the test's name. GoogleTest accepts only letters,
// digits and underscores there and needs each name to be unique, so the names in the table have no
// spaces.
INSTANTIATE_TEST_SUITE_P(Table, FtpServerBehaviour, ::testing::ValuesIn(kBehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

// The login goes as far as the replies say: no PASS after 230, and the
// upload still arrives.
TEST(FtpClientDialogue, CommandsAsSentInPlainMode) {
    // A server without faults, so that the log shows the ordinary dialogue and nothing that a
    // failure adds.
    FtpTestServer server;
    std::filesystem::create_directory(server.root() / "in");
    TempDir dir;
    WriteBytes(dir / "rec.wav", "RIFF");
    ASSERT_EQ(Upload(RequestFor(server, dir / "rec.wav")).failed, Op::None);
    // Upload has already returned, but the server writes its log on its own. Waiting for the end
    // of the connection makes the list complete before it is compared.
    ASSERT_TRUE(server.waitForLogLine("-- disconnect"));
    // The whole list is compared, so an extra, missing or reordered command fails the test. The
    // file travels as rec.wav.part and gets its final name by RNFR and RNTO only after the
    // transfer, which is why a failed upload leaves nothing under rec.wav. The log shows the
    // password as asterisks.
    const std::vector<std::string> expected = {
        "USER " + server.user(), "PASS *********", "CWD ./", "PASV", "CWD /in", "TYPE I",
        "STOR rec.wav.part", "RNFR rec.wav.part", "RNTO rec.wav", "QUIT"};
    EXPECT_EQ(server.commands(), expected);
}

// --- names ---

TEST(FtpClientNames, JapaneseFileNameArrivesAsUtf8AndFolderAsCp932) {
    // The two names of one upload use different encodings: the folder is sent in CP932, the file
    // name in UTF-8. The test makes the folder itself in CP932 and then looks for the file under a
    // path that mixes both.
    FtpTestServer server;
    const std::string folder = "/録音フォルダ";
    // The server keeps the folder's bytes as sent: a folder made with the
    // CP932 bytes is the one the client must enter.
    std::filesystem::create_directory(server.root() / Utf8ToCp932("録音フォルダ"));
    TempDir dir;
    const std::string bytes = SampleBytes(5000);
    WriteBytes(dir / "local.wav", bytes);
    UploadRequest r = RequestFor(server, dir / "local.wav");
    // Set in UTF-8, as the client takes it; the conversion to CP932 is the client's work.
    r.folder = folder;
    r.remoteName = "00012-20180209123456_20180209123456_12_201_1_STEREO_営業部.wav";

    ASSERT_EQ(Upload(r).failed, Op::None);
    // If the client sent the folder in UTF-8, ChangeDir would already have failed above; if it
    // sent the name in CP932, the file would not be found here.
    EXPECT_EQ(server.readStored(std::filesystem::path(Utf8ToCp932("録音フォルダ")) / r.remoteName),
              bytes);
    // HasCommand compares the beginning only, so this matches although the name on the wire goes
    // on with .part.
    EXPECT_TRUE(HasCommand(server, "STOR " + r.remoteName)) << "UTF-8 on the wire";
}

// A data connection that closes without carrying a byte must still count as a finished upload. TLS
// is tried as well because there the handshake and the closing have to work with no data between
// them.
TEST(FtpClientNames, ZeroLengthFileIsStoredEmpty) {
    for (const FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
        FtpTestServer server({.tls = tls, .faults = {}});
        std::filesystem::create_directory(server.root() / "in");
        TempDir dir;
        WriteBytes(dir / "empty.wav", "");
        UploadRequest r = RequestFor(server, dir / "empty.wav");
        // The client's mode has to match the server's: 0 for plain, 1 for explicit TLS.
        r.ftpsMode = tls == FtpTls::None ? 0 : 1;
        r.caFile = server.certFile().string();
        EXPECT_EQ(Upload(r).failed, Op::None);
        const auto stored = server.root() / "in" / "rec.wav";
        // ASSERT, because file_size throws when the file does not exist.
        ASSERT_TRUE(std::filesystem::exists(stored));
        EXPECT_EQ(std::filesystem::file_size(stored), 0u);
    }
}

// --- encryption ---

struct TlsCase {
    const char* name;
    FtpTls tls;
    // 0 is plain, 1 explicit and 2 implicit TLS, as the rows below pair them with the server's
    // mode.
    int ftpsMode;
};

class FtpClientTls : public ::testing::TestWithParam<TlsCase> {};

// Sends the same content in each of the three modes, then checks in the server's log that the mode
// asked for was really used and not just that the file arrived.
TEST_P(FtpClientTls, UploadIsByteIdentical) {
    const TlsCase& c = GetParam();
    FtpTestServer server({.tls = c.tls, .faults = {}});
    std::filesystem::create_directory(server.root() / "in");
    TempDir dir;
    // 3,000,017 is odd, so the last block is a short one whatever even block size the client reads
    // in. A client that drops or pads the last block fails here.
    const std::string bytes = SampleBytes(3 * 1000 * 1000 + 17);
    WriteBytes(dir / "rec.wav", bytes);
    UploadRequest r = RequestFor(server, dir / "rec.wav");
    r.ftpsMode = c.ftpsMode;
    // The server's own certificate serves as the CA file, so its certificate is trusted. Plain
    // mode gets it too and must work all the same.
    r.caFile = server.certFile().string();

    const UploadOutcome o = Upload(r);
    ASSERT_EQ(o.failed, Op::None) << ToString(o.failedState);
    EXPECT_TRUE(server.readStored("in/rec.wav") == bytes) << "stored bytes differ";
    ASSERT_TRUE(server.waitForLogLine("-- disconnect"));
    // Only explicit mode asks for TLS by a command. In implicit mode the connection starts with
    // the handshake, so an AUTH TLS there would be wrong.
    EXPECT_EQ(HasCommand(server, "AUTH TLS"), c.ftpsMode == 1);
    if (c.ftpsMode != 0) {
        // Both TLS modes need PBSZ and then PROT P: without them only the commands would be
        // encrypted and the recording would go over an open data connection.
        EXPECT_TRUE(HasCommand(server, "PBSZ 0"));
        EXPECT_TRUE(HasCommand(server, "PROT P"));
        // Asked of both ends: the client says that it reused the control connection's session, and
        // the server's log confirms that it accepted the resumption.
        EXPECT_TRUE(o.dataSessionReused);
        EXPECT_TRUE(server.waitForLogLine("-- tls-data resumed"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpClientTls,
                         ::testing::Values(TlsCase{"Plain", FtpTls::None, 0},
                                           TlsCase{"Explicit", FtpTls::Explicit, 1},
                                           TlsCase{"Implicit", FtpTls::Implicit, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// No upload in the clear when the operator asked for TLS, whatever goes
// wrong with it.
TEST(FtpClientTlsRefused, NeverFallsBackToPlainText) {
    struct Case {
        const char* name;
        FtpTls server;
        int ftpsMode;
        // True gives the client the server's own certificate to trust; false gives it the caFile
        // text of the row.
        bool giveCaFile;
        const char* caFile;  // when not given the server's
        FtpState failedState;
        // Tells whether there is a disconnect to wait for. The rows that stop in CheckArguments
        // never reach the server.
        bool connected;  // a TCP connection was made at all
        const char* address = "127.0.0.1";
    };
    const Case cases[] = {
        // Trusted, but made out for the address 127.0.0.1 only.
        {"certificate for another host", FtpTls::Explicit, 1, true, "", FtpState::ControlTls, true,
         "localhost"},
        {"explicit, certificate not trusted", FtpTls::Explicit, 1, false, "", FtpState::ControlTls,
         true},
        {"implicit, certificate not trusted", FtpTls::Implicit, 2, false, "", FtpState::ImplicitTls,
         true},
        {"server without TLS", FtpTls::None, 1, false, "", FtpState::AuthTls, true},
        {"CA file missing", FtpTls::Explicit, 1, false, "/nonexistent/ca.pem",
         FtpState::CheckArguments, false},
        {"unknown mode", FtpTls::None, 3, false, "", FtpState::CheckArguments, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server({.tls = c.server, .faults = {}});
        std::filesystem::create_directory(server.root() / "in");
        TempDir dir;
        WriteBytes(dir / "rec.wav", "secret recording");
        UploadRequest r = RequestFor(server, dir / "rec.wav");
        r.ftpsMode = c.ftpsMode;
        // The certificate file belongs to the server just started, so its path cannot stand in the
        // table.
        r.caFile = c.giveCaFile ? server.certFile().string() : c.caFile;
        r.address = c.address;

        const UploadOutcome o = Upload(r);
        // Every row has to fail in Connect, before the login, since USER and PASS are the first
        // things that must not go out in the clear.
        EXPECT_EQ(o.failed, Op::Connect);
        EXPECT_EQ(o.failedState, c.failedState) << ToString(o.failedState);
        EXPECT_FALSE(o.controlOpenAfter);
        if (c.connected) {
            // Makes the log complete before the commands are read from it. Without a connection
            // this line would never come and the wait would only run out.
            EXPECT_TRUE(server.waitForLogLine("-- disconnect"));
        }
        const std::vector<std::string> commands = server.commands();
        // Other commands are allowed: in explicit mode AUTH TLS itself has to be sent unencrypted.
        EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](const std::string& l) {
            return l.rfind("USER", 0) == 0 || l.rfind("PASS", 0) == 0 || l.rfind("STOR", 0) == 0;
        })) << "credentials or data went out";
        EXPECT_FALSE(std::filesystem::exists(server.root() / "in" / "rec.wav"));
    }
}

// --- arguments that would inject commands ---

// An address the settings hold until one is entered (0.0.0.0, which on
// Linux reaches this machine, or nothing) is refused like these.
TEST(FtpClientInjection, ControlCharactersAreRefusedBeforeAnythingIsSent) {
    // Names the one argument a row spoils; the switch below puts the text into that field of an
    // otherwise valid request, so a refusal can only come from it.
    enum class Field { User, Password, Folder, FileName, Address };
    struct Case {
        const char* name;
        Field field;
        // A std::string and not a char pointer, because one row contains a NUL: its length of 11
        // is given, nine characters, the NUL and the x, where a C string would end after nine.
        std::string text;
    };
    const Case cases[] = {
        {"user CR LF", Field::User, "km7t\r\nDELE x"},
        {"user LF", Field::User, "km7t\nDELE x"},
        {"password CR LF", Field::Password, "km7t-pass\r\nDELE x"},
        {"password NUL", Field::Password, std::string("km7t-pass\0x", 11)},
        {"folder CR LF", Field::Folder, "/in\r\nRMD /in"},
        {"folder DEL", Field::Folder, "/in\x7f"},
        {"folder C1 NEL", Field::Folder, "/in\xc2\x85RMD"},
        {"file name CR LF", Field::FileName, "rec.wav\r\nDELE other.wav"},
        {"file name LF", Field::FileName, "rec.wav\nDELE other.wav"},
        {"file name ESC", Field::FileName, "rec\x1b.wav"},
        {"file name invalid UTF-8", Field::FileName, "rec\xff.wav"},
        {"address not set", Field::Address, "0.0.0.0"},
        {"address empty", Field::Address, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server;
        std::filesystem::create_directory(server.root() / "in");
        TempDir dir;
        WriteBytes(dir / "rec.wav", "data");
        UploadRequest r = RequestFor(server, dir / "rec.wav");
        switch (c.field) {
        case Field::User: r.user = c.text; break;
        case Field::Password: r.password = c.text; break;
        case Field::Folder: r.folder = c.text; break;
        case Field::FileName: r.remoteName = c.text; break;
        case Field::Address: r.address = c.text; break;
        }
        // Capturing starts just before the upload and has to be ended by GetCapturedStderr, or the
        // next row's start would abort the run.
        testing::internal::CaptureStderr();
        const UploadOutcome o = Upload(r);
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        // The same state for every field, although the failing call differs: a bad file name is
        // noticed only in PutFile, the others in Connect.
        EXPECT_EQ(o.failedState, FtpState::CheckArguments) << ToString(o.failedState);
        EXPECT_FALSE(o.controlOpenAfter);
        EXPECT_NE(diagnostics.find("KM7TFtpClientWinSock 60行:error code 0 error\n"),
                  std::string::npos)
            << diagnostics;
        if (c.field == Field::FileName) {
            // Connect and ChangeDir were fine; the refused name sends nothing.
            EXPECT_EQ(o.failed, Op::PutFile);
            ASSERT_TRUE(server.waitForLogLine("-- disconnect"));
            // TYPE is the first command of a transfer, so its absence shows that the name is
            // checked before PutFile sends anything.
            EXPECT_FALSE(HasCommand(server, "TYPE"));
            EXPECT_FALSE(HasCommand(server, "STOR"));
            EXPECT_TRUE(HasCommand(server, "QUIT"));
        } else {
            // Refused before the connection is even made.
            EXPECT_EQ(o.failed, Op::Connect);
            EXPECT_TRUE(server.logLines().empty());
        }
        // Searches the whole line, unlike HasCommand, so a DELE that slipped through inside
        // another command's argument is found too.
        for (const std::string& line : server.logLines())
            EXPECT_EQ(line.find("DELE"), std::string::npos) << line;
        // An iterator equal to the end iterator means an empty folder, which rules out a .part
        // file as well. If the folder itself had been removed, as the RMD text would do, the
        // constructor would throw and fail the test.
        EXPECT_EQ(std::filesystem::directory_iterator(server.root() / "in"),
                  std::filesystem::directory_iterator())
            << "nothing stored";
    }
}

// --- the rest of what a failure looks like ---

TEST(FtpClientFailures, MissingLocalFileSendsNoStor) {
    FtpTestServer server;
    std::filesystem::create_directory(server.root() / "in");
    TempDir dir;
    // Nothing is written to the temporary folder. The login and ChangeDir succeed and the failure
    // comes from opening the local file.
    const UploadOutcome o = Upload(RequestFor(server, dir / "missing.wav"));
    EXPECT_EQ(o.failed, Op::PutFile);
    EXPECT_EQ(o.failedState, FtpState::OpenLocalFile);
    EXPECT_FALSE(o.controlOpenAfter);
    ASSERT_TRUE(server.waitForLogLine("-- disconnect"));
    EXPECT_FALSE(HasCommand(server, "STOR"));
    // A failure on the local side leaves the dialogue in step, so the client still takes its leave
    // properly.
    EXPECT_TRUE(HasCommand(server, "QUIT"));
}

TEST(FtpClientFailures, NoServerListening) {
    // A port that is bound but not listening: the connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed port asks the system for any free one; getsockname below tells which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);

    UploadRequest r;
    r.user = "u";
    r.password = "p";
    r.port = ntohs(a.sin_port);
    // Never opened: Connect fails first.
    r.localFile = "/nonexistent";
    // The socket stays open until the upload is over, so that no other process can take the port
    // and start listening on it.
    const UploadOutcome o = Upload(r);
    ::close(fd);
    EXPECT_EQ(o.failed, Op::Connect);
    EXPECT_EQ(o.failedState, FtpState::TcpConnect);
    // Read through the class, since the client inside Upload no longer exists by now.
    EXPECT_EQ(CKM7TFtpClientWinSock::LastSocketError(), ECONNREFUSED);
}

// Without a Connect the two middle steps must fail by their return value alone, while Close counts
// as a success so that callers may use it after any failure.
TEST(FtpClientFailures, CallsOutOfOrderFailWithoutSending) {
    CKM7TFtpClientWinSock client;
    client.SetServerInfo("127.0.0.1", "u", "p", 1, 0, 1, "/in");
    EXPECT_EQ(client.ChangeDir("/in"), -1);
    EXPECT_EQ(client.PutFile("/nonexistent", "a.wav"), -1);
    EXPECT_EQ(client.Close(), 0) << "nothing to close";
}

TEST(FtpClientFailures, DiagnosticsNameTheStepAndNeverThePassword) {
    FtpTestServer server({.faults = {"login-fail"}});
    TempDir dir;
    // Neither the local file nor the folder in is created: the refused login ends the upload
    // before either is needed.
    UploadRequest r = RequestFor(server, dir / "rec.wav");
    testing::internal::CaptureStderr();
    Upload(r);
    const std::string text = testing::internal::GetCapturedStderr();
    // Compared as a whole, so one more line of diagnostics fails the test. The 530 is shown beside
    // the codes that would have been accepted.
    EXPECT_EQ(text,
              "KM7TFtpClientWinSock 148行:error code 0 error\n"
              "reply \"530 Login incorrect.\", expected 230/202\n");
    // Keeps the rule standing even if the expected text above is changed one day.
    EXPECT_EQ(text.find(server.password()), std::string::npos);
}

}  // namespace
}  // namespace km7t
