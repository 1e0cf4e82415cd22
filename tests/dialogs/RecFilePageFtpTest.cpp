// The recording-file page's account test, server folder, disconnection and
// Cancel on the page's real session client against the loopback FTP test
// server.
#include <gtest/gtest.h>

#include "RecFilePageFixture.h"
#include "support/FtpTestServer.h"

namespace km7t {
namespace {

using test::FakeRecFilePage;
using test::FtpTestServer;

using LogLines = std::vector<std::pair<std::string, std::int32_t>>;

// Points the settings at a server that lives for one test. The server and the view are members, so
// they outlive the page that a test body builds on its stack.
class RecFilePageFtpTest : public test::RecFilePageFixture {
protected:
    FtpTestServer server;
    FakeRecFilePage view;

    void SetUp() override {
        RecFilePageFixture::SetUp();
        // Makes /in and /in/2026 on the server; /missing is left out for the failing case.
        std::filesystem::create_directories(server.root() / "in" / "2026");
        settings.SaveLocation = kSaveFtp;
        settings.FtpIPAddress = "127.0.0.1";
        settings.FtpUserName = server.user();
        settings.FtpPassword = server.password();
        settings.FtpPort = server.port();
        settings.FtpFolder = "/in";
    }
    // Looks for the server's password and the one in use, which differ in the wrong-password case.
    // Neither may be empty, because find would then match at 0 in every line.
    void ExpectNoPasswordLogged() const {
        for (const auto& [text, number] : log.lines()) {
            EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
            EXPECT_EQ(text.find(settings.FtpPassword), std::string::npos) << text;
        }
    }
};

struct ConnectionCase {
    const char* name;
    const char* password;  // null: the server's
    const char* folder;
    LogLines log;
    std::vector<std::string> boxes;  // empty: the client's one failure box
    const char* folderAfter;
    bool connected;
};

class RecFilePageConnectionTest : public RecFilePageFtpTest,
                                  public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(RecFilePageConnectionTest, LogsBoxesAndButtons) {
    const ConnectionCase& c = GetParam();
    if (c.password) settings.FtpPassword = c.password;
    settings.FtpFolder = c.folder;
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    page.OnConnectionTest();

    EXPECT_EQ(log.lines(), c.log);
    // An empty list still demands one box; its text is left open, and the loop at the end checks
    // that it does not hold the password.
    if (c.boxes.empty())
        EXPECT_EQ(boxes.texts().size(), 1u);
    else
        EXPECT_EQ(boxes.texts(), c.boxes);
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_FOLDER), c.folderAfter);
    EXPECT_EQ(view.IsEnabled(IDC_RECFILE_FTP_CONNECT), !c.connected);
    EXPECT_EQ(view.IsEnabled(IDC_RECFILE_FTP_DISCONNECT), c.connected);
    EXPECT_EQ(view.IsEnabled(IDC_RECFILE_CHOOSE_FTP), c.connected);
    // The client exists even after a refused login, so it can be asked here in all three cases.
    EXPECT_EQ(page.ftpClient()->IsConnected(), c.connected);
    ExpectNoPasswordLogged();
    for (const std::string& text : boxes.texts())
        EXPECT_EQ(text.find(settings.FtpPassword), std::string::npos) << text;
}

// The mask is eight stars whatever the length: the 16 characters of not-the-password give the same
// text.
const std::string kBegin = "FTP接続処理開始 IP:127.0.0.1, User:km7t, Pass:********, Dir:";
const std::string kEnd = "FTP接続処理終了 IP:127.0.0.1, User:km7t, Pass:********, Dir:";

// A missing folder does not end the session: the login stands, the closing line names / and the
// last two lines carry 1. A refused login ends the log at its error line, with number 0 and no
// closing line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecFilePageConnectionTest,
    ::testing::Values(
        ConnectionCase{"FolderFound", nullptr, "/in",
                       {{kBegin + "/in", 0},
                        {"FTP接続 Success", 0},
                        {"FTP保存フォルダ移動 Success", 0},
                        {kEnd + "/in", 0}},
                       {"FTPサーバーに接続しました。", "指定された保存フォルダへ移動しました。\r\n/in"},
                       "/in",
                       true},
        ConnectionCase{"FolderMissing", nullptr, "/missing",
                       {{kBegin + "/missing", 0},
                        {"FTP接続 Success", 0},
                        {"FTP保存フォルダ移動 Error", 1},
                        {kEnd + "/", 1}},
                       {"FTPサーバーに接続しました。",
                        "指定された保存フォルダへ移動に失敗しました。\r\n保存先フォルダを確認してください。"
                        "\r\n/missing"},
                       "/",
                       true},
        ConnectionCase{"WrongPassword", "not-the-password", "/in",
                       {{kBegin + "/in", 0}, {"FTP接続 Error", 0}},
                       {},
                       "/in",
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecFilePageFtpTest, TheServerFolderIsChosenOnTheTestConnectionUntilDisconnected) {
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    page.OnConnectionTest();
    ASSERT_TRUE(page.ftpClient()->IsConnected());

    std::string dialogStartedIn;
    ftpFolderDialog = [&](IFtpFolderBrowser& browser) -> std::optional<std::string> {
        // Read before ChangeDir moves the session; it shows that the connection test left it in
        // /in.
        dialogStartedIn = browser.CurrentDir();
        EXPECT_EQ(browser.ChangeDir("2026"), 0);
        return browser.CurrentDir();
    };
    page.OnChooseFtpFolder();
    EXPECT_EQ(dialogStartedIn, "/in");
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_FOLDER), "/in/2026");

    page.OnDisconnect();
    EXPECT_FALSE(page.ftpClient()->IsConnected());
    // The server notes the end in its own time, so the test waits for the line instead of reading
    // the log at once.
    EXPECT_TRUE(server.waitForLogLine("-- disconnect"));
    EXPECT_TRUE(view.IsEnabled(IDC_RECFILE_FTP_CONNECT));
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_FTP_DISCONNECT));
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_CHOOSE_FTP));

    // The chosen folder is still in the field, so OK stores it though the session has ended.
    page.OnOK();
    EXPECT_EQ(settings.FtpFolder, "/in/2026");
}

TEST_F(RecFilePageFtpTest, CancelStoresNothingAndEndsTheTestConnection) {
    const SettingValues opened = settings;
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    // Written after OnInitDialog, which fills the fields from the settings and would put /in back.
    view.SetText(IDC_RECFILE_FTP_FOLDER, "/missing");
    page.OnConnectionTest();  // the folder fails: the field shows "/"
    ASSERT_TRUE(page.ftpClient()->IsConnected());
    view.SetText(IDC_RECFILE_FTP_USER, "someone-else");

    page.OnCancel();
    EXPECT_TRUE(server.waitForLogLine("-- disconnect"));
    // Cancel drops the client itself, whereas OnDisconnect keeps it and ends its session.
    EXPECT_EQ(page.ftpClient(), nullptr);
    EXPECT_EQ(settings, opened);
    EXPECT_TRUE(control.published.empty());
    // The fixture names this path without creating the file, so its absence shows that nothing was
    // saved.
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

}  // namespace
}  // namespace km7t
