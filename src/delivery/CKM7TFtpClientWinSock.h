#pragma once
// The recorder's own FTP upload client (RFC 959 over TCP sockets, passive
// mode, image type; FTPS per RFC 4217 with OpenSSL).
//
// The mover creates one client per file, on the mover or re-transfer thread,
// and calls SetServerInfo (and SetFtps, SetLog, SetStopSignal), Connect,
// ChangeDir, PutFile, Close, in that order. Each call returns 0 on success
// and -1 on failure; after a failure the call has already closed every
// connection it had (sending QUIT first while the control connection is in
// step with the server), so the caller only destroys the client.
//
// Dialogue (commands exactly as sent; arguments are refused before anything
// is sent when they hold a control character, see FtpCommands.h):
//   Connect    [TLS at once when FtpsMode 2]  greeting 220 (after an optional 120)
//              [AUTH TLS -> 234, TLS handshake when FtpsMode 1]
//              USER <user>    -> 331, or 230 (no password needed)
//              PASS <pass>    -> 230 or 202
//              [PBSZ 0 -> 200, PROT P -> 200 under TLS]
//              CWD ./         -> 250
//              PASV           -> 227; data connection to the control
//                                connection's peer at the port of the reply
//   ChangeDir  CWD <folder>   -> 250
//   PutFile    TYPE I         -> 200
//              STOR <name>.part -> 125 or 150; then [TLS on the data
//                                connection, resuming the control
//                                connection's session], the file, the end of
//                                the data connection (close_notify under
//                                TLS), final reply 226 or 250
//              RNFR <name>.part -> 350
//              RNTO <name>    -> 250
//   Close      QUIT (its reply does not matter), then the connections close.
// The file appears under its final name only once the server has all of it
// (ftp::PartialUploadName tells why ".part").
//  - RNTO answered 550 or 553: servers that do not rename over an existing
//    file answer so. DELE <name> (the older file goes, as STOR replaced it),
//    then RNFR and RNTO once more.
//  - RNFR or RNTO refused for good (any other 5xx, e.g. 502 not
//    implemented): one log line, DELE <name>.part, PASV and a new data
//    connection, then STOR <name> as above, directly under the final name;
//    no further rename on this connection.
//  - Any failure once STOR was answered 125/150 (a broken or stalled data
//    connection, a final reply other than 226/250, a failed rename): the
//    data connection is reset, the final reply still owed is read (bounded),
//    and DELE removes the unfinished file while the control connection is in
//    step. The result is logged; a failed DELE never replaces the failure
//    reported.
// User name, password and folder go out in CP932, file names in UTF-8.
// The server's certificate is verified against the system's trusted
// certificates (plus the FtpCaFile file) and the server address; there is no
// fall-back to plain text.
//
// Stop: with a stop signal set, a stop request ends whatever the client
// waits for at once; the call fails as at any other failure, and the tidying
// up after it (final reply, DELE, QUIT) has kStopCleanupMs in all.
//
// Diagnostics: each failure writes two lines to stderr, "KM7TFtpClientWinSock
// <step>行:error code <errno> <what>" and a line with the reason (the
// system's message, the server's reply or the TLS reason); the password
// never appears. With the environment variable KM7T_FTP_TRACE set, every
// change of state, command (PASS masked) and reply is written too. What the
// client did on the server (the fallback, the removal of an unfinished file)
// goes to the log set with SetLog.
//
// Threads: one client is used by one thread only. Several clients may run
// at once; the last socket error code is shared (atomic) and feeds only the
// diagnostics. The stop may be requested from any thread.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/FtpConnection.h"
#include "delivery/FtpReplyReader.h"
#include "delivery/FtpState.h"
#include "platform/LogSink.h"

namespace km7t {

class StopSignal;
struct FtpFailure;

// The time the tidying up after a stop request has in all (final reply,
// DELE of the unfinished file, QUIT): the recorder is ending.
inline constexpr int kStopCleanupMs = 1000;

class CKM7TFtpClientWinSock {
public:
    CKM7TFtpClientWinSock();
    ~CKM7TFtpClientWinSock();
    CKM7TFtpClientWinSock(const CKM7TFtpClientWinSock&) = delete;
    CKM7TFtpClientWinSock& operator=(const CKM7TFtpClientWinSock&) = delete;

    // Stores the values (UTF-8 texts). `passive` is kept but not used: the
    // client always uses PASV. `timeOutSeconds` bounds connecting, every
    // reply and every wait of the data connection; 0 or less means the
    // default of 10 seconds, more than an hour is taken as an hour. Returns 0.
    int SetServerInfo(std::string_view address, std::string_view userName,
                      std::string_view password, std::uint16_t port, int passive,
                      int timeOutSeconds, std::string_view folder);

    // FtpsMode (0 plain, 1 explicit TLS, 2 implicit TLS) and the extra
    // trusted certificate file (FtpCaFile; empty for none). Returns 0, or -1
    // for a mode outside 0..2 (Connect then fails before connecting).
    int SetFtps(int ftpsMode, std::string_view caFile);

    // Where the lines about what was done on the server go (the daily log;
    // null: nowhere). Written from this client's thread.
    void SetLog(ILogSink* log) { m_log = log; }
    // The stop request that ends the upload (null: none); it must outlive
    // the client.
    void SetStopSignal(const StopSignal* stop);

    // Control connection, (TLS,) login, PASV and the data connection.
    int Connect();
    // CWD <folder>; -1 also without a control connection.
    int ChangeDir(std::string_view folder);
    // TYPE I, STOR under the temporary name, the file, the final reply,
    // RNFR and RNTO (see above); -1 also without the connections Connect
    // opened.
    int PutFile(const std::filesystem::path& localPath, std::string_view remoteName);
    // QUIT when the control connection is in step, then closes both
    // connections. 0 when every close succeeded.
    // The failing call and its reason of the last failure (the password,
    // should a server echo it, shown as "****"); empty before any.
    const std::string& lastError() const { return m_lastError; }
    int Close();

    FtpState State() const { return m_state; }
    // The state of the last failure, Stop when there was none.
    FtpState FailedState() const { return m_failedState; }
    bool HasControlConnection() const { return m_control.IsOpen(); }
    bool HasDataConnection() const { return m_data.IsOpen(); }
    // Whether the data connection resumed the control connection's TLS
    // session (meaningful after a TLS PutFile).
    bool DataSessionReused() const { return m_dataSessionReused; }

    // The last socket error code of any client (errno values).
    static int LastSocketError();

private:
    using Failure = FtpFailure;
    enum class Rename { Done, Refused, Failed };
    // The peer's close_notify does not decide anything: it is waited for
    // briefly.
    static constexpr int kCloseNotifyWaitMs = 1000;

    // The one place the state changes.
    void SetState(FtpState next);

    // Reports the failure, tidies up on the server and closes everything.
    int Fail(const Failure& failure);
    // Closes both connections (QUIT first when asked and in step); the
    // result of the orderly close of the control connection.
    int CloseAll(bool quitFirst);
    void Trace(const std::string& line) const;
    void Log(const std::string& text, std::int32_t number) const;
    // The time-out of the next wait: FtpTimeOut, or less when the time for
    // tidying up after a stop is running out.
    int TimeoutMs() const;

    bool SendCommand(std::string_view verb, std::string_view arg, Failure& failure);
    bool ReadReply(FtpReply& reply, int timeoutMs, Failure& failure);
    // Sends a command and requires one of `accepted` as its reply.
    bool Exchange(std::string_view verb, std::string_view arg,
                  std::initializer_list<int> accepted, FtpReply& reply, Failure& failure);
    bool Expect(const FtpReply& reply, std::initializer_list<int> accepted, Failure& failure);
    bool Login(Failure& failure);
    bool OpenDataConnection(std::uint16_t port, Failure& failure);
    // PASV and the data connection.
    bool OpenPassiveData(Failure& failure);

    // The upload of one file (FtpClientPutFile.cpp).
    // STOR `name` (as sent), the file from its start, the final reply.
    bool StoreFile(int fd, const std::string& name, Failure& failure);
    bool SendFile(int fd, Failure& failure);
    Rename RenameIntoPlace(const std::string& partialName, const std::string& finalName,
                           Failure& failure);
    // After a failure: reads the final reply still owed, unless `cause`
    // broke the control connection, then DeletePartial.
    void DiscardPartial(const Failure& cause);
    // DELE of the file an unfinished upload left; logs the outcome.
    void DeletePartial();

    std::string m_address;
    std::string m_userName;
    std::string m_password;
    std::string m_folder;
    std::uint16_t m_port = 21;
    int m_passive = 0;
    int m_timeoutSeconds = 10;
    int m_ftpsMode = 0;
    std::string m_caFile;

    FtpState m_state = FtpState::Stop;
    FtpState m_failedState = FtpState::Stop;
    FtpConnection m_control;
    FtpConnection m_data;
    FtpReplyReader m_reader;
    SslCtxPtr m_tls;
    // True while every reply to what was sent has been read and nothing has
    // failed on the control connection: only then is QUIT meaningful.
    bool m_controlInStep = false;
    bool m_dataSessionReused = false;
    bool m_trace = false;

    ILogSink* m_log = nullptr;
    const StopSignal* m_stop = nullptr;
    // Set after a stop request: no wait may last beyond it.
    std::optional<std::chrono::steady_clock::time_point> m_waitLimit;
    // The name (as sent) of the file an upload has begun on the server and
    // not brought into place yet; empty when there is none.
    std::string m_partialName;
    std::string m_lastError;  // what Fail last said, for the log
    // STOR was answered 125/150 and its final reply has not been read.
    bool m_finalPending = false;
    // The server refused to rename: uploads go straight to the final name
    // for the rest of the connection.
    bool m_renameRefused = false;
};

}  // namespace km7t
