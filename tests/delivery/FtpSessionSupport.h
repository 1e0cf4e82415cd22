#pragma once
// Helpers of the FTP session tests: a session client on a
// tools/ftp-test-server with scripted message boxes, and a server folder
// with the names the tests list.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "delivery/CKM7TFtpClient.h"
#include "platform/MessageBoxService.h"
#include "support/FtpTestServer.h"

namespace km7t::test {

// "日本" in CP932 bytes, as a server on Windows names the folder.
inline const std::string kCp932Folder = "\x93\xfa\x96\x7b";
// "音声" in UTF-8 bytes, as a server that speaks UTF-8 names it.
inline const std::string kUtf8Folder = "\xe9\x9f\xb3\xe5\xa3\xb0";

// The folders and files of a server root the listings are checked against.
inline void MakeTree(const FtpTestServer& server) {
    namespace fs = std::filesystem;
    fs::create_directories(server.root() / "in" / "2026");
    fs::create_directory(server.root() / kCp932Folder);
    fs::create_directory(server.root() / kUtf8Folder);
    fs::create_directory(server.root() / "empty");
    WriteBytes(server.root() / "rec.wav", "RIFF");
    WriteBytes(server.root() / "in" / "a.wav", "RIFF");
}

struct Session {
    ScriptedMessageBox boxes;
    std::function<std::optional<std::string>(IFtpFolderBrowser&)> dialog;
    CKM7TFtpClient client{
        {boxes, [this](IFtpFolderBrowser& b) { return dialog ? dialog(b) : std::nullopt; }}};

    Session(const FtpTestServer& server, int ftpsMode = 0, std::string caFile = {},
            int timeOut = 2) {
        client.SetServerInfo("127.0.0.1", server.user(), server.password(), server.port(), 0,
                             "/in");
        client.SetFtps(ftpsMode, caFile);
        client.SetTimeOut(timeOut);
    }
};

// No message box the session showed holds the password.
inline void ExpectPasswordNowhere(const ScriptedMessageBox& boxes, const std::string& password) {
    for (const std::string& text : boxes.texts())
        EXPECT_EQ(text.find(password), std::string::npos) << text;
}

}  // namespace km7t::test
