// The FTP session check (CKM7TFtpClient) against the real FTP/FTPS test
// server on loopback: login, folders, listings in both styles, TLS, and the
// failures the operator is told about.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "FtpSessionSupport.h"
#include "delivery/FtpServerAddress.h"

namespace km7t {
namespace {

using test::FtpTestServer;
using test::FtpTls;
using test::kCp932Folder;
using test::kUtf8Folder;
using test::Session;

// Runs the client against a scripted server on loopback and judges each case from up to three
// sides: the value the client returns (0 for success, 1 for a refusal or failure), the commands
// and connection lines the server recorded, and the message boxes the session collected. The
// server is built first, because a Session takes its port and account from it. Sent and
// SentAnyStartingWith read the server's record once a client call has returned. They serve to show
// that a command went out and, just as often, that an unwanted one did not.
bool Sent(const FtpTestServer& server, const std::string& line) {
    const auto commands = server.commands();
    return std::find(commands.begin(), commands.end(), line) != commands.end();
}

// Looks at the start of each line, so arguments do not matter: "PASS" finds the command whatever
// password follows. With no commands recorded the answer is false.
bool SentAnyStartingWith(const FtpTestServer& server, const std::string& prefix) {
    for (const std::string& c : server.commands())
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

// --- folders and listings, in the Unix and the DOS style ---

class FtpSessionListing : public ::testing::TestWithParam<const char*> {};

// Runs once for each listing style with the same expected entries, so a difference between the
// styles must not show in what List returns.
TEST_P(FtpSessionListing, ListsEntersAndTracksFolders) {
    FtpTestServer server({.tls = FtpTls::None, .faults = {}, .listing = GetParam()});
    test::MakeTree(server);
    Session s(server);
    ASSERT_EQ(s.client.Connect(), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/");

    // The server's order; names shown as UTF-8 whichever bytes the server
    // used, the raw bytes kept for going back to the server.
    std::vector<FtpEntry> entries;
    ASSERT_EQ(s.client.List(entries), 0);
    // Each entry holds the shown name, the raw bytes and whether it is a folder. For ASCII names
    // the first two are equal. The CP932 folder shows where they part: 93 FA 96 7B on the server,
    // "日本" for the operator. The comparison depends on the order, and "2026" and "a.wav" are
    // absent because a listing does not go into subfolders.
    const std::vector<FtpEntry> expected = {
        {"empty", "empty", true},    {"in", "in", true},           {"rec.wav", "rec.wav", false},
        {"音声", kUtf8Folder, true}, {"日本", kCp932Folder, true},
    };
    EXPECT_EQ(entries, expected);

    // Into the CP932-named folder with the bytes as listed.
    ASSERT_EQ(s.client.ChangeDir(kCp932Folder), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/日本");
    // The server must get the four bytes it listed, not the UTF-8 text that CurrentDir reports.
    EXPECT_TRUE(Sent(server, "CWD /" + kCp932Folder));
    ASSERT_EQ(s.client.List(entries), 0);
    // The vector still held the five root entries before this call, so an empty result also shows
    // that List replaces the content and does not append to it.
    EXPECT_TRUE(entries.empty());

    // A UTF-8 name goes back as UTF-8 bytes.
    ASSERT_EQ(s.client.SetCurrentDir("/"), 0);
    ASSERT_EQ(s.client.ChangeDir(kUtf8Folder), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/音声");

    // Relative and absolute folders from the settings: one CWD with the
    // whole path, CP932 for Japanese text.
    ASSERT_EQ(s.client.SetCurrentDir("/in"), 0);
    // Relative to "/in", entered just before: "/in" and "2026" give "/in/2026".
    ASSERT_EQ(s.client.SetCurrentDir("2026"), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/in/2026");
    EXPECT_TRUE(Sent(server, "CWD /in/2026"));
    // The argument is UTF-8 text, but on disk the folder has just its CP932 name, so the call can
    // succeed only if the text was converted.
    ASSERT_EQ(s.client.SetCurrentDir("/日本"), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/日本");

    ASSERT_EQ(s.client.SetCurrentDir("/in"), 0);
    ASSERT_EQ(s.client.List(entries), 0);
    EXPECT_EQ(entries, (std::vector<FtpEntry>{{"2026", "2026", true}, {"a.wav", "a.wav", false}}));

    // Passive with PASV only, no file fetched, one connection throughout.
    EXPECT_TRUE(SentAnyStartingWith(server, "PASV"));
    EXPECT_FALSE(SentAnyStartingWith(server, "EPSV"));
    EXPECT_FALSE(SentAnyStartingWith(server, "PORT"));
    EXPECT_FALSE(SentAnyStartingWith(server, "RETR"));
    const auto log = server.logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "-- connect"), 1);
    EXPECT_TRUE(s.boxes.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Styles, FtpSessionListing, ::testing::Values("unix", "dos"));

// A folder change that fails returns 1 without a message box, leaves CurrentDir as it was and
// keeps the connection usable.
TEST(FtpSessionFolders, FolderThatCannotBeEnteredKeepsTheSession) {
    FtpTestServer server;
    test::MakeTree(server);
    Session s(server);
    ASSERT_EQ(s.client.Connect(), 0);
    ASSERT_EQ(s.client.SetCurrentDir("/in"), 0);

    EXPECT_EQ(s.client.SetCurrentDir("/missing"), 1);
    EXPECT_EQ(s.client.ChangeDir("missing"), 1);
    // Sent as it is, the line break would end the CWD and make the rest a command of its own, a
    // DELE of a file that MakeTree really created. Such names are refused before anything goes
    // out, which the DELE check below confirms.
    EXPECT_EQ(s.client.SetCurrentDir("a\r\nDELE rec.wav"), 1);
    EXPECT_EQ(s.client.ChangeDir(std::string("x\nDELE rec.wav")), 1);
    EXPECT_EQ(s.client.CurrentDir(), "/in");
    EXPECT_TRUE(s.boxes.texts().empty());
    EXPECT_FALSE(SentAnyStartingWith(server, "DELE"));
    // After the refusals the session still goes where it is sent, also to
    // the folder it is already in.
    EXPECT_EQ(s.client.SetCurrentDir("/in"), 0);
    EXPECT_EQ(s.client.SetCurrentDir("2026"), 0);
    EXPECT_EQ(s.client.CurrentDir(), "/in/2026");
    // Back up from the subfolder, so that the removal below takes away the current folder itself.
    EXPECT_EQ(s.client.SetCurrentDir("/in"), 0);

    // The folder removed under the session: the listing fails and is empty.
    std::vector<FtpEntry> entries = {{"stale", "stale", false}};
    std::filesystem::remove_all(server.root() / "in");
    // The entry put in beforehand must be gone: a caller that ignores the return value then sees
    // no entries instead of old ones.
    EXPECT_EQ(s.client.List(entries), 1);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(s.client.SetCurrentDir("/empty"), 0);
}

// A client that followed the address in the reply would find nobody there. A full listing shows
// that the data connection went to the host of the control connection instead.
TEST(FtpSessionFolders, DataConnectionGoesToTheControlConnectionsPeer) {
    // The 227 reply names 127.0.0.2, where nothing listens.
    FtpTestServer server(FtpTls::None, {"wrong-pasv-address"});
    test::MakeTree(server);
    Session s(server);
    ASSERT_EQ(s.client.Connect(), 0);
    std::vector<FtpEntry> entries;
    EXPECT_EQ(s.client.List(entries), 0);
    EXPECT_EQ(entries.size(), 5u);
}

TEST(FtpSessionFolders, CloseEndsTheConnectionAndForgetsTheFolder) {
    FtpTestServer server;
    test::MakeTree(server);
    Session s(server);
    ASSERT_EQ(s.client.Connect(), 0);
    ASSERT_EQ(s.client.SetCurrentDir("/in"), 0);
    s.client.CloseFtpConnection();
    s.client.CloseInternetSession();
    // Waits for the line instead of reading the log at once, since the server may record the end
    // of a connection a moment after the client's call has returned.
    EXPECT_TRUE(server.waitForLogLine("QUIT"));
    EXPECT_TRUE(server.waitForLogLine("-- disconnect"));
    // Once closed, folder changes and listings answer 1, and CurrentDir is empty instead of naming
    // the last folder.
    EXPECT_EQ(s.client.SetCurrentDir("/in"), 1);
    EXPECT_EQ(s.client.CurrentDir(), "");
    std::vector<FtpEntry> entries;
    EXPECT_EQ(s.client.List(entries), 1);
    EXPECT_EQ(s.client.State(), FtpSessionState::Closed);
}

TEST(FtpSessionFolders, SelectFolderTakesTheDialogsFolderOnlyOnOk) {
    FtpTestServer server;
    test::MakeTree(server);
    Session s(server);
    std::string folder;
    EXPECT_EQ(s.client.SelectFolder(folder), 1) << "no dialog without a connection";
    // The folder is filled in even when the call is refused: the string was empty and now holds
    // the "/in" that Session configured.
    EXPECT_EQ(folder, "/in");

    ASSERT_EQ(s.client.Connect(), 0);
    std::string seenByDialog;
    s.dialog = [&](IFtpFolderBrowser& browser) -> std::optional<std::string> {
        // The dialog starts where the session stands, "/" after Connect, and not in the configured
        // folder.
        seenByDialog = browser.CurrentDir();
        return std::nullopt;  // Cancel
    };
    // Cancel gives 0 as well, so the return value does not tell a caller whether a folder was
    // chosen. The configured folder stays.
    EXPECT_EQ(s.client.SelectFolder(folder), 0);
    EXPECT_EQ(seenByDialog, "/");
    EXPECT_EQ(folder, "/in");

    s.dialog = [](IFtpFolderBrowser& browser) -> std::optional<std::string> {
        browser.ChangeDir(kCp932Folder);
        return browser.CurrentDir();  // OK
    };
    EXPECT_EQ(s.client.SelectFolder(folder), 0);
    // The raw bytes given to ChangeDir come back as UTF-8 text. On OK that text reaches the caller
    // and also becomes the client's own Folder().
    EXPECT_EQ(folder, "/日本");
    EXPECT_EQ(s.client.Folder(), "/日本");
}

// --- TLS ---

class FtpSessionTls : public ::testing::TestWithParam<FtpTls> {};

TEST_P(FtpSessionTls, LogsInListsAndChangesFolderUnderTls) {
    FtpTestServer server({.tls = GetParam(), .faults = {}});
    test::MakeTree(server);
    // Mode 1 goes with explicit TLS and 2 with implicit. The server's own certificate file serves
    // as the CA file, which lets the verification succeed.
    Session s(server, GetParam() == FtpTls::Explicit ? 1 : 2, server.certFile().string());
    ASSERT_EQ(s.client.Connect(), 0) << testing::PrintToString(s.boxes.texts());
    ASSERT_EQ(s.client.SetCurrentDir("/in"), 0);
    std::vector<FtpEntry> entries;
    ASSERT_EQ(s.client.List(entries), 0);
    EXPECT_EQ(entries.size(), 2u);
    // AUTH TLS upgrades a connection that began in plain text, so it is expected in the explicit
    // case alone. An implicit connection is encrypted from its first byte.
    EXPECT_EQ(Sent(server, "AUTH TLS"), GetParam() == FtpTls::Explicit);
    EXPECT_FALSE(Sent(server, "AUTH SSL"));
    // PROT P puts the data connections under TLS too. Without it the listings would travel in
    // plain text although the login was encrypted.
    EXPECT_TRUE(Sent(server, "PROT P"));
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpSessionTls,
                         ::testing::Values(FtpTls::Explicit, FtpTls::Implicit),
                         [](const auto& info) {
                             return info.param == FtpTls::Explicit ? "Explicit" : "Implicit";
                         });

TEST(FtpSessionTlsRefused, UntrustedServerNeverSeesTheLogin) {
    struct Case {
        const char* name;
        FtpTls server;
        int ftpsMode;
        const char* caFile;
    };
    // The first two rows meet a TLS server whose certificate the client was not told to trust. The
    // third and fifth meet a plain server, where going on without TLS would send the login in the
    // clear. The fourth names a CA file that does not exist.
    const Case cases[] = {
        {"explicit, certificate not trusted", FtpTls::Explicit, 1, ""},
        {"implicit, certificate not trusted", FtpTls::Implicit, 2, ""},
        {"server without TLS", FtpTls::None, 1, ""},
        {"CA file missing", FtpTls::Explicit, 1, "/nonexistent/ca.pem"},
        {"unknown mode", FtpTls::None, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server({.tls = c.server, .faults = {}});
        Session s(server, c.ftpsMode, c.caFile);
        EXPECT_EQ(s.client.Connect(), 1);
        EXPECT_FALSE(s.client.IsConnected());
        // Must be an ASSERT: the next line reads element 0.
        ASSERT_EQ(s.boxes.shown().size(), 1u);
        EXPECT_EQ(s.boxes.shown()[0].type, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_FALSE(SentAnyStartingWith(server, "USER"));
        EXPECT_FALSE(SentAnyStartingWith(server, "PASS"));
    }
}

// --- failures the operator is told about ---

TEST(FtpSessionFailures, WrongPasswordShowsOneBoxWithCurlsText) {
    FtpTestServer server;
    Session s(server);
    const std::string wrong = "wrong-secret-42";
    // Overrides the account that the Session constructor set, changing only the password for this
    // server.
    s.client.SetServerInfo("127.0.0.1", server.user(), wrong, server.port(), 0, "/in");
    EXPECT_EQ(s.client.Connect(), 1);
    ASSERT_EQ(s.boxes.shown().size(), 1u);
    const auto box = s.boxes.shown()[0];
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONERROR));
    // 530 is the FTP reply code for "not logged in", so the box has to carry the server's own
    // answer.
    EXPECT_NE(box.text.find("530"), std::string::npos) << box.text;
    test::ExpectPasswordNowhere(s.boxes, wrong);
    EXPECT_FALSE(s.client.IsConnected());
    EXPECT_EQ(s.client.SetCurrentDir("/"), 1);
    EXPECT_TRUE(server.waitForLogLine("-- disconnect"));
}

TEST(FtpSessionFailures, AccountTextsGoOutInCp932OrAreRefused) {
    FtpTestServer server;
    Session s(server);
    // "録音" as user name: CP932 bytes on the wire (the test server knows no
    // such user, so the login fails after USER).
    s.client.SetServerInfo("127.0.0.1", "録音", "pw", server.port(), 0, "/");
    EXPECT_EQ(s.client.Connect(), 1);
    // The second byte, 5E, is also the ASCII "^": a CP932 trail byte can fall in the ASCII range.
    EXPECT_TRUE(Sent(server, "USER \x98\x5e\x89\xb9"));

    struct Case {
        const char* user;
        const char* password;
    };
    // A line break in either text would start a new command, the emoji cannot be converted, and an
    // empty user name cannot log in. Each is refused with one box.
    const Case refused[] = {
        {"km7t\r\nDELE x", "pw"},
        {"km7t", "pass\nword"},
        {"km7t", "パス😀"},  // no CP932 form
        {"", "pw"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.user);
        // A new session for each row, so that its box list starts empty and the count of one below
        // holds.
        Session r(server);
        r.client.SetServerInfo("127.0.0.1", c.user, c.password, server.port(), 0, "/");
        EXPECT_EQ(r.client.Connect(), 1);
        ASSERT_EQ(r.boxes.texts().size(), 1u);
        test::ExpectPasswordNowhere(r.boxes, c.password);
    }
    const auto log = server.logLines();
    // The single connection is the "録音" login above; the four refused sessions added none.
    EXPECT_EQ(std::count(log.begin(), log.end(), "-- connect"), 1);
}

TEST(FtpSessionFailures, UnsetAddressIsRefusedWithoutConnecting) {
    // On Linux 0.0.0.0 reaches this machine: the server's port would answer.
    FtpTestServer server;
    for (const char* address : {"0.0.0.0", ""}) {
        Session s(server);
        s.client.SetServerInfo(address, server.user(), server.password(), server.port(), 0, "/");
        EXPECT_EQ(s.client.Connect(), 1);
        EXPECT_EQ(s.boxes.texts(), std::vector<std::string>{kFtpServerAddressNotSet});
        EXPECT_FALSE(s.client.IsConnected());
    }
    // Showing that nothing connected takes a wait: a connection gets 300 ms to appear in the log.
    EXPECT_FALSE(server.waitForLogLine("-- connect", std::chrono::milliseconds(300)));
    EXPECT_TRUE(IsServerAddressSet("127.0.0.1"));
}

// A loopback port bound (listening or not) and never answered.
class QuietPort {
public:
    // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
    // it back. Without listen a connection is refused at once. With it the system completes the
    // TCP handshake although nobody calls accept, so a client connects and then waits for a
    // greeting that does not come.
    explicit QuietPort(bool listen) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (listen) ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~QuietPort() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

TEST(FtpSessionFailures, EveryWaitEndsWithinTheTimeOut) {
    // FtpTimeOut 1 s; the call may take a little longer than the time-out
    // itself, never much.
    constexpr auto kBound = std::chrono::milliseconds(3000);
    QuietPort refused(false);
    QuietPort silent(true);
    FtpTestServer slow(FtpTls::None, {"slow-replies=4000"});
    struct Case {
        const char* name;
        std::uint16_t port;
        bool waitsForTheTimeOut;
    };
    // A refused connection fails at once, so only the other two rows have a lower bound as well as
    // an upper one.
    const Case cases[] = {
        {"nothing listening", refused.port(), false},
        {"listening, never answering", silent.port(), true},
        {"replies slower than the time-out", slow.port(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built on the slow server in each row to get the 1 s time-out; the next call redirects it
        // to the row's port.
        Session s(slow, 0, {}, 1);
        s.client.SetServerInfo("127.0.0.1", "km7t", "km7t-pass", c.port, 0, "/");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s.client.Connect(), 1);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kBound);
        if (c.waitsForTheTimeOut) {
            // The lower bound shows that the time-out ended the wait and not an earlier error. 900
            // instead of 1000 ms leaves some margin.
            EXPECT_GE(took, std::chrono::milliseconds(900));
        }
        EXPECT_EQ(s.boxes.texts().size(), 1u);
        std::printf("[ measured ] %s: %lld ms\n", c.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

}  // namespace
}  // namespace km7t
