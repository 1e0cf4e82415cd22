#pragma once
// One TCP connection of the upload client (the control or the data
// connection), optionally under TLS, with every wait bounded.
//
// The descriptor is a blocking socket, but no call waits on it unbounded:
//  - connect runs non-blocking for the moment of the connection attempt and
//    is waited for with poll();
//  - every send and receive, plain or under TLS, moves only what is ready
//    (MSG_DONTWAIT; OpenSSL reads and writes through a small BIO of ours that
//    does the same) and waits in poll() with the time-out;
//  - sends use MSG_NOSIGNAL, so a server that went away is a failed call,
//    never a SIGPIPE.
// A time-out is the longest time without progress: a large upload on a slow
// line takes as long as it takes, a stalled one fails after the time-out.
// With a stop signal set, every wait also ends as soon as the stop is
// requested (result Stopped).
//
// One connection belongs to one client and is used on that client's thread.
#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace km7t {

struct FtpIoResult {
    enum class Kind { Ok, TimedOut, PeerClosed, SocketError, TlsError, Stopped };
    Kind kind = Kind::Ok;
    const char* call = "";  // the function that failed ("connect", "poll", "SSL_connect", ...)
    int sysError = 0;       // errno of that call; 0 when none applies
    std::string detail;     // TLS reason or certificate verification result

    bool ok() const { return kind == Kind::Ok; }
    static FtpIoResult Ok() { return {}; }
};

struct SslCtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslSessionDeleter {
    void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, SslSessionDeleter>;

// A client TLS context that verifies the server: the system's trusted
// certificates plus, when `caFile` is not empty, the certificates of that
// PEM file. TLS 1.2 or newer. Null with `error` set when the context or the
// file cannot be loaded.
SslCtxPtr MakeFtpTlsContext(const std::string& caFile, std::string& error);

class StopSignal;

class FtpConnection {
public:
    FtpConnection() = default;
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // The signal whose stop request ends every wait (null: none). It must
    // outlive its use here.
    void SetStopSignal(const StopSignal* stop) { m_stop = stop; }

    // Creates the socket and connects to `to` within `timeoutMs`; sets the
    // kernel time-outs of the socket to `timeoutMs`.
    FtpIoResult Connect(const sockaddr_in& to, int timeoutMs);

    // TLS handshake as client within `timeoutMs`, checking the certificate
    // for `host` (an IPv4 literal is checked as an address, anything else
    // as a host name). `resume`, when given, is offered for resumption (the
    // data connection resumes the control connection's session).
    FtpIoResult StartTls(SSL_CTX* ctx, const std::string& host, SSL_SESSION* resume,
                         int timeoutMs);

    // The current TLS session (for the data connection), or null.
    SslSessionPtr Session() const;
    bool SessionReused() const;

    // Sends every byte; `timeoutMs` bounds each wait for the peer to take
    // more.
    FtpIoResult SendAll(std::string_view bytes, int timeoutMs);

    // Waits up to `timeoutMs` for bytes and appends what is there (at most
    // `maxBytes`). PeerClosed at the end of the stream.
    FtpIoResult Receive(std::string& appendTo, std::size_t maxBytes, int timeoutMs);

    // Orderly end: under TLS a close_notify and a wait of at most `waitMs`
    // for the peer's; then the end of sending (FIN) and close. The result is
    // close()'s (0 or -1).
    int CloseGracefully(int waitMs);

    // The end of sending only: under TLS the close_notify (as above), then
    // FIN; the socket stays open, so that Abort can still reset it while
    // the server has not yet taken everything. -1 when the FIN fails.
    int FinishSending(int waitMs);

    // Immediate end: the peer sees a reset, so a half-sent file can never
    // pass for a complete one.
    void Abort();

    // End without any further exchange (no close_notify, no wait): for a
    // connection that is out of step or broken.
    void Drop();

    bool IsOpen() const { return m_fd >= 0; }
    bool IsTls() const { return m_ssl != nullptr; }
    // The peer's address (the data connection goes to the control
    // connection's peer).
    bool PeerAddress(sockaddr_in& out) const;

private:
    FtpIoResult WaitFor(short events, int timeoutMs, const char* call);
    FtpIoResult TlsFailure(int sslError, const char* call);
    void FreeTls();

    int m_fd = -1;
    SSL* m_ssl = nullptr;
    const StopSignal* m_stop = nullptr;
};

}  // namespace km7t
