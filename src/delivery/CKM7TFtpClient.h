#pragma once
// The FTP session of the settings page: it tests the FTP account the
// operator entered and lets the operator pick the destination folder on the
// server (the folder dialog browses through this client). libcurl's easy
// interface; the handle, and with it the logged-in connection, lives from
// Connect to CloseFtpConnection, and curl reuses the connection for every
// later call.
//
// It speaks as the upload client (CKM7TFtpClientWinSock) does, so that an
// account that passes here also delivers recordings:
//  - FtpsMode 0 plain, 1 explicit TLS (AUTH TLS, PBSZ 0, PROT P on control
//    and data), 2 implicit TLS (ftps://); TLS 1.2 at least; the certificate
//    is verified (chain and address) against the system's trusted
//    certificates plus those of FtpCaFile; there is no fall-back to plain.
//  - User name, password and folders go out in CP932; texts with a control
//    character or without a CP932 form are refused before connecting.
//  - Always passive with PASV, the data connection going to the control
//    connection's peer (the address in the 227 reply is not used); the
//    stored passive flag never turns on active mode. No proxy.
//  - A change of folder is one CWD with the whole absolute path.
//  - FtpTimeOut bounds connecting, every reply, a stalled transfer and each
//    call as a whole, so the UI thread never waits longer.
// The password is never logged, traced or put into a URL (curl's own verbose
// output, which would show it, is never turned on).
//
// Thread: everything here is called on the UI thread; one client serves one
// page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/IFtpFolderBrowser.h"

typedef void CURL;

namespace km7t {

class IMessageBoxService;
struct CurlApi;

// The one state of the session; SetState is the only place it changes.
enum class FtpSessionState {
    Closed,          // no connection
    CheckArguments,  // checking the settings before connecting
    Connecting,      // connection, TLS and login
    Ready,           // logged in, nothing in progress
    ChangingDir,     // CWD and PWD
    Listing,         // LIST of the current folder
};
const char* ToString(FtpSessionState state);

class CKM7TFtpClient final : public IFtpFolderBrowser {
public:
    // Shows the folder dialog modally on `browser`; the folder chosen with
    // OK (UTF-8), nothing on cancel.
    using FolderDialog = std::function<std::optional<std::string>(IFtpFolderBrowser& browser)>;
    struct Parts {
        // Every failure the operator must see (caption kCaption).
        IMessageBoxService& boxes;
        FolderDialog showFolderDialog;
    };

    explicit CKM7TFtpClient(Parts parts);
    ~CKM7TFtpClient() override;
    CKM7TFtpClient(const CKM7TFtpClient&) = delete;
    CKM7TFtpClient& operator=(const CKM7TFtpClient&) = delete;

    // Stores the values (UTF-8 texts; `address` a dotted IPv4 address).
    // `passive` is kept but not used: the session is always passive. Returns 0.
    int SetServerInfo(std::string_view address, std::string_view userName,
                      std::string_view password, std::uint16_t port, int passive,
                      std::string_view folder);
    // FtpsMode (0 plain, 1 explicit TLS, 2 implicit TLS) and the extra
    // trusted certificate file (PEM; empty for none). Returns 0, or 1 for a
    // mode outside 0..2 (Connect then fails with a message box).
    int SetFtps(int ftpsMode, std::string_view caFile);
    // FtpTimeOut in seconds; 0 or less is the default of 10 s.
    void SetTimeOut(int seconds);

    // Connects and logs in, and stays connected. 0 on success; 1 on failure,
    // after one message box (MB_OK | MB_ICONERROR) saying why, with no
    // connection left. An address that is not set is refused without
    // connecting. A connection still open is closed first.
    int Connect();
    // The server's current folder (absolute, UTF-8); empty without a
    // connection.
    std::string CurrentDir() override;
    // Changes to `folder` (UTF-8; relative to the current folder unless it
    // starts with "/"). 0 when the server changed folder; 1 when it did not,
    // the folder had a control character or no CP932 form, or there is no
    // connection. Shows no message box.
    int SetCurrentDir(std::string_view folder);
    // Shows the folder dialog on this connection; on OK the dialog's folder
    // becomes the client's folder. `folder` then receives the client's
    // folder, chosen or not. 0, or 1 without a connection (no dialog shown).
    int SelectFolder(std::string& folder);
    // Ends the connection (QUIT, then close) and releases curl's handle;
    // the current folder is forgotten. Safe to call at any time.
    void CloseFtpConnection();
    // Forgets the session after CloseFtpConnection: the server's login
    // folder and every reply kept. Calls CloseFtpConnection itself when the
    // connection is still open. Safe to call at any time.
    void CloseInternetSession();

    // IFtpFolderBrowser: `rawName` as listed (server bytes); List uses
    // curl's parsing of Unix and DOS style listings.
    int ChangeDir(std::string_view rawName) override;
    int List(std::vector<FtpEntry>& entries) override;

    // The folder of the settings (UTF-8): set by SetServerInfo, changed by
    // SelectFolder.
    const std::string& Folder() const { return m_folder; }
    FtpSessionState State() const { return m_state; }
    bool IsConnected() const { return m_curl != nullptr; }

private:
    void SetState(FtpSessionState next);
    void Trace(const std::string& line) const;
    // The options every request uses: TLS, time-outs, passive, no proxy,
    // login.
    bool SetCommonOptions(std::string& error);
    // The URL of folder `folderBytes` (absolute, server bytes), with
    // `suffix` appended ("*" to list it).
    std::string UrlOf(std::string_view folderBytes, std::string_view suffix = {}) const;
    // One curl request; its CURLcode, and curl's text in `error` when it
    // failed.
    int Run(std::string& error);
    // CWD to the absolute `folderBytes`, then PWD; on success the current
    // folder follows the server's answer.
    int ChangeToFolder(const std::string& folderBytes);
    int FailConnect(const std::string& text);

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static long OnChunkBegin(const void* info, void* self, int remains);
    static int OnSslContext(CURL* curl, void* sslCtx, void* self);

    Parts m_parts;
    std::string m_address;
    std::string m_userName;
    std::string m_password;
    std::string m_folder;
    std::uint16_t m_port = 21;
    int m_passive = 0;
    int m_ftpsMode = 0;
    std::string m_caFile;
    int m_timeoutSeconds = 10;

    FtpSessionState m_state = FtpSessionState::Closed;
    const CurlApi* m_api = nullptr;  // libcurl, once a session was opened
    CURL* m_curl = nullptr;
    // The user name and password as sent (CP932).
    std::string m_userBytes;
    std::string m_passwordBytes;
    // The server's folders in its own bytes: where the login left the
    // session and where it is now.
    std::string m_entryPath;
    std::string m_currentDir;
    // The last 257 reply's folder during a change of folder.
    std::optional<std::string> m_pwdReply;
    // Collects the listing during List.
    std::vector<FtpEntry>* m_listing = nullptr;
    char m_errorBuffer[256] = {};
    bool m_trace = false;
};

}  // namespace km7t
