#include "FtpConnection.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "FtpCommands.h"
#include "StopSignal.h"

namespace km7t {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

FtpIoResult SocketFailure(const char* call, int err) {
    FtpIoResult r;
    r.kind = FtpIoResult::Kind::SocketError;
    r.call = call;
    r.sysError = err;
    return r;
}

FtpIoResult TimedOut(const char* call) {
    FtpIoResult r;
    r.kind = FtpIoResult::Kind::TimedOut;
    r.call = call;
    r.sysError = ETIMEDOUT;
    return r;
}

FtpIoResult Stopped(const char* call) {
    FtpIoResult r;
    r.kind = FtpIoResult::Kind::Stopped;
    r.call = call;
    return r;
}

FtpIoResult PeerClosed(const char* call) {
    FtpIoResult r;
    r.kind = FtpIoResult::Kind::PeerClosed;
    r.call = call;
    return r;
}

std::string OpenSslErrors() {
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

// OpenSSL's own socket BIO would block on this blocking socket (and could
// raise SIGPIPE); this one moves only what is ready, so the waits stay in
// poll() with their time-outs.
int SocketFd(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

int BioWrite(BIO* b, const char* data, std::size_t len, std::size_t* written) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::send(SocketFd(b), data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
        *written = static_cast<std::size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(b);
    return 0;
}

int BioRead(BIO* b, char* data, std::size_t len, std::size_t* got) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::recv(SocketFd(b), data, len, MSG_DONTWAIT);
    if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return 1;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(b);
    else if (n == 0)
        errno = 0;  // the end of the stream, not an error of the system
    return 0;
}

long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "km7t ftp socket");
        if (m != nullptr) {
            BIO_meth_set_write_ex(m, BioWrite);
            BIO_meth_set_read_ex(m, BioRead);
            BIO_meth_set_ctrl(m, BioCtrl);
        }
        return m;
    }();
    return method;
}

BIO* NewSocketBio(int fd) {
    const BIO_METHOD* method = SocketBioMethod();
    BIO* b = method ? BIO_new(method) : nullptr;
    if (b != nullptr) {
        BIO_set_data(b, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
        BIO_set_init(b, 1);
    }
    return b;
}

}  // namespace

SslCtxPtr MakeFtpTlsContext(const std::string& caFile, std::string& error) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        error = "SSL_CTX_new: " + OpenSslErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // A session ticket or a handshake message read where application data
    // was awaited must not make SSL_read block again on its own: the caller
    // polls with its time-out instead.
    SSL_CTX_clear_mode(ctx.get(), SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        error = "SSL_CTX_set_default_verify_paths: " + OpenSslErrors();
        return nullptr;
    }
    if (!caFile.empty() &&
        SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
        error = "FtpCaFile " + caFile + ": " + OpenSslErrors();
        return nullptr;
    }
    return ctx;
}

FtpConnection::~FtpConnection() { Abort(); }

FtpIoResult FtpConnection::WaitFor(short events, int timeoutMs, const char* call) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (m_stop != nullptr && m_stop->Requested()) return Stopped(call);
        // The stop signal's descriptor (or -1, which poll skips) beside the
        // socket: a stop request ends the wait at once.
        pollfd p[2] = {{m_fd, events, 0}, {m_stop != nullptr ? m_stop->Fd() : -1, POLLIN, 0}};
        const int n = ::poll(p, 2, RemainingMs(deadline));
        if (n > 0 && p[1].revents != 0) return Stopped(call);
        if (n > 0) return FtpIoResult::Ok();  // ready, or an error the next call reports
        if (n == 0) return TimedOut(call);
        if (errno != EINTR) return SocketFailure("poll", errno);
        if (RemainingMs(deadline) == 0) return TimedOut(call);
    }
}

FtpIoResult FtpConnection::Connect(const sockaddr_in& to, int timeoutMs) {
    Abort();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return SocketFailure("socket", errno);
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) return SocketFailure("connect", errno);
        if (FtpIoResult w = WaitFor(POLLOUT, timeoutMs, "connect"); !w.ok()) return w;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return SocketFailure("connect", err);
    }
    ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return FtpIoResult::Ok();
}

FtpIoResult FtpConnection::TlsFailure(int sslError, const char* call) {
    FtpIoResult r;
    r.call = call;
    if (sslError == SSL_ERROR_ZERO_RETURN) {
        r.kind = FtpIoResult::Kind::PeerClosed;
        return r;
    }
    if (sslError == SSL_ERROR_SYSCALL) {
        r.sysError = errno;
        if (ERR_peek_error() == 0) {
            r.kind = r.sysError == 0 ? FtpIoResult::Kind::PeerClosed
                                     : FtpIoResult::Kind::SocketError;
            return r;
        }
    }
    r.kind = FtpIoResult::Kind::TlsError;
    const long verify = m_ssl ? SSL_get_verify_result(m_ssl) : X509_V_OK;
    if (verify != X509_V_OK) {
        r.detail = std::string("certificate verify failed: ") +
                   X509_verify_cert_error_string(verify);
        ERR_clear_error();
    } else {
        r.detail = OpenSslErrors();
        if (r.detail.empty()) r.detail = "SSL error " + std::to_string(sslError);
    }
    return r;
}

FtpIoResult FtpConnection::StartTls(SSL_CTX* ctx, const std::string& host, SSL_SESSION* resume,
                                    int timeoutMs) {
    ERR_clear_error();
    FreeTls();
    m_ssl = SSL_new(ctx);
    BIO* bio = m_ssl != nullptr ? NewSocketBio(m_fd) : nullptr;
    if (bio != nullptr) SSL_set_bio(m_ssl, bio, bio);
    if (m_ssl == nullptr || bio == nullptr) {
        FtpIoResult r;
        r.kind = FtpIoResult::Kind::TlsError;
        r.call = "SSL_new";
        r.detail = OpenSslErrors();
        return r;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool ok = ftp::IsIpv4Literal(host)
                        ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                        : (SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1 &&
                           X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1);
    if (!ok || (resume != nullptr && SSL_set_session(m_ssl, resume) != 1)) {
        FtpIoResult r;
        r.kind = FtpIoResult::Kind::TlsError;
        r.call = "SSL_set1_host";
        r.detail = OpenSslErrors();
        return r;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const int rc = SSL_connect(m_ssl);
        if (rc == 1) break;
        const int e = SSL_get_error(m_ssl, rc);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return TlsFailure(e, "SSL_connect");
        const int left = RemainingMs(deadline);
        if (left == 0) return TimedOut("SSL_connect");
        if (FtpIoResult w = WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left, "SSL_connect");
            !w.ok())
            return w;
    }
    // SSL_VERIFY_PEER already ends a handshake whose verification failed;
    // checked again so that no configuration can let one through.
    if (SSL_get_verify_result(m_ssl) != X509_V_OK || SSL_get0_peer_certificate(m_ssl) == nullptr)
        return TlsFailure(SSL_ERROR_SSL, "SSL_get_verify_result");
    return FtpIoResult::Ok();
}

SslSessionPtr FtpConnection::Session() const {
    return SslSessionPtr(m_ssl ? SSL_get1_session(m_ssl) : nullptr);
}

bool FtpConnection::SessionReused() const { return m_ssl && SSL_session_reused(m_ssl) == 1; }

FtpIoResult FtpConnection::SendAll(std::string_view bytes, int timeoutMs) {
    std::size_t sent = 0;
    // Each round either moves bytes or waits at most `timeoutMs`; a wait
    // without progress ends the loop.
    while (sent < bytes.size()) {
        const char* p = bytes.data() + sent;
        const std::size_t n = bytes.size() - sent;
        if (m_ssl) {
            ERR_clear_error();
            std::size_t written = 0;
            const int rc = SSL_write_ex(m_ssl, p, n, &written);
            if (rc == 1) {
                sent += written;
                continue;
            }
            const int e = SSL_get_error(m_ssl, rc);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                return TlsFailure(e, "SSL_write");
            if (FtpIoResult w = WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeoutMs, "send");
                !w.ok())
                return w;
            continue;
        }
        const ssize_t rc = ::send(m_fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SocketFailure("send", errno);
        if (FtpIoResult w = WaitFor(POLLOUT, timeoutMs, "send"); !w.ok()) return w;
    }
    return FtpIoResult::Ok();
}

FtpIoResult FtpConnection::Receive(std::string& appendTo, std::size_t maxBytes, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[16 * 1024];
    const std::size_t cap = maxBytes < sizeof buf ? maxBytes : sizeof buf;
    while (true) {
        if (m_ssl) {
            ERR_clear_error();
            std::size_t got = 0;
            const int rc = SSL_read_ex(m_ssl, buf, cap, &got);
            if (rc == 1) {
                appendTo.append(buf, got);
                return FtpIoResult::Ok();
            }
            // WANT_READ also after a handshake message (a session ticket)
            // that came instead of data.
            const int e = SSL_get_error(m_ssl, rc);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                return TlsFailure(e, "SSL_read");
            const int left = RemainingMs(deadline);
            if (left == 0) return TimedOut("recv");
            if (FtpIoResult w = WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left, "recv");
                !w.ok())
                return w;
            continue;
        }
        const int left = RemainingMs(deadline);
        if (FtpIoResult w = WaitFor(POLLIN, left, "recv"); !w.ok()) return w;
        const ssize_t rc = ::recv(m_fd, buf, cap, MSG_DONTWAIT);
        if (rc > 0) {
            appendTo.append(buf, static_cast<std::size_t>(rc));
            return FtpIoResult::Ok();
        }
        if (rc == 0) return PeerClosed("recv");
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return SocketFailure("recv", errno);
        if (RemainingMs(deadline) == 0) return TimedOut("recv");
    }
}

int FtpConnection::CloseGracefully(int waitMs) {
    if (m_fd < 0) return 0;
    FinishSending(waitMs);
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : -1;
}

int FtpConnection::FinishSending(int waitMs) {
    if (m_fd < 0) return 0;
    if (m_ssl) {
        ERR_clear_error();
        // The close_notify tells the server that the data ended here and was
        // not cut off; then the peer's close_notify is awaited, briefly.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (true) {
            const int rc = SSL_shutdown(m_ssl);
            if (rc == 1) break;  // both close_notify exchanged
            const int e = rc == 0 ? SSL_ERROR_WANT_READ : SSL_get_error(m_ssl, rc);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
            const int left = RemainingMs(deadline);
            if (left == 0 ||
                !WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left, "SSL_shutdown").ok())
                break;
        }
        ERR_clear_error();
        FreeTls();
    }
    return ::shutdown(m_fd, SHUT_WR) == 0 ? 0 : -1;
}

void FtpConnection::Abort() {
    FreeTls();
    if (m_fd < 0) return;
    const linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    m_fd = -1;
}

void FtpConnection::Drop() {
    FreeTls();
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void FtpConnection::FreeTls() {
    if (m_ssl) SSL_free(m_ssl);
    m_ssl = nullptr;
}

bool FtpConnection::PeerAddress(sockaddr_in& out) const {
    socklen_t len = sizeof out;
    return m_fd >= 0 && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&out), &len) == 0 &&
           out.sin_family == AF_INET;
}

}  // namespace km7t
