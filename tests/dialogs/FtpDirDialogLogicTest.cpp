// The server folder dialog's logic with a fake server, and through the real
// session client on the loopback test server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFtpDir.h"
#include "delivery/FtpSessionSupport.h"
#include "dialogs/FtpDirDialogLogic.h"

namespace km7t {
namespace {

using test::FakeFtpBrowser;
using test::FakeFtpDirView;

// "/" with a folder, a file, a Japanese folder (raw CP932 bytes), a folder
// the server refuses and a file whose name looks like a folder's line.
struct FtpDirLogic : ::testing::Test {
    FakeFtpBrowser browser;
    FakeFtpDirView view;
    FtpDirDialogLogic logic{{browser}, view};

    void SetUp() override {
        browser.folders["/"] = {{"in", "in", true},
                                {"rec.wav", "rec.wav", false},
                                {"日本", "\x93\xfa\x96\x7b", true},
                                {"locked", "locked", true},
                                {"[D]x", "[D]x", false}};
        browser.folders["/in"] = {{"a.wav", "a.wav", false}};
        browser.folders["/日本"] = {};
        browser.refused = {"locked"};
    }
};

const std::vector<std::string> kRootLines = {"[D]in", "rec.wav", "[D]日本", "[D]locked", "[D]x"};

TEST_F(FtpDirLogic, OpeningShowsTheFolderAndItsEntriesInTheServersOrder) {
    logic.OnInitDialog();
    EXPECT_EQ(view.folder, "/");
    EXPECT_EQ(view.list, kRootLines);
    logic.RefreshList();
    EXPECT_EQ(view.list, kRootLines) << "a refresh replaces the lines";
    EXPECT_FALSE(view.ended);
}

TEST_F(FtpDirLogic, DoubleClickEntersFoldersOnly) {
    struct Case {
        const char* name;
        int index;
        std::vector<std::string> changes;  // what was asked of the server
        const char* folder;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"folder", 0, {"in"}, "/in", {"a.wav"}},
        {"Japanese folder by its raw bytes", 2, {"\x93\xfa\x96\x7b"}, "/日本", {}},
        {"file", 1, {}, "/", kRootLines},
        {"file named like a folder line", 4, {}, "/", kRootLines},
        {"folder the server refuses", 3, {"locked"}, "/", kRootLines},
        {"no line", -1, {}, "/", kRootLines},
        {"past the last line", 5, {}, "/", kRootLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser.current = "/";
        browser.changes.clear();
        logic.OnInitDialog();
        const int listsBefore = browser.lists;
        logic.OnDoubleClickList(c.index);
        EXPECT_EQ(browser.changes, c.changes);
        EXPECT_EQ(view.folder, c.folder);
        EXPECT_EQ(view.list, c.lines);
        EXPECT_EQ(browser.lists - listsBefore, c.folder == std::string("/") ? 0 : 1);
        EXPECT_FALSE(view.ended);
    }
}

TEST_F(FtpDirLogic, ListingThatFailsLeavesTheListEmptyButTheFolderChoosable) {
    browser.folders.erase("/in");
    logic.OnInitDialog();
    logic.OnDoubleClickList(0);
    EXPECT_EQ(view.folder, "/in");
    EXPECT_TRUE(view.list.empty());
    logic.OnOK();
    EXPECT_EQ(logic.Folder(), "/in");
}

TEST_F(FtpDirLogic, OkTakesTheShownFolderAndCancelNone) {
    logic.OnInitDialog();
    logic.OnDoubleClickList(0);
    logic.OnOK();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(logic.Folder(), "/in");

    FakeFtpDirView other;
    FtpDirDialogLogic cancelled({browser}, other);
    cancelled.OnInitDialog();
    cancelled.OnCancel();
    EXPECT_EQ(other.ended, IDCANCEL);
    EXPECT_FALSE(cancelled.Folder());
}

// The logic on the session client and the real server: what the operator
// picks, or cancels, is what the client's folder becomes.
TEST(FtpDirDialogOnServer, SelectFolderThroughTheLogic) {
    test::FtpTestServer server;
    test::MakeTree(server);
    test::Session s(server);
    ASSERT_EQ(s.client.Connect(), 0);

    bool ok = false;
    std::vector<std::string> linesSeen;
    s.dialog = [&](IFtpFolderBrowser& browser) {
        FakeFtpDirView view;
        FtpDirDialogLogic logic({browser}, view);
        logic.OnInitDialog();
        linesSeen = view.list;
        logic.OnDoubleClickList(4);  // [D]日本, CP932 on the server
        ok ? logic.OnOK() : logic.OnCancel();
        return logic.Folder();
    };
    std::string folder;
    EXPECT_EQ(s.client.SelectFolder(folder), 0);
    EXPECT_EQ(linesSeen,
              (std::vector<std::string>{"[D]empty", "[D]in", "rec.wav", "[D]音声", "[D]日本"}));
    EXPECT_EQ(folder, "/in") << "Cancel leaves the client's folder";

    ok = true;
    EXPECT_EQ(s.client.SelectFolder(folder), 0);
    EXPECT_EQ(folder, "/日本");
    EXPECT_EQ(s.client.Folder(), "/日本");
}

}  // namespace
}  // namespace km7t
