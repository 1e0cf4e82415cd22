/*
 * Browses folders on an FTP or FTPS server through one libcurl handle, so that a folder can be
 * chosen interactively. Connect checks the stored settings, creates the handle, sets the options
 * shared by all requests and logs in; folder changes and listings then reuse that handle through
 * Run and undo their own special options afterwards. The settings must therefore be in place
 * before Connect. Folder paths are held as the server's raw bytes and converted to UTF-8 only for
 * display. Calls block until curl returns, bounded by the time-outs, and a null handle marks a
 * session that is not connected.
 */
#include "delivery/CKM7TFtpClient.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "delivery/CurlLibrary.h"
#include "delivery/FtpCommands.h"
#include "delivery/FtpServerAddress.h"
#include "delivery/FtpSessionText.h"
#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

constexpr const char* kUnit = "KM7TFtpClient";

constexpr const char* kConnectFailed = "FTPサーバーに接続できませんでした。";
constexpr const char* kBadAddress = "FTPサーバーのIPアドレスが正しくありません。";
constexpr const char* kBadMode = "FTPSの設定が正しくありません。";
constexpr const char* kBadCaFile = "FTPSの証明書ファイルを読み込めません。";
constexpr const char* kBadUser = "FTPのユーザー名に使えない文字が含まれています。";
constexpr const char* kBadPassword = "FTPのパスワードに使えない文字が含まれています。";

// curl takes any count other than the full one as a write error and aborts, so all bytes are
// reported as consumed although none are kept.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// Holds the function table because curl is reached through the loaded library's pointers; the
// table must outlive the list.
struct SlistFree {
    const CurlApi* api;
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};

}  // namespace

const char* ToString(FtpSessionState state) {
    switch (state) {
        case FtpSessionState::Closed:
            return "Closed";
        case FtpSessionState::CheckArguments:
            return "CheckArguments";
        case FtpSessionState::Connecting:
            return "Connecting";
        case FtpSessionState::Ready:
            return "Ready";
        case FtpSessionState::ChangingDir:
            return "ChangingDir";
        case FtpSessionState::Listing:
            return "Listing";
    }
    // Reached only for a value that is none of the enumerators above.
    return "?";
}

CKM7TFtpClient::CKM7TFtpClient(Parts parts) : m_parts(std::move(parts)) {
    const char* trace = std::getenv("KM7T_FTP_TRACE");
    // Any non-empty value turns tracing on, "0" included. It is read once per object, so a later
    // change of the variable has no effect on this one.
    m_trace = trace != nullptr && *trace != '\0';
}

// CloseInternetSession wipes the prepared password bytes but leaves m_password, so that Connect
// can be called again. The stored password is therefore wiped here, with a call the compiler does
// not drop as a dead write.
CKM7TFtpClient::~CKM7TFtpClient() {
    CloseInternetSession();
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

int CKM7TFtpClient::SetServerInfo(std::string_view address, std::string_view userName,
                                  std::string_view password, std::uint16_t port, int passive,
                                  std::string_view folder) {
    m_address.assign(address);
    m_userName.assign(userName);
    // Wiped before the new value goes in: a shorter password would otherwise leave the tail of the
    // old one in the buffer, and a reallocation would release it unwiped.
    OPENSSL_cleanse(m_password.data(), m_password.size());
    m_password.assign(password);
    m_port = port;
    m_passive = passive;
    m_folder.assign(folder);
    return 0;
}

int CKM7TFtpClient::SetFtps(int ftpsMode, std::string_view caFile) {
    m_ftpsMode = ftpsMode;
    m_caFile.assign(caFile);
    // An invalid mode is stored all the same; Connect tests it again and then tells the operator.
    return ftpsMode >= 0 && ftpsMode <= 2 ? 0 : 1;
}

// Takes effect at the next Connect, since the time-outs are handed to curl in SetCommonOptions.
void CKM7TFtpClient::SetTimeOut(int seconds) {
    // As the uploads take it; 0 would mean "no limit" to curl.
    m_timeoutSeconds = ftp::EffectiveTimeoutSeconds(seconds);
}

void CKM7TFtpClient::SetState(FtpSessionState next) {
    if (m_trace && next != m_state)
        Trace(std::string("state ") + ToString(m_state) + " -> " + ToString(next));
    m_state = next;
}

void CKM7TFtpClient::Trace(const std::string& line) const {
    const std::string text = std::string(kUnit) + " " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Every failing exit of Connect goes through here, so a failed Connect leaves no handle behind.
// The constant 1 lets callers return the call directly.
int CKM7TFtpClient::FailConnect(const std::string& text) {
    // The connection goes before the box is shown: the operator may leave
    // the box open for as long as they like.
    CloseFtpConnection();
    if (m_trace) Trace("connect failed: " + ftp::Printable(text, 400));
    m_parts.boxes.MessageBox(text, kCaption, MB_OK | MB_ICONERROR);
    return 1;
}

// Settings are checked before curl is loaded, so a wrong one is named in its own message without
// any network wait. May be called on an open session, which is closed first.
int CKM7TFtpClient::Connect() {
    CloseFtpConnection();
    SetState(FtpSessionState::CheckArguments);
    if (!IsServerAddressSet(m_address)) return FailConnect(kFtpServerAddressNotSet);
    if (!ftp::IsIpv4Literal(m_address)) return FailConnect(kBadAddress);
    if (m_ftpsMode < 0 || m_ftpsMode > 2) return FailConnect(kBadMode);
    // Without this test an unreadable file would show up only in OnSslContext, in the middle of
    // the handshake, as a general connection failure. An empty name means no extra certificates.
    if (m_ftpsMode != 0 && !m_caFile.empty() && ::access(m_caFile.c_str(), R_OK) != 0)
        return FailConnect(kBadCaFile);
    // The prepared bytes, not the stored text, are what SetCommonOptions passes to curl.
    if (ftp::PrepareArgument("USER", m_userName, true, false, m_userBytes) !=
        ftp::ArgumentCheck::Ok)
        return FailConnect(kBadUser);
    if (ftp::PrepareArgument("PASS", m_password, true, true, m_passwordBytes) !=
        ftp::ArgumentCheck::Ok)
        return FailConnect(kBadPassword);

    std::string error;
    m_api = LoadCurl(error);
    if (m_api == nullptr) return FailConnect(std::string(kConnectFailed) + "\n" + error);
    m_curl = m_api->easy_init();
    // The order matters: options are set only when there is a handle.
    if (m_curl == nullptr || !SetCommonOptions(error))
        return FailConnect(std::string(kConnectFailed) + "\n" + error);

    SetState(FtpSessionState::Connecting);
    // The login folder's URL: curl connects, logs in and asks PWD, and
    // changes no folder.
    const std::string url = std::string(m_ftpsMode == 2 ? "ftps://" : "ftp://") + m_address + ":" +
                            std::to_string(m_port) + "/";
    // curl copies string options, so `url` may go out of scope once the call returns.
    m_api->easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    m_api->easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    if (Run(error) != CURLE_OK) return FailConnect(std::string(kConnectFailed) + "\n" + error);

    char* entry = nullptr;
    // The returned string belongs to the handle, so it is copied into m_entryPath at once.
    m_api->easy_getinfo(m_curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    // A server that does not answer PWD leaves the login folder unknown; "/"
    // is then the best guess for absolute paths.
    m_entryPath = entry != nullptr && *entry != '\0' ? entry : "/";
    m_currentDir = m_entryPath;
    SetState(FtpSessionState::Ready);
    return 0;
}

bool CKM7TFtpClient::SetCommonOptions(std::string& error) {
    CURL* c = m_curl;
    // curl reads numeric options as long through a variable argument list, where an int would be
    // undefined; hence this type, the L suffixes and the casts below.
    const long timeoutSeconds = m_timeoutSeconds;
    bool ok = true;
    // One refused option makes `ok` false for good. The remaining ones are still set, but the
    // function then fails and Connect gives up.
    auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(m_api->easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer));
    // No signals from a time-out on the UI thread.
    set(m_api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    set(m_api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps"));
    set(m_api->easy_setopt(c, CURLOPT_PROXY, ""));
    set(m_api->easy_setopt(c, CURLOPT_USERNAME, m_userBytes.c_str()));
    set(m_api->easy_setopt(c, CURLOPT_PASSWORD, m_passwordBytes.c_str()));
    // PASV only, to the control connection's peer, as the upload client.
    set(m_api->easy_setopt(c, CURLOPT_FTPPORT, nullptr));
    set(m_api->easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L));
    set(m_api->easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L));
    set(m_api->easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD)));
    // Each wait, a stalled transfer and each call as a whole.
    set(m_api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeoutSeconds));
    set(m_api->easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds));
    set(m_api->easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutSeconds * 1000));
    set(m_api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(m_api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeoutSeconds));
    set(m_api->easy_setopt(c, CURLOPT_HEADERFUNCTION, &CKM7TFtpClient::OnHeader));
    set(m_api->easy_setopt(c, CURLOPT_HEADERDATA, this));
    set(m_api->easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody));
    if (m_ftpsMode != 0) {
        set(m_api->easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
        // AUTH TLS only, as the upload client (curl would try AUTH SSL first).
        set(m_api->easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS)));
        set(m_api->easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
        set(m_api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
        set(m_api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
        // The context callback exists only with certain TLS backends; with another one curl
        // refuses the option and Connect fails instead of ignoring the chosen file.
        if (!m_caFile.empty()) {
            set(m_api->easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &CKM7TFtpClient::OnSslContext));
            set(m_api->easy_setopt(c, CURLOPT_SSL_CTX_DATA, this));
        }
    }
    if (!ok) error = "libcurl does not support the options FTP needs";
    return ok;
}

int CKM7TFtpClient::Run(std::string& error) {
    // curl does not fill the buffer for every error, so it is emptied first; an old message could
    // otherwise be shown for a new failure. When it stays empty, the general text for the code is
    // used.
    m_errorBuffer[0] = '\0';
    const CURLcode rc = m_api->easy_perform(m_curl);
    if (rc != CURLE_OK) {
        error = m_errorBuffer[0] != '\0' ? m_errorBuffer : m_api->easy_strerror(rc);
        if (m_trace) Trace("curl: " + ftp::Printable(error, 400));
    }
    return rc;
}

std::string CKM7TFtpClient::UrlOf(std::string_view folderBytes, std::string_view suffix) const {
    // The suffix is added after the folder has been converted, so the "*" from List reaches curl
    // as a wildcard and not as part of a folder name.
    return std::string(m_ftpsMode == 2 ? "ftps://" : "ftp://") + m_address + ":" +
           std::to_string(m_port) + "/" + ftp::FolderUrlPath(folderBytes) + std::string(suffix);
}

std::string CKM7TFtpClient::CurrentDir() {
    return m_curl != nullptr ? ftp::NameToUtf8(m_currentDir) : std::string();
}

// For a folder given as text: it is checked and converted to server bytes before it is joined to
// the current folder.
int CKM7TFtpClient::SetCurrentDir(std::string_view folder) {
    if (m_curl == nullptr) return 1;
    std::string bytes;
    if (ftp::PrepareArgument("CWD", folder, true, false, bytes) != ftp::ArgumentCheck::Ok) return 1;
    return ChangeToFolder(ftp::JoinFolder(m_currentDir, bytes));
}

// For a name taken from a listing: the raw bytes go back unchanged, so a folder whose name does
// not convert cleanly to UTF-8 can still be entered.
int CKM7TFtpClient::ChangeDir(std::string_view rawName) {
    if (m_curl == nullptr || rawName.empty()) return 1;
    return ChangeToFolder(ftp::JoinFolder(m_currentDir, rawName));
}

int CKM7TFtpClient::ChangeToFolder(const std::string& folderBytes) {
    // A CR or LF inside the name would end the CWD command early and make the server read the rest
    // as another command.
    if (ftp::HasControlByte(folderBytes) ||
        folderBytes.size() + 6 > ftp::kMaxCommandBytes)  // "CWD " and CR LF
        return 1;
    SetState(FtpSessionState::ChangingDir);
    // curl returns to the login folder between requests, so the folder the
    // server is in after the CWD is asked while there, after the request.
    std::unique_ptr<curl_slist, SlistFree> pwd(m_api->slist_append(nullptr, "PWD"),
                                                SlistFree{m_api});
    const std::string url = UrlOf(folderBytes);
    m_api->easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    m_api->easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    m_api->easy_setopt(m_curl, CURLOPT_POSTQUOTE, pwd.get());
    // OnHeader also records the PWD reply of the login, so the old value is dropped to keep it
    // from passing for the answer to this request.
    m_pwdReply.reset();
    std::string error;
    const int rc = Run(error);
    // curl stores only the pointer to the list. It has to be taken out before `pwd` frees the list
    // on return, or the next request would use freed memory.
    m_api->easy_setopt(m_curl, CURLOPT_POSTQUOTE, nullptr);
    SetState(FtpSessionState::Ready);
    if (rc != CURLE_OK) return 1;
    // The server's own answer is preferred, as it resolves names such as "..". Without a readable
    // reply the requested path is kept. A failed request returns above and leaves m_currentDir as
    // it was.
    m_currentDir = m_pwdReply.value_or(folderBytes);
    return 0;
}

int CKM7TFtpClient::List(std::vector<FtpEntry>& entries) {
    entries.clear();
    if (m_curl == nullptr) return 1;
    SetState(FtpSessionState::Listing);
    // curl lists the folder and parses the listing itself (Unix and DOS
    // styles); each entry is only recorded, nothing is downloaded.
    const std::string url = UrlOf(m_currentDir, "*");
    m_api->easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    m_api->easy_setopt(m_curl, CURLOPT_NOBODY, 0L);
    m_api->easy_setopt(m_curl, CURLOPT_WILDCARDMATCH, 1L);
    m_api->easy_setopt(m_curl, CURLOPT_CHUNK_BGN_FUNCTION, &CKM7TFtpClient::OnChunkBegin);
    m_api->easy_setopt(m_curl, CURLOPT_CHUNK_DATA, this);
    // Points at the caller's vector only while Run executes; OnChunkBegin records nothing when it
    // is null.
    m_listing = &entries;
    std::string error;
    const int rc = Run(error);
    m_listing = nullptr;
    // Wildcard matching is switched off again because the handle is reused, and ChangeToFolder
    // needs its URL taken literally.
    m_api->easy_setopt(m_curl, CURLOPT_WILDCARDMATCH, 0L);
    m_api->easy_setopt(m_curl, CURLOPT_CHUNK_BGN_FUNCTION, nullptr);
    SetState(FtpSessionState::Ready);
    // An empty folder matches nothing, which curl reports as a missing file.
    if (rc == CURLE_OK || (rc == CURLE_REMOTE_FILE_NOT_FOUND && entries.empty())) return 0;
    // A listing that broke off is discarded, so a result of 1 comes with an empty vector and never
    // with part of a folder.
    entries.clear();
    return 1;
}

// `folder` is filled on every path. Without a connection it gets the stored folder and the result
// is 1; when the dialog yields no choice the stored folder stays and the result is 0. The dialog
// receives this object so that it can browse over the open session.
int CKM7TFtpClient::SelectFolder(std::string& folder) {
    if (m_curl == nullptr) {
        folder = m_folder;
        return 1;
    }
    if (m_parts.showFolderDialog) {
        if (const auto chosen = m_parts.showFolderDialog(*this)) m_folder = *chosen;
    }
    folder = m_folder;
    return 0;
}

void CKM7TFtpClient::CloseFtpConnection() {
    if (m_curl != nullptr) {
        // Sends QUIT on a connection still in use, bounded by the time-outs.
        m_api->easy_cleanup(m_curl);
        // The other methods test this pointer to see whether a session is open, and it makes a
        // second close do nothing.
        m_curl = nullptr;
    }
    m_currentDir.clear();
    SetState(FtpSessionState::Closed);
}

void CKM7TFtpClient::CloseInternetSession() {
    CloseFtpConnection();
    m_entryPath.clear();
    m_pwdReply.reset();
    // Wiped before clear(), which only sets the length to 0 and leaves the characters in the
    // buffer. The handle has already gone at this point.
    OPENSSL_cleanse(m_passwordBytes.data(), m_passwordBytes.size());
    m_passwordBytes.clear();
    m_userBytes.clear();
}

std::size_t CKM7TFtpClient::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    const std::size_t bytes = size * count;
    // The data has no terminating zero, so the view is built from the length.
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Called for reply lines of every request; a line that is no PWD reply is passed over, and the
    // latest match wins. A line such as 257 "/rec" arrives here without its CR LF.
    if (auto folder = ftp::ParsePwdReply(line))
        static_cast<CKM7TFtpClient*>(self)->m_pwdReply = std::move(folder);
    return bytes;
}

// Called by curl for each listed entry before any transfer. Both name forms are stored: the
// converted one to show, the raw one for ChangeDir.
long CKM7TFtpClient::OnChunkBegin(const void* info, void* self, int /*remains*/) {
    auto* client = static_cast<CKM7TFtpClient*>(self);
    const auto* file = static_cast<const curl_fileinfo*>(info);
    if (client->m_listing != nullptr && file->filename != nullptr) {
        const std::string_view raw(file->filename);
        // "." names nothing to go to; ".." stays, a way up where a server
        // lists it.
        if (raw != ".")
            client->m_listing->push_back(
                {ftp::NameToUtf8(raw), std::string(raw), file->filetype == CURLFILETYPE_DIRECTORY});
    }
    // Skipping each entry is what turns curl's wildcard download into a plain listing.
    return CURL_CHUNK_BGN_FUNC_SKIP;
}

int CKM7TFtpClient::OnSslContext(CURL* /*curl*/, void* sslCtx, void* self) {
    // The extra certificates join the store curl filled with the system's
    // trusted certificates; neither replaces the other.
    auto* client = static_cast<CKM7TFtpClient*>(self);
    // This pointer is borrowed from the context and must not be freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    BIO* bio = BIO_new_file(client->m_caFile.c_str(), "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    int added = 0;
    // The loop ends when no further certificate can be read. Reaching the end of the file also
    // leaves an entry in OpenSSL's error queue, which is why the queue is cleared below.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // A certificate the store already has is no failure.
        X509_STORE_add_cert(store, cert);
        // The store holds its own reference, so ours is released whether or not the certificate
        // was added.
        X509_free(cert);
        ++added;
    }
    BIO_free(bio);
    ERR_clear_error();
    // A file with three readable certificates passes, while one with none fails the connection, so
    // a wrongly chosen file does not go unnoticed.
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace km7t
